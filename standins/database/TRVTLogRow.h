#pragma once
// One log row saved in the vault database: one field per typed column of the
// run's CSV log, in the order the program fills them. A new row has zeros,
// empty texts and false flags.
#include <string>

struct TRVTLogRow {
    int iCol1 = 0;            // row kind: 1 setting, 2 result
    std::wstring sCol2;
    std::wstring sCol3;
    int iCol3 = 0;
    int iCol2 = 0;
    std::wstring sCol4;
    int iCol5 = 0;
    bool bCol6 = false;
    std::wstring sCol7;
    bool bCol8 = false;
    std::wstring sCol9;
    bool bCol10 = false;
    std::wstring sCol11;
    int iStatus = 0;          // column 12
};
