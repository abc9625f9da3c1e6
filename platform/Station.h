#pragma once
// The computer this process is. A station is the computer it runs on. On one
// test machine several stations run side by side in one Wine session (so that
// pipes and the monitor reach them), each as a computer of its own: a process
// whose environment holds TRV_STATION=<computer name> plays that computer
// once it has called gbEnterStation():
//   computer name     the given name (lock owner, participant, the vault's
//                     checked-out-by computer);
//   user registry     HKEY_CURRENT_USER is the key
//                     HKCU\Software\TravisoStations\<name>, made on the
//                     station's first start as a copy of the user's Software
//                     key (vault views, settings, the remembered run);
//   temporary folder  <the user's temporary folder>\TravisoStation-<name>;
//   pipes             a pipe "\\<name>\pipe\..." is opened in this session
//                     ("\\.\pipe\..."), since the session has no network
//                     between its stations (gsGetPipeHost).
//   processes         each process of the station carries a mark of its own,
//                     so that a process count or clean-up of one station
//                     (its CAD processes) leaves the others' alone.
// The programs it starts (the CAD application, the check-in server) inherit
// the variable and play the same computer. Without it nothing changes.
#include <windows.h>
#include <string>

extern const wchar_t* const gszStationVariable;  // "TRV_STATION"

// The station this process plays; empty when none (or the name is not a
// computer name).
std::wstring gsGetStationName();
// The station's name, else this computer's own; empty when it cannot be read.
std::wstring gsGetComputerName();
// Letters, digits, hyphens and underscores, 1 to 15 of them.
bool gbIsComputerName(const std::wstring& name);

// Makes this process the station of TRV_STATION (its registry and temporary
// folder, and the mark by which this session knows the station while the
// process runs); true also when no station is named. False, with the failing
// call's error as the last error, when the variable holds no computer name or
// the station's temporary folder or registry cannot be made.
bool gbEnterStation();

// Marks this process as one of the station of TRV_STATION (gbEnterStation
// does it too); nothing when no station is named.
void gvMarkStationProcess();
// Marks a process this one started (suspended, so before any of its code
// runs) as one of this process's station: until its own mark, a new process
// would look like one of the machine's to the others. Nothing when this
// process plays no station.
void gvMarkStationChild(HANDLE process);
// Whether the process runs on the computer this process plays: one marked as
// a process of the same station, or, when this process plays none, one that
// plays no station.
bool gbIsProcessOfThisComputer(DWORD processId);

// The host under which a pipe of that computer is opened: "." for this
// computer (its own name or the station it plays) and for a station that a
// running process of this session plays; otherwise the name as given.
std::wstring gsGetPipeHost(const std::wstring& computer);

// The temporary folder a station gets: within the caller's temporary folder,
// or that folder itself when the caller already plays the station.
std::wstring gsGetStationTempFolder(const std::wstring& name);
// The key below the user's HKEY_CURRENT_USER that is the station's own.
std::wstring gsGetStationRegistryKey(const std::wstring& name);
// Removes a station's registry key (tests and scripts, when it is done).
void gvRemoveStationRegistry(const std::wstring& name);
