#pragma once
// Translated texts by number, in place of the vault client's translation library.
// A text is looked up in the string file of the current language pushed as the
// default for the calling thread; without one, the English default is returned.
#include <windows.h>
#include <string>

// Brand, product name, language (for instance "GB"), reserved, tool name.
void gvInitStrDll(const wchar_t* brand, const wchar_t* product, const wchar_t* language,
                  const wchar_t* reserved, const wchar_t* tool);
// Makes the named string file (for instance "Traviso") the default of the calling thread.
void gvPushDefaultFile(const wchar_t* file);
void gvPopDefaultFile();
// Forgets every loaded text.
void gvClearContents();

// The translated text of id in section ("TS" for most) and context (usually
// null), or the English default when the loaded files do not hold it.
std::wstring TSS_internal(int id, const wchar_t* section, const wchar_t* context, const wchar_t* englishDefault);

// Folder of the string files: <folder>\<language>\<file>.txt, one "section|context|id=text"
// line per text (UTF-8). Empty by default, so only English defaults are used.
void gvSetStringFolder(const std::wstring& folder);

// Base of translated windows: replaces the texts of a window's controls with the
// translations of their control ids.
class StrWnd {
public:
    virtual ~StrWnd() = default;
    // Translates the texts of wnd's children (control id = text id) in the section;
    // with recurse the window's own title too (id 0). Extra texts are reserved.
    bool mbInitStrWnd(HWND wnd, const wchar_t* section, bool recurse,
                      const wchar_t* a = L"", const wchar_t* b = L"", const wchar_t* c = L"");
    // Directory or file auto-completion on an edit control (flags as SHAutoComplete).
    bool mbEnableAutoComplete(HWND edit, DWORD flags);
    bool mbAddToolTip(HWND ctrl, const std::wstring& text);
};
