/*
 * Shows the system's file and folder dialogs and copies the user's choice into the caller's
 * strings. The open and save functions share PickFile, which works on a buffer of its own and
 * writes the path only on success. gbPickFolder uses the older shell browser with a callback for
 * the starting folder, while gbPickFolders drives the COM file dialog and needs COM initialized on
 * the calling thread.
 */
#include "FilePicker.h"
#include <commdlg.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <algorithm>
#include <vector>
#include "ComPtr.h"

namespace {

// "a|b|c|d" as the double-zero-terminated list the file dialogs take.
std::vector<wchar_t> FilterList(const std::wstring& filter)
{
    std::vector<wchar_t> list(filter.begin(), filter.end());
    for (wchar_t& c : list)
        if (c == L'|')
            c = L'\0';
    // The first zero ends the last string and the second ends the list: "A|*.a" becomes A, 0, *.a,
    // 0, 0. An empty filter gives just the two zeros, an empty list.
    list.push_back(L'\0');
    list.push_back(L'\0');
    return list;
}

bool PickFile(bool save, HWND owner, const std::wstring& title, const std::wstring& filter,
              const std::wstring& defaultExtension, std::wstring& path)
{
    std::vector<wchar_t> filters = FilterList(filter);
    std::vector<wchar_t> buffer(32768, L'\0');
    // The copy stops at 32767 characters, so the zero-filled buffer keeps its terminator even for
    // a longer path.
    path.copy(buffer.data(), std::min(path.size(), buffer.size() - 1));
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filters.data();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    ofn.lpstrDefExt = defaultExtension.empty() ? nullptr : defaultExtension.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                (save ? OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    BOOL ok = save ? ::GetSaveFileNameW(&ofn) : ::GetOpenFileNameW(&ofn);
    if (!ok)
        return false;
    path = buffer.data();
    return true;
}

int CALLBACK BrowseCallback(HWND wnd, UINT msg, LPARAM, LPARAM data)
{
    // The starting folder can be selected only once the browser window exists. TRUE tells the
    // browser that data is a path string and not an item list.
    if (msg == BFFM_INITIALIZED && data)
        ::SendMessageW(wnd, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

}  // namespace

bool gbPickOpenFile(HWND owner, const std::wstring& title, const std::wstring& filter, std::wstring& path)
{
    return PickFile(false, owner, title, filter, L"", path);
}

bool gbPickSaveFile(HWND owner, const std::wstring& title, const std::wstring& filter,
                    const std::wstring& defaultExtension, std::wstring& path)
{
    return PickFile(true, owner, title, filter, defaultExtension, path);
}

bool gbPickFolder(HWND owner, const std::wstring& title, std::wstring& folder)
{
    BROWSEINFOW info = {};
    info.hwndOwner = owner;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    info.lpfn = &BrowseCallback;
    // The browser borrows this pointer, so folder must stay unchanged until the call returns; it
    // is assigned only afterwards.
    info.lParam = folder.empty() ? 0 : reinterpret_cast<LPARAM>(folder.c_str());
    PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&info);
    if (!chosen)
        return false;
    wchar_t path[MAX_PATH] = {};
    // The conversion fails for items without a file-system path, and folder then keeps its old
    // value. The item list is freed in both cases.
    bool ok = ::SHGetPathFromIDListW(chosen, path) != FALSE;
    ::CoTaskMemFree(chosen);
    if (ok)
        folder = path;
    return ok;
}

bool gbPickFolders(HWND owner, const std::wstring& title, const std::wstring& startFolder, bool multiple,
                   std::vector<std::wstring>& paths)
{
    paths.clear();
    ComPtr<IFileOpenDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                  dialog.PutVoid())))
        return false;
    FILEOPENDIALOGOPTIONS options = 0;
    // Reading the options first keeps the dialog's defaults while the folder flags are added.
    dialog->GetOptions(&options);
    options |= FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | (multiple ? FOS_ALLOWMULTISELECT : 0);
    dialog->SetOptions(options);
    dialog->SetTitle(title.c_str());
    ComPtr<IShellItem> start;
    // A start folder that can't be resolved is no error; the dialog then opens where it would by
    // default.
    if (!startFolder.empty() &&
        SUCCEEDED(::SHCreateItemFromParsingName(startFolder.c_str(), nullptr, IID_IShellItem, start.PutVoid())))
        dialog->SetFolder(start.Get());
    if (FAILED(dialog->Show(owner)))
        return false;
    ComPtr<IShellItemArray> chosen;
    DWORD count = 0;
    if (FAILED(dialog->GetResults(chosen.Put())) || FAILED(chosen->GetCount(&count)))
        return false;
    // Paths gather in a local list, so a failure on a later item returns with paths still empty
    // and not half filled.
    std::vector<std::wstring> found;
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IShellItem> item;
        wchar_t* path = nullptr;
        if (FAILED(chosen->GetItemAt(i, item.Put())) || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)))
            return false;
        found.emplace_back(path);
        ::CoTaskMemFree(path);
    }
    paths.swap(found);
    return !paths.empty();
}
