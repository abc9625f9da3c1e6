#include "Station.h"
#include <windows.h>
#include <algorithm>
#include <vector>
#include "UniqueHandle.h"

const wchar_t* const gszStationVariable = L"TRV_STATION";

namespace {

const wchar_t kStationsKey[] = L"Software\\TravisoStations";

// Held open by every process that plays the station, so that the session
// knows which stations run in it.
std::wstring StationMarkName(std::wstring name)
{
    // Computer names do not tell case apart; object names may.
    ::CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
    return L"Local\\TravisoStation-" + name;
}

// Held by every process that plays a station: one that it plays one, one
// that names the station.
std::wstring ProcessMarkName(DWORD processId, std::wstring station)
{
    std::wstring name = L"Local\\TravisoStationProcess-" + std::to_wstring(processId);
    if (station.empty())
        return name;
    ::CharUpperBuffW(station.data(), static_cast<DWORD>(station.size()));
    return name + L"-" + station;
}

bool MarkExists(const std::wstring& name)
{
    UniqueHandle mark(::OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
    return static_cast<bool>(mark);
}

bool SameName(const std::wstring& a, const std::wstring& b)
{
    return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::wstring UserTempFolder()
{
    wchar_t buf[MAX_PATH + 1] = {};
    DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
    std::wstring folder(buf, n <= MAX_PATH ? n : 0);
    while (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    return folder;
}

// What a key holds at one moment: its subkeys' names and its values.
struct KeyListing {
    std::vector<std::wstring> subkeys;
    struct Value {
        std::wstring name;
        DWORD type = 0;
        std::vector<BYTE> data;
    };
    std::vector<Value> values;
};

bool SameTime(const FILETIME& a, const FILETIME& b)
{
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// Lists a key that other programs of the user may change meanwhile. Listing
// by index skips an entry when one before it goes away, so a listing counts
// only when the key's last write time (which every change of its values and
// subkeys sets) is the same before and after it.
LONG ListKey(HKEY key, KeyListing& listing)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        FILETIME before = {}, after = {};
        DWORD subkeys = 0, longestSubkey = 0, values = 0, longestName = 0, longestData = 0;
        LONG err = ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &longestSubkey, nullptr, &values,
                                      &longestName, &longestData, nullptr, &before);
        if (err != ERROR_SUCCESS)
            return err;
        listing = {};
        std::vector<wchar_t> name(std::max(longestSubkey, longestName) + 2);
        for (DWORD i = 0; err == ERROR_SUCCESS; ++i) {
            DWORD length = static_cast<DWORD>(name.size());
            err = ::RegEnumKeyExW(key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
            if (err == ERROR_SUCCESS)
                listing.subkeys.emplace_back(name.data(), length);
        }
        if (err == ERROR_NO_MORE_ITEMS)
            err = ERROR_SUCCESS;
        for (DWORD i = 0; err == ERROR_SUCCESS; ++i) {
            KeyListing::Value value;
            value.data.resize(longestData + 2);
            DWORD length = static_cast<DWORD>(name.size()), size = static_cast<DWORD>(value.data.size());
            err = ::RegEnumValueW(key, i, name.data(), &length, nullptr, &value.type, value.data.data(), &size);
            if (err == ERROR_SUCCESS) {
                value.name.assign(name.data(), length);
                value.data.resize(size);
                listing.values.push_back(std::move(value));
            }
        }
        if (err == ERROR_NO_MORE_ITEMS)
            err = ERROR_SUCCESS;
        // A longer name or value than the key held when it was measured: measured again.
        if (err != ERROR_SUCCESS && err != ERROR_MORE_DATA)
            return err;
        if (err == ERROR_SUCCESS &&
            ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, &after) == ERROR_SUCCESS &&
            SameTime(before, after))
            return ERROR_SUCCESS;
    }
    return ERROR_MORE_DATA;
}

// Copies the key with everything below it. A subkey that other programs of the
// user remove while it is copied is left out, as it would be had the copy run
// a moment later; every key that stays while the copy runs is copied whole.
LONG CopyKey(HKEY from, HKEY to)
{
    KeyListing listing;
    LONG err = ListKey(from, listing);
    if (err != ERROR_SUCCESS)
        return err;
    for (const KeyListing::Value& v : listing.values) {
        err = ::RegSetValueExW(to, v.name.c_str(), 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
        if (err != ERROR_SUCCESS)
            return err;
    }
    for (const std::wstring& name : listing.subkeys) {
        UniqueHKey source, target;
        err = ::RegOpenKeyExW(from, name.c_str(), 0, KEY_READ, source.Put());
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_KEY_DELETED)
            continue;
        if (err == ERROR_SUCCESS)
            err = ::RegCreateKeyExW(to, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, target.Put(), nullptr);
        if (err == ERROR_SUCCESS)
            err = CopyKey(source.Get(), target.Get());
        // Removed while its own subkeys were copied.
        if (err == ERROR_KEY_DELETED || err == ERROR_FILE_NOT_FOUND)
            err = ERROR_SUCCESS;
        if (err != ERROR_SUCCESS)
            return err;
    }
    return ERROR_SUCCESS;
}

// Copies every key below the user's Software key but the stations' own; the
// error of the call that failed.
LONG CopyUserSoftware(HKEY station)
{
    UniqueHKey source, target;
    KeyListing top;
    LONG err = ::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, source.Put());
    if (err == ERROR_SUCCESS)
        err = ::RegCreateKeyExW(station, L"Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, target.Put(), nullptr);
    if (err == ERROR_SUCCESS)
        err = ListKey(source.Get(), top);
    if (err != ERROR_SUCCESS)
        return err;
    for (const std::wstring& name : top.subkeys) {
        if (SameName(name, L"TravisoStations"))
            continue;
        UniqueHKey from, to;
        LONG err = ::RegOpenKeyExW(source.Get(), name.c_str(), 0, KEY_READ, from.Put());
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_KEY_DELETED)
            continue;
        if (err == ERROR_SUCCESS)
            err = ::RegCreateKeyExW(target.Get(), name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, to.Put(),
                                    nullptr);
        if (err == ERROR_SUCCESS)
            err = CopyKey(from.Get(), to.Get());
        if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND && err != ERROR_KEY_DELETED)
            return err;
    }
    return ERROR_SUCCESS;
}

