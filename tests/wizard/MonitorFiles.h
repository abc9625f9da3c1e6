#pragma once
// Work instruction files as the monitor reads them: the comment and the
// [Progress] keys a station leaves, and the hidden lock file of a station.
#include <windows.h>
#include <string>
#include "TestFiles.h"

struct MonitorFile {
    std::wstring name;
    int exitCode = 0;
    int lastBatch = 0, lastFile = 0, batches = 0, files = 0;
    std::string comment = "Upgrade to 2026";
};

inline bool gbWriteMonitorFile(const std::wstring& folder, const MonitorFile& f)
{
    const std::string text = "\r\n[General]\r\nComment=" + f.comment + "\r\n\r\n[Progress]\r\nBatch Number=" +
                             std::to_string(f.batches) + "\r\nFile Number=" + std::to_string(f.files) +
                             "\r\nLast file=" + std::to_string(f.lastFile) + "\r\nLast batch=" +
                             std::to_string(f.lastBatch) + "\r\nLast workstation=LASTPC\r\nExit code=" +
                             std::to_string(f.exitCode) + "\r\n";
    return gbWriteFileBytes(folder + L"\\" + f.name, text);
}

// The lock file of a station's computer (its name and the terminating zero).
inline bool gbWriteMonitorLock(const std::wstring& folder, const std::wstring& file, const std::wstring& owner)
{
    const std::string bytes(reinterpret_cast<const char*>(owner.c_str()), (owner.size() + 1) * sizeof(wchar_t));
    const std::wstring lock = folder + L"\\~&" + file;
    return gbWriteFileBytes(lock, bytes) && ::SetFileAttributesW(lock.c_str(), FILE_ATTRIBUTE_HIDDEN);
}
