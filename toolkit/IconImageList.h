#pragma once
// Image lists of the icon cache. ImageListXP owns a list handle and takes its
// images out before destroying it; IconImageList adds the mapping of cache
// icon ids to image indexes, so that the image of id N is found under N even
// after ids were removed and their indexes reused. Not synchronised.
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
    int GetImageCount() const noexcept { return m_list ? ::ImageList_GetImageCount(m_list) : 0; }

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
    // Adds count transparent images under the next ids (the gap before an id
    // placed out of order); false on failure.
    bool mbAddBlank(int count);
    void mvReplaceIcon(int id, HICON icon);
    // The id's image is dropped and its index freed for later adds.
    void mvRemoveId(int id);
    // Draws the image of the id; nothing when the list has no image for it.
    void mvDrawIcon(HDC dc, int id, POINT point, UINT style) const;
    // Image index of the id, -1 when removed.
    int miGetIndex(int id) const noexcept;
    int miGetIdCount() const noexcept { return m_idCount; }
    int miGetWidth() const noexcept { return m_width; }
    int miGetHeight() const noexcept { return m_height; }
    // Bytes of pixel memory the list's images take (colour and mask).
    size_t mnGetImageBytes() const noexcept;

private:
    int miTakeIndex(HICON icon);

    std::vector<int> m_indexOfId;  // dense "map": ids past its end are their own index
    std::list<int> m_freeIndexes;
    int m_idCount = 0;
    int m_width = 0;
    int m_height = 0;
    int m_bitsPerPixel = 32;
};
