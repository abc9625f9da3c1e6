#pragma once
// Keeps one stub of every interface the stand-in serves for the life of its
// process.
//
// Under Wine, when the last stub of an interface goes (a client released the
// last object that served it), the interface is withdrawn from the process's
// RPC server, and that waits for the interface's calls to end. A call that has
// just answered its client may still count as running then, and its end can
// be missed: the wait never ends, and with it the thread that serves every call
// of the application (seen after an Unadvise and the release of the connection
// point that follows it at once). Objects that no client ever reaches, marshalled
// table-strong, keep every interface served until the process ends.
#include <windows.h>
#include <unknwn.h>

// On the thread that serves the calls, after CoInitializeEx and before the
// class is registered. The pinned objects do not count towards the server's
// lifetime.
void gvPinServedInterfaces(IClassFactory* factory, REFCLSID appClass);
