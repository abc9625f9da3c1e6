#pragma once
// Fixtures of the work instruction file tests: a private temporary folder,
// captured message boxes and small file helpers.
#include <windows.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "wif/WifMessage.h"

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::wstring& Path() const { return m_path; }
    std::wstring File(const std::wstring& name) const { return m_path + L"\\" + name; }
    // The names in the folder (none beginning with "."), in listing order.
    std::vector<std::wstring> Names() const;

private:
    std::wstring m_path;
};

// Records every message box text instead of showing it; answers IDOK.
class CapturedMessages {
public:
    CapturedMessages();
    ~CapturedMessages();
    const std::vector<std::wstring>& Texts() const { return m_texts; }
    std::vector<UINT> Types() const { return m_types; }
    void Clear() { m_texts.clear(); m_types.clear(); }

private:
    std::vector<std::wstring> m_texts;
    std::vector<UINT> m_types;
};

std::string ReadBytes(const std::wstring& path);
void WriteBytes(const std::wstring& path, const std::string& bytes);
// Writes the text converted to the narrow code page.
void WriteText(const std::wstring& path, const std::wstring& text);
bool IsHidden(const std::wstring& path);
