#pragma once
// The turn of one station's overwrite step among the stations of a divided
// upgrade: a hidden lock file beside the work instruction files, held open
// without sharing and deleted when its handle closes. One station at a time
// holds it, and a station whose process ends gives it up with its handles.
#include <windows.h>
#include <string>
#include "UniqueHandle.h"

class OverwriteTurn {
public:
    enum class Take { Taken, Busy, Failed };

    // The turn of the stations whose work instruction files lie in folder.
    explicit OverwriteTurn(std::wstring folder);
    // Taken (also when held already), Busy while another station holds it,
    // Failed when the folder does not take the lock file (error in dwError).
    Take meTryTake();
    void mvRelease() noexcept { m_file.Reset(); }
    bool mbIsHeld() const noexcept { return static_cast<bool>(m_file); }
    DWORD mdwGetError() const noexcept { return m_error; }
    const std::wstring& msGetPath() const noexcept { return m_path; }

private:
    std::wstring m_path;
    UniqueHandle m_file;
    DWORD m_error = 0;
};
