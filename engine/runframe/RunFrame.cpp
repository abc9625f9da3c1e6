/*
 * Stores the window that owns the run's dialogs and supplies their caption.
 */
#include "runframe/RunFrame.h"
#include "Lexara.h"

namespace {

HWND g_runOwner = nullptr;

}  // namespace

HWND ghGetRunOwner() noexcept
{
    return g_runOwner;
}

void gvSetRunOwner(HWND page) noexcept
{
    HWND root = page ? ::GetAncestor(page, GA_ROOT) : nullptr;
    // A null page clears the owner; without a root window the page itself serves.
    g_runOwner = root ? root : page;
}

std::wstring gsRunCaption()
{
    return TSS_internal(225, L"TS", nullptr, L"Traviso Tool");
}
