/*
 * Replaces the message boxes behind the wif hook with a recorder for as long as a CapturedMessages
 * lives, and gives tests small helpers to write files and read the hidden attribute.
 */
#include "WifTestSupport.h"
#include "TestFiles.h"

CapturedMessages::CapturedMessages()
{
    // The lambda keeps this pointer, so the object must not move or die before the destructor
    // clears the hook.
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

void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    ASSERT_TRUE(gbWriteFileBytes(path, bytes)) << "cannot write the test file";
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
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing file would
    // count as hidden.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_HIDDEN);
}
