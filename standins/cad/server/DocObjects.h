#pragma once
// Automation objects of one open document: the document (and its drawing
// view), its configurations, its upgrade helper and its sheets. They share the
// document's state; a save writes it back to its file.
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <ComPtr.h>
#include <VortappLib.h>
#include "DispatchObject.h"

struct OpenDocState {
    std::wstring msPath;
    CadDocument moDoc;
    // The file was already in this release's format when it was opened, so the
    // bill-of-materials data can be computed (RefreshBom()).
    bool mbCurrentAtOpen = false;
    bool mbBomRefreshed = false;
    bool mbForced = false;
    bool mbPlain = false;
};
using OpenDocPtr = std::shared_ptr<OpenDocState>;

// A new document object over the state (one reference for the caller).
IVortDoc* gpoNewDocObject(const OpenDocPtr& state);

// One object of every kind that documents hand out (the document, its drawing
// view, a configuration, the upgrade helper, a sheet) over a blank drawing,
// each with the interface it serves; the references are the caller's.
std::vector<std::pair<ComPtr<IUnknown>, IID>> gvDocObjectKinds();
