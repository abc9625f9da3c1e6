#pragma once
// A fresh folder below the temporary folder, named by a prefix, the process
// and a counter so that tests running at once never share one; removed with
// everything below it when the object goes.
#include <string>
#include <vector>

class TempFolder {
public:
    explicit TempFolder(const std::wstring& prefix = L"trv");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder's path, without a trailing backslash.
    const std::wstring& Path() const noexcept { return m_path; }
    // The path of name inside the folder.
    std::wstring File(const std::wstring& name) const { return m_path + L"\\" + name; }
    // The names in the folder (none beginning with "."), in listing order.
    std::vector<std::wstring> Names() const;

private:
    std::wstring m_path;
};
