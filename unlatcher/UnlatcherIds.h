#pragma once
// Identifiers of the batch check-in server that are not in its type library.
#include <windows.h>
#include <guiddef.h>

// The server's AppID; the class, interface and library identifiers come from
// the generated Unlatcher.h / Unlatcher_i.c.
// {5B399CEE-1C80-4739-89E9-80C02D0F5343}
inline constexpr GUID kUnlatcherAppId = {0x5B399CEE, 0x1C80, 0x4739, {0x89, 0xE9, 0x80, 0xC0, 0x2D, 0x0F, 0x53, 0x43}};
inline constexpr wchar_t kUnlatcherAppIdText[] = L"{5B399CEE-1C80-4739-89E9-80C02D0F5343}";