// The station's user key, made as a copy of the user's on its first start;
// empty with the last error set when it cannot be had.
UniqueHKey OpenStationKey(const std::wstring& name)
{
    // One process of a station makes the copy; the others wait for it.
    UniqueHandle making(::CreateMutexW(nullptr, FALSE, (L"TravisoStationRegistry-" + name).c_str()));
    DWORD wait = making ? ::WaitForSingleObject(making.Get(), 30000) : WAIT_FAILED;
    const bool held = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    UniqueHKey key;
    DWORD disposition = 0;
    const std::wstring path = gsGetStationRegistryKey(name);
    LONG err = ::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Put(),
                                 &disposition);
    if (err == ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY)
        err = CopyUserSoftware(key.Get());
    if (err != ERROR_SUCCESS && key) {
        key.Reset();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    }
    if (held)
        ::ReleaseMutex(making.Get());
    ::SetLastError(static_cast<DWORD>(err));
    return key;
}

}  // namespace

bool gbIsComputerName(const std::wstring& name)
{
    if (name.empty() || name.size() > MAX_COMPUTERNAME_LENGTH)
        return false;
    for (wchar_t c : name) {
        if (c != L'-' && c != L'_' && !::IsCharAlphaNumericW(c))
            return false;
    }
    return true;
}

std::wstring gsGetStationName()
{
    wchar_t buf[MAX_COMPUTERNAME_LENGTH + 2] = {};
    DWORD n = ::GetEnvironmentVariableW(gszStationVariable, buf, ARRAYSIZE(buf));
    std::wstring name(buf, n < ARRAYSIZE(buf) ? n : 0);
    return gbIsComputerName(name) ? name : std::wstring();
}

