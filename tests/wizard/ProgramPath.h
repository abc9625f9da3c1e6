#pragma once
// The built Traviso.exe by its Windows path (Wine shows "/" as drive Z:), for
// the tests that start the program; TRV_TRAVISO_EXE is the test target's.
#include <string>

inline std::wstring gsTravisoProgramPath()
{
    std::wstring path = L"Z:" TRV_TRAVISO_EXE;
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    return path;
}
