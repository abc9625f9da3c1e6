/*
 * Hands the rows collected by a CSV writer to the database object reached through Db and SpMgr,
 * and folds each failure on the way into one HRESULT that decides between success and the error
 * text.
 */
#include "CsvLogExport.h"
#include "ComError.h"
#include "CsvFileWriterTRVT.h"
#include "Db.h"
#include "Lexara.h"
#include "SpMgr.h"
#include "SpTrvt.h"
#include "util/TranslatedFormat.h"
#include "PathParts.h"
#include "util/Prompt.h"
#include "util/Str.h"

std::wstring gsLogFileStem(const std::wstring& path)
{
    return gsWithoutExtension(gsFileNamePart(path));
}

bool gbExportCsvLogToDB(const CsvFileWriterTRVT& writer, Db* db, const std::wstring& mainLogPath,
                        const std::wstring& prefix, const std::wstring& suffix, HWND owner,
                        const CsvExportErrorFn& showError)
{
    if (gdwReadCsvLogSwitch(writer.moGetSwitchKey(), L"CsvDatabaseSave") == 0)
        return true;
    // A null db skips the block below, so this start value is what turns it into an error.
    HRESULT hr = E_POINTER;
    try {
        if (db) {
            SpMgr* sp = db->mpoGetSp(&hr);
            if (sp) {
                SpTrvt* trvt = sp->mpoGetTrvt();
                hr = trvt ? trvt->mhSaveLogsInDB(gsLogFileStem(mainLogPath).c_str(), writer.mvGetCollectedRows(),
                                                 prefix.c_str(), suffix.c_str())
                          : E_POINTER;
            } else if (SUCCEEDED(hr)) {
                // Without this, a null sp that came with a success code would count as saved.
                hr = E_FAIL;
            }
        }
    } catch (const ComError& e) {
        hr = e.GetErrorCode();
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    // Success codes other than S_OK, such as S_FALSE, also count as saved.
    if (hr >= 0)
        return true;
    std::wstring format = gsTranslatedFormat(201, L"%s failed with error code 0x%08X.");
    const std::wstring text = gsFormat(format.c_str(), L"CUpgradeMgr::mvExportLogToDB", static_cast<unsigned>(hr));
    if (showError)
        showError(text);
    else
        giPrompt(owner, text, L"Error", MB_OK | MB_ICONERROR);
    return false;
}
