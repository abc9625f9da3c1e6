#pragma once
// Fixtures of the work instruction file tests: captured message boxes and
// small file helpers (folders and whole files: TempFolder.h, TestFiles.h).
#include <windows.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "TempFolder.h"
#include "TestFiles.h"
#include "wif/WifMessage.h"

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

void WriteBytes(const std::wstring& path, const std::string& bytes);
// Writes the text converted to the narrow code page.
void WriteText(const std::wstring& path, const std::wstring& text);
bool IsHidden(const std::wstring& path);
