#pragma once
// Registration of the stand-in's classes, ProgIDs and type library in the
// machine's class registry, one class per release year it serves.
#include <windows.h>

struct CadClassInfo {
    int miYear;
    const CLSID* mpClsid;
};
// The release years served and their classes; null when the year has none.
const CadClassInfo* gpoFindCadClass(int year);
HRESULT ghRegisterServer();
HRESULT ghUnregisterServer();
