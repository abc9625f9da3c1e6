#pragma once
// The debug log of the analysis and batching stages, part of the upgrade
// manager. It exists only while the machine-wide value "UseLogDebug" is not 0
// (read again for every line); each line is an open-append-close. No lock.
#include <string>

class DebugLog {
public:
    // Creates the file <folder>\<name>.log empty and keeps the path and the
    // two flags; nothing changes while the debug log is switched off.
    void mvOpen(const std::wstring& folder, const std::wstring& name, bool batchOpeningPending, bool buffered);
    // Writes one text; with stamp, "\tTimeStamp:\t<time>\n" is appended.
    void mvWrite(const std::wstring& text, bool stamp);
    // The current local time, "%Y-%m-%d %X".
    static std::wstring msGetTimeText();

    bool m_batchOpeningPending = true;  // the next line is preceded by the batch marker
    std::wstring m_path;
    std::wstring m_buffer;              // lines collected in buffered mode
    bool m_buffered = false;
};
