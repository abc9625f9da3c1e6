#pragma once
// What the list file viewer needs of the spreadsheet program's automation
// (program id "Excel.Application", reached late-bound through IDispatch, as
// no type library of it is at hand): its version, the import of a delimited
// text file as a workbook, and making the application visible.
// Every call raises ComError when the automation call fails.
#include <windows.h>
#include <oaidl.h>
#include <cstdint>
#include <string>
#include <vector>
#include "Bstr.h"
#include "ComPtr.h"

// A delimited text file to import.
struct SpreadsheetTextImport {
    std::wstring path;
    wchar_t separator = L';';
    // 1-based columns imported as text (the others in the general format);
    // null when there is no such list.
    const std::vector<std::int32_t>* textColumns = nullptr;
};

// The positional arguments of the workbooks collection's OpenText, first
// argument first: the path; origin 2 (Windows); start row 1; data type 1
// (delimited); text qualifier 1 (double quote); consecutive delimiters false;
// the tab, semicolon, comma and space switches, each true when it is the
// separator; "other" true with the separator as its character for any other
// separator (else false and the character omitted); the field formats as an
// N x 2 array of 32-bit integers (column, 2 text or 1 general), N the largest
// listed column, one pair (1, 1) without a list. Later arguments are omitted.
std::vector<Variant> gvBuildOpenTextArguments(const SpreadsheetTextImport& import);

class SpreadsheetAutomation {
public:
    // The application object; null raises E_POINTER on the first call.
    explicit SpreadsheetAutomation(ComPtr<IDispatch> application) noexcept : m_application(std::move(application)) {}

    std::wstring msGetVersion();
    // Opens the file as a new workbook.
    void mvOpenText(const SpreadsheetTextImport& import);
    void mvSetVisible(bool visible);

    // The leading number of a version text ("16.0" gives 16), 0 when it has none.
    static int miMajorVersion(const std::wstring& version) noexcept;

private:
    ComPtr<IDispatch> m_application;
};

// Calls a member of an automation object by name: flags DISPATCH_METHOD,
// DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT (the last argument is then the
// value put); arguments first argument first. Raises ComError labelled with
// the member's name, with the object's own code for an exception it raised.
Variant goInvokeByName(IDispatch* object, const wchar_t* name, WORD flags, std::vector<Variant> arguments = {});