std::wstring gsGetComputerName()
{
    std::wstring station = gsGetStationName();
    if (!station.empty())
        return station;
    wchar_t buf[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    return ::GetComputerNameW(buf, &size) ? std::wstring(buf, size) : std::wstring();
}

std::wstring gsGetStationTempFolder(const std::wstring& name)
{
    // Within a station's process (or its children) the temporary folder is
    // already the station's.
    const std::wstring temp = UserTempFolder();
    const std::wstring own = L"\\TravisoStation-" + name;
    if (temp.size() >= own.size() &&
        ::CompareStringOrdinal(temp.c_str() + temp.size() - own.size(), -1, own.c_str(), -1, TRUE) == CSTR_EQUAL)
        return temp;
    return temp + own;
}

bool gbEnterStation()
{
    if (::GetEnvironmentVariableW(gszStationVariable, nullptr, 0) == 0)
        return true;
    const std::wstring name = gsGetStationName();
    if (name.empty()) {
        ::SetLastError(ERROR_INVALID_COMPUTERNAME);
        return false;
    }
    // A child of the station inherits the station's temporary folder.
    const std::wstring temp = gsGetStationTempFolder(name);
    if (!::CreateDirectoryW(temp.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    ::SetEnvironmentVariableW(L"TMP", temp.c_str());
    ::SetEnvironmentVariableW(L"TEMP", temp.c_str());
    UniqueHKey key = OpenStationKey(name);
    if (!key)
        return false;
    if (const LONG err = ::RegOverridePredefKey(HKEY_CURRENT_USER, key.Get()); err != ERROR_SUCCESS) {
        ::SetLastError(static_cast<DWORD>(err));
        return false;
    }
    // The mark lives as long as the process: its handle is never closed.
    ::CreateEventW(nullptr, TRUE, FALSE, StationMarkName(name).c_str());
    gvMarkStationProcess();
    return true;
}

void gvMarkStationProcess()
{
    const std::wstring name = gsGetStationName();
    if (name.empty())
        return;
    // Like the station's mark, these live as long as the process.
    const DWORD self = ::GetCurrentProcessId();
    ::CreateEventW(nullptr, TRUE, FALSE, ProcessMarkName(self, L"").c_str());
    ::CreateEventW(nullptr, TRUE, FALSE, ProcessMarkName(self, name).c_str());
}

void gvMarkStationChild(HANDLE process)
{
    const std::wstring name = gsGetStationName();
    const DWORD child = ::GetProcessId(process);
    if (name.empty() || !child)
        return;
    // The child holds the marks (as if it had made them) for as long as it runs.
    for (const std::wstring& mark : {ProcessMarkName(child, L""), ProcessMarkName(child, name)}) {
        HANDLE made = ::CreateEventW(nullptr, TRUE, FALSE, mark.c_str());
        HANDLE held = nullptr;
        if (made)
            ::DuplicateHandle(::GetCurrentProcess(), made, process, &held, 0, FALSE,
                              DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE);
    }
}

bool gbIsProcessOfThisComputer(DWORD processId)
{
    const std::wstring own = gsGetStationName();
    return own.empty() ? !MarkExists(ProcessMarkName(processId, L"")) : MarkExists(ProcessMarkName(processId, own));
}

std::wstring gsGetPipeHost(const std::wstring& computer)
{
    if (computer == L"." || !gbIsComputerName(computer))
        return computer;
    wchar_t own[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (SameName(computer, gsGetComputerName()) || (::GetComputerNameW(own, &size) && SameName(computer, own)))
        return L".";
    UniqueHandle mark(::OpenEventW(SYNCHRONIZE, FALSE, StationMarkName(computer).c_str()));
    return mark ? L"." : computer;
}

std::wstring gsGetStationRegistryKey(const std::wstring& name)
{
    return std::wstring(kStationsKey) + L"\\" + name;
}

void gvRemoveStationRegistry(const std::wstring& name)
{
    if (gbIsComputerName(name))
        ::RegDeleteTreeW(HKEY_CURRENT_USER, gsGetStationRegistryKey(name).c_str());
}
