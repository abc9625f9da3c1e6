#include "CadTestSupport.h"
#include <filesystem>
#include <UniqueHandle.h>

CadTestFolder::CadTestFolder(const std::wstring& name)
{
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    m_path = std::wstring(temp) + L"cadtest-" + name + L"-" + std::to_wstring(::GetCurrentProcessId());
    std::error_code ec;
    // Clears what an earlier program with the same process id may have left; the error code keeps
    // a missing folder from throwing.
    std::filesystem::remove_all(m_path, ec);
    std::filesystem::create_directories(m_path);
    Control({});
    gvSetCadControlPath(File(L"control.txt"));
}

CadTestFolder::~CadTestFolder()
{
    gvSetCadControlPath(L"");
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

void CadTestFolder::Control(const std::vector<std::wstring>& lines) const
{
    // The journal line is added on every rewrite, so a test cannot lose its journal by changing
    // the control file.
    std::vector<std::wstring> all{L"journal=" + Journal()};
    all.insert(all.end(), lines.begin(), lines.end());
    gbWriteCadControl(File(L"control.txt"), all);
}

std::vector<CadJournalEntry> CadTestFolder::Calls(const std::wstring& call, DWORD pid) const
{
    std::vector<CadJournalEntry> r;
    for (auto& e : Entries())
        if (e.msCall == call && (pid == 0 || e.miPid == pid)) r.push_back(e);
    return r;
}

bool CadTestFolder::WaitFor(const std::wstring& call, DWORD ms, DWORD pid) const
{
    DWORD start = ::GetTickCount();
    for (;;) {
        if (!Calls(call, pid).empty()) return true;
        // Unsigned subtraction stays right when the tick count wraps to 0. The journal is read
        // before this check, so even a wait of 0 looks once.
        if (::GetTickCount() - start > ms) return false;
        ::Sleep(50);
    }
}

std::wstring CadTestFolder::Document(const std::wstring& name, CadDocType type, std::vector<std::wstring> history,
                                     std::vector<std::wstring> refs,
                                     std::vector<std::pair<std::wstring, std::wstring>> directives) const
{
    CadDocument doc;
    doc.meType = type;
    doc.mvHistory = std::move(history);
    doc.mvReferences = std::move(refs);
    doc.mvDirectives = std::move(directives);
    if (type == CadDocType::Drawing) {
        doc.mvSheets = {L"Sheet1", L"Sheet2"};
        doc.msActiveSheet = L"Sheet1";
    } else {
        doc.mvConfigurations = {{L"Default"}, {L"Long"}};
        doc.msActiveConfiguration = L"Default";
    }
    std::wstring path = File(name);
    gbWriteCadDocument(path, doc);
    return path;
}

bool gbProcessAlive(DWORD pid, ULONGLONG created)
{
    UniqueHandle h = goOpenProcess(pid, created, SYNCHRONIZE);
    return h && ::WaitForSingleObject(h.Get(), 0) == WAIT_TIMEOUT;
}

bool gbWaitProcessGone(DWORD pid, DWORD ms, ULONGLONG created)
{
    UniqueHandle h = goOpenProcess(pid, created, SYNCHRONIZE);
    // A process that cannot be opened under this id and creation time counts as gone.
    return !h || ::WaitForSingleObject(h.Get(), ms) == WAIT_OBJECT_0;
}

std::wstring gsCadStandInFolder()
{
    wchar_t exe[MAX_PATH];
    ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::filesystem::path p(exe);  // <build>\tests\cad\x.exe
    return (p.parent_path().parent_path().parent_path() / L"standins" / L"cad").wstring();
}

#include <fstream>
#include <sstream>
#include <StrConv.h>

std::wstring gsReadTextFile(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return gsWiden(all.str());
}
