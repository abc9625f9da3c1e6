#pragma once
// The stand-in's application object: IVortApp with its class information and
// the connection point of its default source interface.
#include <ocidl.h>
#include <VortappLib.h>

// A new application object for the class clsid (one reference for the caller).
IVortApp* gpoNewAppObject(REFCLSID clsid);
// The connection point of an application object made by gpoNewAppObject (one
// reference for the caller), without the journal and directives of
// FindConnectionPoint.
IConnectionPoint* gpoAppConnectionPoint(IVortApp* app);
