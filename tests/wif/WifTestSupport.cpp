#include "WifTestSupport.h"
#include <atomic>
#include "TestFiles.h"

namespace {
std::atomic<unsigned> g_serial{0};
}  // namespace

TempFolder::TempFolder()
{
    wchar_t buf[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, buf);
    std::wstring base = buf;
    while (!base.empty() && base.back() == L'\\')
        base.pop_back();
    m_path = base + L"\\wiftest-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++g_serial);
    gvRemoveTree(m_path);
    ::CreateDirectoryW(m_path.c_str(), nullptr);
}

TempFolder::~TempFolder()
{
    gvRemoveTree(m_path);
}

std::vector<std::wstring> TempFolder::Names() const
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((m_path + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        if (data.cFileName[0] != L'.')
            names.push_back(data.cFileName);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return names;
}

CapturedMessages::CapturedMessages()
{
    gvSetWifMessageHook([this](const std::wstring& text, UINT type) {
        m_texts.push_back(text);
        m_types.push_back(type);
        return IDOK;
    });
}

CapturedMessages::~CapturedMessages()
{
    gvSetWifMessageHook(nullptr);
}

std::string ReadBytes(const std::wstring& path)
{
    std::string bytes;
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    char buf[65536];
    DWORD got = 0;
    while (::ReadFile(file, buf, sizeof buf, &got, nullptr) && got > 0)
        bytes.append(buf, got);
    ::CloseHandle(file);
    return bytes;
}

void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
}

void WriteText(const std::wstring& path, const std::wstring& text)
{
    int n = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(n, '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
    WriteBytes(path, bytes);
}

bool IsHidden(const std::wstring& path)
{
    DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_HIDDEN);
}
