#pragma once
// The class id of the shell icon tests' icon handler.
#include <windows.h>

// {6E1D2C4B-9A37-4F85-B2E0-7C3D91A4F5B6}
inline constexpr CLSID CLSID_TestIconHandler = {0x6e1d2c4b, 0x9a37, 0x4f85, {0xb2, 0xe0, 0x7c, 0x3d, 0x91, 0xa4, 0xf5, 0xb6}};
inline constexpr const wchar_t* kTestIconHandlerClsid = L"{6E1D2C4B-9A37-4F85-B2E0-7C3D91A4F5B6}";
