/*
 * Reads and changes a list view that may belong to another process. Where a message needs an
 * LVITEMW, a RemoteBlock gets memory in the window's process, the item is written there and its
 * address in that process goes out with SendMessageW. That call returns only once the control has
 * answered, so the block may be freed when the function ends. Item state and count travel in the
 * message itself and need no block.
 */
#include "RemoteListView.h"
#include <commctrl.h>
#include "UniqueHandle.h"

namespace {

// A block of memory in the process that owns a window, freed with the object.
class RemoteBlock {
public:
    RemoteBlock(HWND owner, SIZE_T size)
    {
        DWORD process = 0;
        ::GetWindowThreadProcessId(owner, &process);
        // An invalid window leaves the id at 0, which OpenProcess refuses; the block then tests
        // false.
        m_process.Reset(::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process));
        if (m_process)
            m_address = ::VirtualAllocEx(m_process.Get(), nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    // Runs before m_process closes its handle, which the freeing still needs. MEM_RELEASE requires
    // a size of 0.
    ~RemoteBlock()
    {
        if (m_address)
            ::VirtualFreeEx(m_process.Get(), m_address, 0, MEM_RELEASE);
    }
    RemoteBlock(const RemoteBlock&) = delete;
    RemoteBlock& operator=(const RemoteBlock&) = delete;

    explicit operator bool() const noexcept { return m_address != nullptr; }
    BYTE* Address() const noexcept { return static_cast<BYTE*>(m_address); }
    bool Write(SIZE_T offset, const void* data, SIZE_T size) const
    {
        return ::WriteProcessMemory(m_process.Get(), Address() + offset, data, size, nullptr) != FALSE;
    }
    bool Read(SIZE_T offset, void* data, SIZE_T size) const
    {
        return ::ReadProcessMemory(m_process.Get(), Address() + offset, data, size, nullptr) != FALSE;
    }

private:
    UniqueHandle m_process;
    void* m_address = nullptr;
};

constexpr int kTextChars = 1024;

}  // namespace

std::wstring gsRemoteListItemText(HWND list, int item, int column)
{
    RemoteBlock block(list, sizeof(LVITEMW) + kTextChars * sizeof(wchar_t));
    if (!block)
        return {};
    LVITEMW lvi{};
    lvi.iSubItem = column;
    lvi.cchTextMax = kTextChars;
    // The text buffer follows the item in the block. This address is valid only in the control's
    // process, so the text comes back through Read.
    lvi.pszText = reinterpret_cast<wchar_t*>(block.Address() + sizeof(LVITEMW));
    if (!block.Write(0, &lvi, sizeof(lvi)))
        return {};
    const LRESULT length = ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item),
                                          reinterpret_cast<LPARAM>(block.Address()));
    std::wstring text(kTextChars, L'\0');
    if (length <= 0 || !block.Read(sizeof(LVITEMW), text.data(), kTextChars * sizeof(wchar_t)))
        return {};
    // The length excludes the terminator: 5 keeps 5 characters, while 1024 or more is cut to 1023.
    text.resize(static_cast<size_t>(length < kTextChars ? length : kTextChars - 1));
    return text;
}

UINT guRemoteListItemState(HWND list, int item, UINT mask)
{
    // LVM_GETITEMSTATE carries no pointer.
    return static_cast<UINT>(::SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(item), mask));
}

bool gbSetRemoteListItemState(HWND list, int item, UINT state, UINT mask)
{
    RemoteBlock block(list, sizeof(LVITEMW));
    if (!block)
        return false;
    LVITEMW lvi{};
    lvi.state = state;
    // Bits outside the mask keep their value: state 0x2000 with mask 0xF000 selects state image 2
    // and leaves the selection alone.
    lvi.stateMask = mask;
    return block.Write(0, &lvi, sizeof(lvi)) &&
           ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(item),
                          reinterpret_cast<LPARAM>(block.Address())) != FALSE;
}

int giRemoteListCount(HWND list)
{
    return static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
}
