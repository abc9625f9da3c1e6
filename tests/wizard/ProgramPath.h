#pragma once
// The built Traviso.exe by its Windows path, for the tests that start the
// program; TRV_TRAVISO_EXE is the test target's.
#include <string>
#include "TestFiles.h"

inline std::wstring gsTravisoProgramPath()
{
    return gsUnixPathAsWindows(TRV_TRAVISO_EXE);
}
