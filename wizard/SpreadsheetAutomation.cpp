/*
 * Drives a spreadsheet program through late-bound Automation, finding each member by name at run
 * time. Opening a text file fetches the Workbooks object, builds the positional argument list for
 * OpenText and sends it through goInvokeByName, as the other calls on the application are sent.
 * Failures come out as ComError with the member's name, so callers need not check results. The
 * version text can be cut down to its major number without any call to the program.
 */
#include "SpreadsheetAutomation.h"
#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace {

constexpr long kOriginWindows = 2;
constexpr long kDelimited = 1;
constexpr long kDoubleQuote = 1;
constexpr long kFormatGeneral = 1;
constexpr long kFormatText = 2;

// Automation's mark for an optional argument left out. An empty Variant would instead be passed as
// a value.
Variant gvMissing()
{
    Variant v;
    VARIANT* raw = v.Put();
    raw->vt = VT_ERROR;
    raw->scode = DISP_E_PARAMNOTFOUND;
    return v;
}

// (column, format) rows as a two-dimensional array of VT_I4.
Variant gvFieldFormats(const std::vector<std::int32_t>* textColumns)
{
    // One row for each column up to the highest listed, and at least one. For columns 3 and 5 this
    // makes five rows, with 3 and 5 as text and 1, 2 and 4 as general; a null list gives the
    // single row (1, general).
    long rows = 1;
    if (textColumns)
        for (std::int32_t column : *textColumns)
            rows = std::max<long>(rows, column);
    SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(rows), 0}, {2, 0}};
    SafeArray array(::SafeArrayCreate(VT_I4, 2, bounds));
    if (!array.Get())
        throw ComError(E_OUTOFMEMORY, L"SafeArrayCreate()");
    for (long row = 0; row < rows; ++row) {
        const std::int32_t column = static_cast<std::int32_t>(row + 1);
        const bool text = textColumns && std::find(textColumns->begin(), textColumns->end(), column) !=
                                             textColumns->end();
        long values[2] = {column, text ? kFormatText : kFormatGeneral};
        for (long at = 0; at < 2; ++at) {
            // Indexes of SafeArrayPutElement run from the leftmost dimension.
            LONG index[2] = {row, at};
            gvThrowIfFailed(::SafeArrayPutElement(array.Get(), index, &values[at]), L"SafeArrayPutElement()");
        }
    }
    Variant v;
    VARIANT* raw = v.Put();
    raw->vt = VT_ARRAY | VT_I4;
    // Detach passes the ownership to the Variant; if both kept the array, it would be destroyed
    // twice.
    raw->parray = array.Detach();
    return v;
}

}  // namespace

std::vector<Variant> gvBuildOpenTextArguments(const SpreadsheetTextImport& import)
{
    const wchar_t separator = import.separator;
    // The four common separators have flags of their own. For a bar, those four are false, the
    // fifth flag is true and the bar follows as text; for a semicolon only its own flag is set and
    // the text counts as left out.
    const bool other = separator != L'\t' && separator != L';' && separator != L',' && separator != L' ';
    std::vector<Variant> arguments;
    // The arguments are matched by position alone, so their order must stay that of OpenText's
    // parameters.
    arguments.emplace_back(import.path);
    arguments.emplace_back(kOriginWindows);
    arguments.emplace_back(1L);
    arguments.emplace_back(kDelimited);
    arguments.emplace_back(kDoubleQuote);
    arguments.emplace_back(false);
    arguments.emplace_back(separator == L'\t');
    arguments.emplace_back(separator == L';');
    arguments.emplace_back(separator == L',');
    arguments.emplace_back(separator == L' ');
    arguments.emplace_back(other);
    arguments.push_back(other ? Variant(std::wstring(1, separator)) : gvMissing());
    arguments.push_back(gvFieldFormats(import.textColumns));
    return arguments;
}

Variant goInvokeByName(IDispatch* object, const wchar_t* name, WORD flags, std::vector<Variant> arguments)
{
    if (!object)
        throw ComError(E_POINTER, name);
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    gvThrowIfFailed(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), name);

    // Automation takes the arguments last argument first.
    std::vector<VARIANT> reversed;
    // These are plain copies that share strings, arrays and objects with the arguments, which
    // still own them. The arguments must therefore outlive Invoke, and the copies must not be
    // cleared.
    reversed.reserve(arguments.size());
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it)
        reversed.push_back(it->Ref());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS parameters = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    // A property put must name its new value with DISPID_PROPERTYPUT, and it has no result to
    // receive.
    if (flags & DISPATCH_PROPERTYPUT) {
        parameters.rgdispidNamedArgs = &put;
        parameters.cNamedArgs = 1;
    }
    Variant result;
    EXCEPINFO exception = {};
    UINT badArgument = 0;
    HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters,
                                (flags & DISPATCH_PROPERTYPUT) ? nullptr : result.Put(), &exception, &badArgument);
    if (hr == DISP_E_EXCEPTION) {
        // A server may put off filling in the details, so this must run before the code and the
        // strings are read.
        if (exception.pfnDeferredFillIn)
            exception.pfnDeferredFillIn(&exception);
        // A server that reports no scode still failed; E_FAIL keeps the zero from passing as
        // success.
        const HRESULT code = exception.scode ? exception.scode : E_FAIL;
        ::SysFreeString(exception.bstrSource);
        ::SysFreeString(exception.bstrDescription);
        ::SysFreeString(exception.bstrHelpFile);
        hr = code;
    }
    gvThrowIfFailed(hr, name);
    return result;
}

std::wstring SpreadsheetAutomation::msGetVersion()
{
    return goInvokeByName(m_application.Get(), L"Version", DISPATCH_PROPERTYGET).AsString();
}

void SpreadsheetAutomation::mvOpenText(const SpreadsheetTextImport& import)
{
    Variant workbooks = goInvokeByName(m_application.Get(), L"Workbooks", DISPATCH_PROPERTYGET);
    // The Variant holds the reference to the collection, so it has to live until OpenText returns.
    if (workbooks.Type() != VT_DISPATCH || !workbooks.Ref().pdispVal)
        throw ComError(E_NOINTERFACE, L"Workbooks");
    goInvokeByName(workbooks.Ref().pdispVal, L"OpenText", DISPATCH_METHOD, gvBuildOpenTextArguments(import));
}

void SpreadsheetAutomation::mvSetVisible(bool visible)
{
    goInvokeByName(m_application.Get(), L"Visible", DISPATCH_PROPERTYPUT, {Variant(visible)});
}

int SpreadsheetAutomation::miMajorVersion(const std::wstring& version) noexcept
{
    int major = 0;
    for (wchar_t c : version) {
        if (!std::iswdigit(c))
            break;
        // Stops before the number can overflow: the last step allowed starts from 100000 and gives
        // at most 1000009.
        if (major > 100000)
            break;
        major = major * 10 + (c - L'0');
    }
    // "16.0" gives 16, as the point ends the loop; empty text or text that starts with a letter
    // gives 0.
    return major;
}
