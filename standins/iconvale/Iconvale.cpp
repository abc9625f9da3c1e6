// The vault client's icon library: its icons as resources and two loaders.
// Named icons are loaded at the size an image-use type asks for on this
// display; numbered icons at the size asked for (0 = the small icon size).
// Each loader hands back a new icon that the caller destroys, or null.
#include <windows.h>

namespace {

HMODULE selfModule()
{
    HMODULE self = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&selfModule), &self);
    return self;
}

// Image-use types 4 (large system icon) and 6 (256-pixel image) are large;
// every other type is drawn at the small system icon size.
int sizeOfUseType(int useType)
{
    switch (useType) {
    case 4: return ::GetSystemMetrics(SM_CXICON);
    case 6: return 256;
    default: return ::GetSystemMetrics(SM_CXSMICON);
    }
}

HICON loadIcon(LPCWSTR name, int cx, int cy)
{
    return static_cast<HICON>(::LoadImageW(selfModule(), name, IMAGE_ICON, cx, cy, LR_DEFAULTCOLOR));
}

}  // namespace

extern "C" __declspec(dllexport) HICON ghLoadWFPngImageIconAsPerDPI(const wchar_t* resourceName, int imageUseType)
{
    if (!resourceName || !*resourceName)
        return nullptr;
    int size = sizeOfUseType(imageUseType);
    return loadIcon(resourceName, size, size);
}

// flags: 0x8000 asks for the icon with its alpha channel, the only form this
// library keeps; other bits are ignored.
extern "C" __declspec(dllexport) HICON ghLoadWfPNGImageIconImpl(int iconId, int /*flags*/, int cx, int cy)
{
    if (iconId <= 0 || iconId > 0xFFFF)
        return nullptr;
    int small = ::GetSystemMetrics(SM_CXSMICON);
    return loadIcon(MAKEINTRESOURCEW(iconId), cx > 0 ? cx : small, cy > 0 ? cy : small);
}
