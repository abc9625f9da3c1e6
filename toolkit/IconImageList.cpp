/*
 * Keeps a Windows image list together with a table from ids to image indexes. An add takes an
 * index, writes the pixels there and only then records the next id, so ids rise by one while
 * indexes may be reused. m_used counts the indexes handed out and stays at or below the slots the
 * list has reserved. mbCreate must succeed first; until then adds fail and no id has an image.
 */
#include "IconImageList.h"
#include <algorithm>
#include <memory>
#include "UniqueGdi.h"

ImageListXP::~ImageListXP()
{
    if (!m_list)
        return;
    // All images at once: removing them one by one copies the remaining
    // images each time, which takes minutes for the lists of a large vault.
    ::ImageList_Remove(m_list, -1);
    ::ImageList_Destroy(m_list);
}

bool IconImageList::mbCreate(int width, int height, UINT flags, int initial, int growth)
{
    if (m_list)
        return false;
    m_list = ::ImageList_Create(width, height, flags, initial, growth);
    if (!m_list)
        return false;
    m_width = width;
    m_height = height;
    // Drops the ILC_MASK bit to leave the colour depth: ILC_COLOR32 with ILC_MASK is 0x21 and
    // becomes 0x20. Other values count as 32 bits.
    UINT depth = flags & 0xFE;
    m_bitsPerPixel = depth == ILC_COLOR4 ? 4 : depth == ILC_COLOR8 ? 8 : depth == ILC_COLOR16 ? 16
                   : depth == ILC_COLOR24 ? 24 : 32;
    m_used = ::ImageList_GetImageCount(m_list);
    m_idCount = m_used;
    return true;
}

bool IconImageList::mbReserve(int count)
{
    int slots = ::ImageList_GetImageCount(m_list);
    if (m_used + count <= slots)
        return true;
    // Starts at 16 slots and then doubles: 16 full slots become 32. A larger request wins, so 10
    // used plus 100 more gives 110. New slots hold no valid picture until written, which is why
    // m_used is tracked apart from the list's own count.
    int wanted = std::max(m_used + count, std::max(16, slots * 2));
    return ::ImageList_SetImageCount(m_list, static_cast<UINT>(wanted)) != FALSE;
}

int IconImageList::miTakeIndex()
{
    // A freed index already lies below m_used, so reusing it leaves that count alone.
    if (!m_freeIndexes.empty()) {
        int index = m_freeIndexes.front();
        m_freeIndexes.pop_front();
        return index;
    }
    if (!mbReserve(1))
        return -1;
    return m_used++;
}

int IconImageList::miRecord(int index)
{
    int id = m_idCount++;
    if (static_cast<int>(m_indexOfId.size()) <= id)
        m_indexOfId.resize(static_cast<size_t>(id) + 1, -1);
    m_indexOfId[static_cast<size_t>(id)] = index;
    return id;
}

int IconImageList::miAddIcon(HICON icon)
{
    if (!m_list || !icon)
        return -1;
    int index = miTakeIndex();
    if (index < 0 || ::ImageList_ReplaceIcon(m_list, index, icon) != index)
        return -1;
    return miRecord(index);
}

int IconImageList::miAddCopy(int sourceId)
{
    if (!m_list || !mbHasImage(sourceId))
        return -1;
    int source = miGetIndex(sourceId);
    int index = miTakeIndex();
    if (index < 0 || !::ImageList_Copy(m_list, index, m_list, source, ILCF_MOVE))
        return -1;
    return miRecord(index);
}

// A count of 0 succeeds without doing anything, which callers rely on when there is no gap. Freed
// indexes are not used, as the blanks need one unbroken run.
bool IconImageList::mbAddBlank(int count)
{
    if (!m_list || count <= 0)
        return count == 0;
    // One fully transparent image (alpha 0, mask all set), copied for the rest.
    void* bits = nullptr;
    UniqueHBitmap colour = goCreateDibSection(m_width, m_height, 32, &bits);
    // CreateBitmap wants rows padded to 16 bits: a width of 16 takes 2 bytes, a width of 20 takes
    // 4.
    size_t maskStride = ((static_cast<size_t>(m_width) + 15) / 16) * 2;
    std::unique_ptr<BYTE[]> maskBits(new BYTE[maskStride * m_height]);
    std::fill_n(maskBits.get(), maskStride * m_height, BYTE(0xFF));
    UniqueHBitmap mask(::CreateBitmap(m_width, m_height, 1, 1, maskBits.get()));
    if (!colour || !mask || !mbReserve(count))
        return false;
    int first = m_used;
    if (!::ImageList_Replace(m_list, first, colour.Get(), mask.Get()))
        return false;
    for (int i = 1; i < count; ++i)
        if (!::ImageList_Copy(m_list, first + i, m_list, first, ILCF_MOVE))
            return false;
    // Counts and ids move only after all the copies worked, so a failure above leaves the existing
    // ids as they were.
    m_used += count;
    for (int i = 0; i < count; ++i)
        miRecord(first + i);
    return true;
}

void IconImageList::mvReplaceIcon(int id, HICON icon)
{
    if (mbHasImage(id))
        ::ImageList_ReplaceIcon(m_list, miGetIndex(id), icon);
}

// ILCF_MOVE copies over the target and leaves the source image in place.
bool IconImageList::mbReplaceWithCopy(int id, int sourceId)
{
    return mbHasImage(id) && mbHasImage(sourceId) &&
           ::ImageList_Copy(m_list, miGetIndex(id), m_list, miGetIndex(sourceId), ILCF_MOVE);
}

// The pixels stay until the index is reused. Setting the entry to -1 makes a second removal do
// nothing, so an index is never queued twice.
void IconImageList::mvRemoveId(int id)
{
    if (id < 0 || id >= static_cast<int>(m_indexOfId.size()))
        return;
    int& index = m_indexOfId[static_cast<size_t>(id)];
    if (index < 0)
        return;
    m_freeIndexes.push_back(index);
    index = -1;
}

int IconImageList::miGetIndex(int id) const noexcept
{
    if (id < 0)
        return -1;
    return id < static_cast<int>(m_indexOfId.size()) ? m_indexOfId[static_cast<size_t>(id)] : id;
}

// miGetIndex returns an id beyond the table unchanged, even one never given out, so the bounds are
// checked here.
bool IconImageList::mbHasImage(int id) const noexcept
{
    int index = miGetIndex(id);
    return m_list && index >= 0 && index < m_used && id < m_idCount;
}

void IconImageList::mvDrawIcon(HDC dc, int id, POINT point, UINT style) const
{
    if (mbHasImage(id))
        ::ImageList_Draw(m_list, miGetIndex(id), dc, point.x, point.y, style);
}

// The last term is the mask at one bit per pixel. Sixteen 32 by 32 slots at 32 bits give 65536 +
// 2048 = 67584 bytes.
size_t IconImageList::mnGetImageBytes() const noexcept
{
    size_t slots = m_list ? static_cast<size_t>(::ImageList_GetImageCount(m_list)) : 0;
    size_t pixels = slots * m_width * m_height;
    return pixels * m_bitsPerPixel / 8 + pixels / 8;
}
