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
    UINT depth = flags & 0xFE;
    m_bitsPerPixel = depth == ILC_COLOR4 ? 4 : depth == ILC_COLOR8 ? 8 : depth == ILC_COLOR16 ? 16
                   : depth == ILC_COLOR24 ? 24 : 32;
    m_idCount = ::ImageList_GetImageCount(m_list);
    return true;
}

int IconImageList::miTakeIndex(HICON icon)
{
    if (m_freeIndexes.empty())
        return ::ImageList_ReplaceIcon(m_list, -1, icon);
    int index = m_freeIndexes.front();
    m_freeIndexes.pop_front();
    return ::ImageList_ReplaceIcon(m_list, index, icon) == index ? index : -1;
}

int IconImageList::miAddIcon(HICON icon)
{
    if (!m_list || !icon)
        return -1;
    int index = miTakeIndex(icon);
    if (index < 0)
        return -1;
    int id = m_idCount++;
    if (static_cast<int>(m_indexOfId.size()) <= id)
        m_indexOfId.resize(static_cast<size_t>(id) + 1, -1);
    m_indexOfId[static_cast<size_t>(id)] = index;
    return id;
}

bool IconImageList::mbAddBlank(int count)
{
    if (!m_list || count <= 0)
        return count == 0;
    // One strip of count fully transparent images: alpha 0, mask all set.
    void* bits = nullptr;
    UniqueHBitmap colour = goCreateDibSection(m_width * count, m_height, 32, &bits);
    if (!colour)
        return false;
    size_t maskStride = ((static_cast<size_t>(m_width) * count + 15) / 16) * 2;
    std::unique_ptr<BYTE[]> maskBits(new BYTE[maskStride * m_height]);
    std::fill_n(maskBits.get(), maskStride * m_height, BYTE(0xFF));
    UniqueHBitmap mask(::CreateBitmap(m_width * count, m_height, 1, 1, maskBits.get()));
    if (!mask)
        return false;
    int first = ::ImageList_Add(m_list, colour.Get(), mask.Get());
    if (first < 0)
        return false;
    for (int i = 0; i < count; ++i) {
        int id = m_idCount++;
        if (static_cast<int>(m_indexOfId.size()) <= id)
            m_indexOfId.resize(static_cast<size_t>(id) + 1, -1);
        m_indexOfId[static_cast<size_t>(id)] = first + i;
    }
    return true;
}

void IconImageList::mvReplaceIcon(int id, HICON icon)
{
    int index = miGetIndex(id);
    if (m_list && index >= 0)
        ::ImageList_ReplaceIcon(m_list, index, icon);
}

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

void IconImageList::mvDrawIcon(HDC dc, int id, POINT point, UINT style) const
{
    int index = miGetIndex(id);
    if (m_list && index >= 0 && index < GetImageCount())
        ::ImageList_Draw(m_list, index, dc, point.x, point.y, style);
}

size_t IconImageList::mnGetImageBytes() const noexcept
{
    size_t pixels = static_cast<size_t>(GetImageCount()) * m_width * m_height;
    return pixels * m_bitsPerPixel / 8 + pixels / 8;
}
