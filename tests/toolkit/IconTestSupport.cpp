/*
 * Registers a fixed set of file types and an icon handler class under HKEY_CLASSES_ROOT, makes
 * files of those types in a temporary folder, and reduces icons to single colours that a test can
 * compare. The registration and the folder last as long as the objects that made them, so a test
 * keeps both alive while it looks icons up. The colour readers share one method: they draw on a
 * white memory bitmap and read pixels back, so white stands for "nothing drawn here".
 */
#include "IconTestSupport.h"
#include <cstdlib>
#include "IconImageList.h"
#include "TestFiles.h"
#include "TestIconHandlerIds.h"
#include "UniqueGdi.h"

namespace {

// The null value name addresses the key's default value, and missing keys on the path are created
// by the call. The size is in bytes and includes the terminator: "%1" has 2 characters, so (2 + 1)
// * 2 = 6 bytes.
void setDefault(const std::wstring& key, const std::wstring& value)
{
    ::RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, REG_SZ, value.c_str(),
                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void setValue(const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    ::RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), name, REG_SZ, value.c_str(),
                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// The top-level keys that the constructor of TestFileTypes writes, apart from the class id, which
// the destructor deletes separately. A key added there must be added here too, or it outlives the
// test.
const wchar_t* const kKeys[] = {L".trvtype", L".trvidx", L".trvself", L".trvhnd", L".mat", L".trvcls",
                                L"Traviso.TestType", L"Traviso.TestIndex", L"Traviso.TestSelf",
                                L"Traviso.TestHandler", L"Traviso.TestCad", L"Traviso.TestClass"};

}  // namespace

std::wstring gsProgramFolder()
{
    wchar_t exe[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path = exe;
    // The + 1 keeps the backslash: "C:\t\a.exe" gives "C:\t\". Without a backslash npos + 1 wraps
    // to 0 and the result is empty.
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

TestFileTypes::TestFileTypes() : m_dll(gsProgramFolder() + L"TestIconHandler.dll")
{
    const std::wstring clsid = kTestIconHandlerClsid;
    setDefault(L".trvtype", L"Traviso.TestType");
    setDefault(L"Traviso.TestType", L"Traviso Test Document");
    setDefault(L"Traviso.TestType\\DefaultIcon", m_dll + L",1");
    setDefault(L".trvidx", L"Traviso.TestIndex");
    setDefault(L"Traviso.TestIndex\\DefaultIcon", m_dll + L",3");
    setDefault(L".trvself", L"Traviso.TestSelf");
    setDefault(L"Traviso.TestSelf\\DefaultIcon", L"%1");
    setDefault(L".trvhnd", L"Traviso.TestHandler");
    setDefault(L"Traviso.TestHandler", L"Traviso Handler Document");
    setDefault(L"Traviso.TestHandler\\shellex\\IconHandler", clsid);
    // Red, while the handler answers blue for an ordinary name, so the colour shows which of the
    // two sources was used.
    setDefault(L"Traviso.TestHandler\\DefaultIcon", m_dll + L",0");
    setDefault(L".mat", L"Traviso.TestCad");
    setDefault(L"Traviso.TestCad\\shellex\\IconHandler", clsid);
    setDefault(L"Traviso.TestCad\\DefaultIcon", m_dll + L",2");
    setDefault(L".trvcls", L"Traviso.TestClass");
    setDefault(L"Traviso.TestClass\\CLSID", clsid);
    setDefault(L"CLSID\\" + clsid, L"Traviso test icon handler");
    setDefault(L"CLSID\\" + clsid + L"\\DefaultIcon", m_dll + L",0");
    setDefault(L"CLSID\\" + clsid + L"\\InProcServer32", m_dll);
    // With "Both" COM creates the handler directly in the caller's apartment, whichever kind that
    // is, without a proxy.
    setValue(L"CLSID\\" + clsid + L"\\InProcServer32", L"ThreadingModel", L"Both");
}

TestFileTypes::~TestFileTypes()
{
    for (const wchar_t* key : kKeys)
        ::RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
    ::RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + kTestIconHandlerClsid).c_str());
}

TestFolder::TestFolder()
{
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // The process id keeps test programs running at the same time apart, the tick count folders
    // made one after another. GetTempPathW already ends its result with a backslash.
    m_path = std::wstring(temp) + L"trv-icons-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
             std::to_wstring(::GetTickCount64());
    ::CreateDirectoryW(m_path.c_str(), nullptr);
}

TestFolder::~TestFolder()
{
    gvRemoveTree(m_path);
}

std::wstring TestFolder::File(const std::wstring& name, const std::wstring& copyFrom)
{
    std::wstring path = m_path + L"\\" + name;
    // Both branches replace an existing file of that name. The single byte written below holds no
    // icon, so such a file has none of its own.
    if (!copyFrom.empty()) {
        ::CopyFileW(copyFrom.c_str(), path.c_str(), FALSE);
    } else {
        HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        ::WriteFile(file, "x", 1, &written, nullptr);
        ::CloseHandle(file);
    }
    return path;
}

namespace {

struct WhiteSquare {
    UniqueHdc dc;
    UniqueHBitmap bitmap;
    HGDIOBJ old = nullptr;
    explicit WhiteSquare(int size)
    {
        ScreenDc screen;
        dc.Reset(::CreateCompatibleDC(screen.Get()));
        // Compatible with the screen, not with the new memory DC: that one starts with a
        // monochrome bitmap and would lose the colours.
        bitmap.Reset(::CreateCompatibleBitmap(screen.Get(), size, size));
        old = ::SelectObject(dc.Get(), bitmap.Get());
        RECT r = {0, 0, size, size};
        ::FillRect(dc.Get(), &r, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    }
    // Runs before the members are destroyed, so the bitmap is out of the DC when it is deleted.
    ~WhiteSquare() { ::SelectObject(dc.Get(), old); }
};

}  // namespace

COLORREF gnIconCentre(HICON icon, int size)
{
    if (!icon)
        return CLR_INVALID;
    WhiteSquare square(size);
    ::DrawIconEx(square.dc.Get(), 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
    return ::GetPixel(square.dc.Get(), size / 2, size / 2);
}

COLORREF gnDrawnPixel(IconImageList& list, int id, int x, int y)
{
    WhiteSquare square(list.miGetWidth());
    list.mvDrawIcon(square.dc.Get(), id, POINT{0, 0}, ILD_TRANSPARENT);
    return ::GetPixel(square.dc.Get(), x, y);
}

// An icon that paints pure white also counts as nothing.
bool gbDrawsNothing(IconImageList& list, int id)
{
    int size = list.miGetWidth();
    WhiteSquare square(size);
    list.mvDrawIcon(square.dc.Get(), id, POINT{0, 0}, ILD_TRANSPARENT);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (::GetPixel(square.dc.Get(), x, y) != RGB(255, 255, 255))
                return false;
    return true;
}

HICON ghSolidIcon(COLORREF colour, int size)
{
    ScreenDc screen;
    UniqueHdc dc(::CreateCompatibleDC(screen.Get()));
    UniqueHBitmap bitmap(::CreateCompatibleBitmap(screen.Get(), size, size));
    {
        // The scope ends the selection before CreateIconIndirect reads the bitmap.
        SelectedObject selected(dc.Get(), bitmap.Get());
        HBRUSH brush = ::CreateSolidBrush(colour);
        RECT r = {0, 0, size, size};
        ::FillRect(dc.Get(), &r, brush);
        ::DeleteObject(brush);
    }
    // Rows of a monochrome bitmap are padded to 16 bits: size 20 needs 2 words, 4 bytes a row, 80
    // in all. Zero bits make each pixel opaque.
    std::vector<BYTE> maskBits(static_cast<size_t>((size + 15) / 16) * 2 * size, 0);
    UniqueHBitmap mask(::CreateBitmap(size, size, 1, 1, maskBits.data()));
    ICONINFO info = {TRUE, 0, 0, mask.Get(), bitmap.Get()};
    // The icon gets copies of both bitmaps, so the local ones may go on return.
    return ::CreateIconIndirect(&info);
}

bool gbNear(COLORREF a, COLORREF b, int tolerance)
{
    // CLR_INVALID reads as 255 in each channel, so a missing icon is near white but not near red,
    // green, blue or yellow.
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}
