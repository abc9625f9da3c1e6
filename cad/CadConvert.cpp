// The conversion of one file version; a placeholder until the conversion is built.
#include "VNUpgradeMgr.h"

ConvertResult CVNUpgradeMgr::miConvertFile(_CONVFILEINFO*, _FILEVERSION*) { return ConvertResult::Failed; }
