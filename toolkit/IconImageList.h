#pragma once
// Image lists of the icon cache. ImageListXP owns a list handle and takes its
// images out before destroying it; IconImageList adds the mapping of cache
// icon ids to image indexes, so that the image of id N is found under N even
// after ids were removed and their indexes reused. Not synchronised.
// The list reserves its slots ahead, doubling, and copies an image already in
// the list rather than adding it again: adding one image at a time with a small
// growth copies the whole list each time.
#include <windows.h>
#include <commctrl.h>
#include <list>
#include <vector>

class ImageListXP {
public:
    ImageListXP() = default;
    virtual ~ImageListXP();
    ImageListXP(const ImageListXP&) = delete;
    ImageListXP& operator=(const ImageListXP&) = delete;

    HIMAGELIST GetSafeHandle() const noexcept { return m_list; }

protected:
    HIMAGELIST m_list = nullptr;
};

class IconImageList : public ImageListXP {
public:
    // Creates the list (ILC_ flags, initial size and growth as ImageList_Create);
    // the images the new list holds keep ids equal to their indexes.
    bool mbCreate(int width, int height, UINT flags, int initial, int growth);
    // Adds the icon under the next id of the list; the id, or -1 on failure.
    // A freed index is reused first. The caller keeps its icon.
    int miAddIcon(HICON icon);
    // Adds the image of another id of this list under the next id; -1 when
    // the list does not hold that id's image.
    int miAddCopy(int sourceId);
    // Adds count transparent images under the next ids (the gap before an id
    // placed out of order); false on failure.
    bool mbAddBlank(int count);
    void mvReplaceIcon(int id, HICON icon);
    // The image of another id of this list replaces the id's image.
    bool mbReplaceWithCopy(int id, int sourceId);
    // The id's image is dropped and its index freed for later adds.
    void mvRemoveId(int id);
    // Draws the image of the id; nothing when the list has no image for it.
    void mvDrawIcon(HDC dc, int id, POINT point, UINT style) const;
    // Image index of the id, -1 when removed.
    int miGetIndex(int id) const noexcept;
    // True when the id has an image in this list.
    bool mbHasImage(int id) const noexcept;
    int miGetIdCount() const noexcept { return m_idCount; }
    // Images in use (reserved slots not counted).
    int GetImageCount() const noexcept { return m_used; }
    int miGetWidth() const noexcept { return m_width; }
    int miGetHeight() const noexcept { return m_height; }
    // Bytes of pixel memory the list holds (colour and mask, reserved slots included).
    size_t mnGetImageBytes() const noexcept;

private:
    // The index for the next image (a freed one first), slots reserved; -1 on failure.
    int miTakeIndex();
    bool mbReserve(int count);
    int miRecord(int index);

    std::vector<int> m_indexOfId;  // dense "map": ids past its end are their own index
    std::list<int> m_freeIndexes;
    int m_idCount = 0;
    int m_used = 0;
    int m_width = 0;
    int m_height = 0;
    int m_bitsPerPixel = 32;
};
