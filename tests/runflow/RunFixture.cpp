/*
 * Builds and dismantles the process-wide state that the run tests share. SetUp registers the
 * wizard and installs hooks for message boxes and progress runs; two of these hooks capture the
 * fixture, so TearDown must remove them before it is destroyed. During a run, titles and boxes
 * collect what was shown, while boxAnswer, runnerCode and cancelBeforeRun steer the outcome. The
 * remaining helpers open logs and turn their bytes into wide text that tests can search.
 */
#include "RunFixture.h"
#include "TestRecords.h"
#include <fstream>
#include <sstream>
#include "wif/WifMessage.h"
#include "wif/WifSeams.h"

void RunTest::SetUp()
{
    goGetProgressSnapshot() = ProgressSnapshot{};
    auto owned = std::make_unique<RunManager>();
    // The wizard owns the manager; this plain pointer is valid only until TearDown resets
    // m_manager.
    manager = owned.get();
    wizard.m_manager = std::move(owned);
    wizard.m_workInstructionPath = dir.Path() + L"\\Upgrade 1A2B Batch 1.wrkins";
    wizard.m_cadProgramPath = L"C:\\CAD\\VORTAPP.exe";
    wizard.m_computerName = L"STATION1";
    manager->m_logFolder = dir.Path();
    manager->m_recordsOwned = true;
    gvSetWizard(&wizard);
    gvSetWifRememberKey(keys.Sub(L"Remembered"));
    gvSetWifMessageHook([](const std::wstring&, UINT) { return IDOK; });

    gvSetRunMessageHook([this](HWND, const std::wstring& text, const std::wstring& caption, UINT flags) {
        boxes.push_back({text, caption, flags});
        return boxAnswer;
    });
    gvSetProgressRunner([this](const ProgressRunRequest& request) {
        titles.push_back(request.title);
        const bool upgrade = request.title == L"Upgrading Files";
        if (upgrade && cancelBeforeRun)
            cancel.SetEvent();
        ProgressReporter reporter(nullptr, &cancel);
        std::optional<bool> result = request.body(&reporter, nullptr);
        // Cleared after each request, so a cancelled upgrade does not also cancel the progress run
        // that follows it.
        cancel.ResetEvent();
        ProgressRunResult out;
        // The test is whether the body returned a value, not which one: a returned false gives
        // IDOK with result false, no value gives IDCANCEL. A nonzero runnerCode overrides this for
        // the upgrade only.
        out.code = upgrade && runnerCode ? runnerCode : (result ? IDOK : IDCANCEL);
        out.result = result.value_or(false);
        return out;
    });

    csvPath = dir.Path() + L"\\run_CSVLogData.txt";
    manager->m_csvLog = std::make_shared<CsvFileWriterTRVT>();
    // Needs the writer created just above, because the switch key is handed to it.
    mvSetCsvSwitches(0, 0);
    // No regional list separator: ";" with ":" for the run.
    manager->m_csvLog->mvSetListSeparatorSource(
        ListSeparatorSource{HKEY_CURRENT_USER, keys.Sub(L"International"), HKEY_CURRENT_USER});
}

void RunTest::TearDown()
{
    gvSetProgressRunner(nullptr);
    gvSetRunMessageHook(nullptr);
    gvSetWifMessageHook(nullptr);
    gvSetWifRememberKey(std::wstring());
    if (manager) {
        manager->m_mainLog.reset();
        manager->m_errorsLog.reset();
        manager->m_csvLog.reset();
    }
    gvSetWizard(nullptr);
    wizard.m_manager.reset();
}

upgrade::ConvFileInfo* RunTest::mpoAddRecord(std::int32_t id, const std::wstring& name, int versions)
{
    return gpoAddTestRecord(*manager, id, name, versions);
}

BatchEntry RunTest::moEntry(std::int32_t id, std::int16_t version) { return goTestEntry(id, version); }

void RunTest::mvSetCsvSwitches(DWORD text, DWORD database)
{
    keys.SetDword(L"Traviso", L"CsvTxtFileSave", text);
    keys.SetDword(L"Traviso", L"CsvDatabaseSave", database);
    manager->m_csvLog->mvSetSwitchKey(CsvLogSwitchKey{HKEY_CURRENT_USER, keys.Sub(L"Traviso")});
}

void RunTest::mvInitCsv(DWORD text, DWORD database)
{
    mvSetCsvSwitches(text, database);
    manager->m_csvLog->mvInit(csvPath, 12, L';', true);
}

void RunTest::mvOpenMainLog()
{
    manager->m_mainLog = std::make_unique<LogFile>(dir.Path() + L"\\main.log", &mirror, false);
    ASSERT_TRUE(manager->m_mainLog->mbOpen());
}

std::wstring RunTest::msReadNarrow(const std::wstring& path)
{
    std::string bytes = gsReadFileBytes(path);
    std::wstring text;
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended: 0xE4 becomes
    // 0x00E4, not 0xFFE4.
    for (char c : bytes)
        text += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return text;
}

std::wstring RunTest::msReadUtf16(const std::wstring& path)
{
    std::string bytes = gsReadFileBytes(path);
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xFE)
        return std::wstring();
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
}

int RunTest::miOccurrences(const std::wstring& text, const std::wstring& part)
{
    int n = 0;
    // Counts without overlap, so "aa" occurs twice in "aaaa". The part must not be empty, as its
    // length is the step forward.
    for (std::size_t p = text.find(part); p != std::wstring::npos; p = text.find(part, p + part.size()))
        ++n;
    return n;
}

std::size_t RunTest::muAt(const std::wstring& text, const std::wstring& part)
{
    const std::size_t at = text.find(part);
    // A miss is recorded but does not stop the test; the caller gets npos.
    EXPECT_NE(at, std::wstring::npos) << "missing: " << std::string(part.begin(), part.end());
    return at;
}
