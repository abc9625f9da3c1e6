#pragma once
// What the batching needs from outside the records: the debug log, the vault's
// where-used query, the search file type, the free space of the vault's drive,
// the tool's registry switches and message boxes. The manager's own host
// (BatchingMembers.cpp) goes to the real pieces; tests pass fakes, so the
// algorithms run without a vault, a registry or windows.
#include <windows.h>
#include <cstdint>
#include <string>

class BatchingHost {
public:
    virtual ~BatchingHost() = default;

    // One debug-log text; with stamp, "\tTimeStamp:\t<time>\n" follows it.
    virtual void mvDebug(const std::wstring& text, bool stamp) = 0;
    // False when debug texts would go nowhere, so long listings need not be
    // formed.
    virtual bool mbDebugWanted() { return true; }
    // Ends the debug log's buffered mode: the buffer is written out, then
    // "\nLog End" (stamped). Nothing when not buffering.
    virtual void mvEndDebugBuffer() = 0;
    // Appends the where-used pairs of one document to the manager's list
    // (the caller empties the list first).
    virtual void mvQueryWhereUsed(std::int32_t documentId) = 0;
    // The search's file-type pattern: "", "%.vtnprt", "%.vtnasm" or "%.vtndrw".
    virtual std::wstring msGetSearchFileType() = 0;
    // Free bytes of the vault's drive; false after the failure was shown.
    virtual bool mbReadFreeDiskSpace(std::uint64_t& freeBytes) = 0;
    // REG_DWORD of the tool's machine key; false when missing.
    virtual bool mbGetToolDWORD(const wchar_t* valueName, std::uint32_t& value) = 0;
    // A message box owned by the active window; returns the button pressed.
    virtual int miMessageBox(const std::wstring& text, UINT type) = 0;
};
