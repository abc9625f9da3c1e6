#pragma once
// The application identifier with which Traviso and Unlatcher log in to the
// vault (36 characters, GUID form without braces). Kept here only; it is passed
// to the vault's login and never written to a log or shown.
// Part of the interface Traviso and Unlatcher share (unlatcherapi), header only.

inline constexpr wchar_t gszTravisoApplicationId[] = L"C0F0E1A4-2B7D-4E59-9D3C-7A18B6F25E40";
