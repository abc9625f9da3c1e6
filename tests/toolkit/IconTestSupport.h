#pragma once
// Helpers of the icon tests: the test file types registered under
// HKEY_CLASSES_ROOT for one test, files of those types, and reading the
// colours an icon or an image list draws.
#include <windows.h>
#include <commctrl.h>
#include <string>
#include <vector>

// Registers the test file types and the test icon handler; removes them again.
//   .trvtype  class "Traviso.TestType", description "Traviso Test Document",
//             default icon "<handler dll>,1" (the green icon, by position)
//   .trvidx   default icon "<handler dll>,3" (position 3: the yellow icon)
//   .trvself  default icon "%1" (each file is its own icon)
//   .trvhnd   the icon handler (per instance: resource id 3, the blue icon)
//   .mat      a CAD type: the handler registered too, default icon ",2" (blue)
//   .trvcls   no default icon; its class id's default icon "<dll>,0" (red)
class TestFileTypes {
public:
    TestFileTypes();
    ~TestFileTypes();
    TestFileTypes(const TestFileTypes&) = delete;
    TestFileTypes& operator=(const TestFileTypes&) = delete;

    const std::wstring& HandlerDll() const { return m_dll; }

private:
    std::wstring m_dll;
};

// A temporary folder with files, removed with the object.
class TestFolder {
public:
    TestFolder();
    ~TestFolder();
    // Creates a small file (or copies from) and returns its path.
    std::wstring File(const std::wstring& name, const std::wstring& copyFrom = L"");
    const std::wstring& Path() const { return m_path; }

private:
    std::wstring m_path;
};

// The colour at the middle of the icon drawn on white; CLR_INVALID without icon.
COLORREF gnIconCentre(HICON icon, int size);
// The colours an image list draws for an id at a point of a white square of
// the list's size.
COLORREF gnDrawnPixel(class IconImageList& list, int id, int x, int y);
// True when drawing the id leaves the white square white.
bool gbDrawsNothing(class IconImageList& list, int id);
// Solid colour icons made for a test; the caller destroys them.
HICON ghSolidIcon(COLORREF colour, int size);
// The folder of this test program, with a trailing "\".
std::wstring gsProgramFolder();
// Near in each channel.
bool gbNear(COLORREF a, COLORREF b, int tolerance = 24);
