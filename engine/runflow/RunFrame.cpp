/*
 * Keeps the owner window for the run's message boxes, supplies their caption and writes a caught
 * exception to a log.
 */
#include "runflow/RunFrame.h"
#include "ComError.h"
#include "Lexara.h"
#include "util/LogFile.h"

namespace {

HWND g_runOwner = nullptr;

}  // namespace

HWND ghGetRunOwner() noexcept
{
    return g_runOwner;
}

void gvSetRunOwner(HWND page) noexcept
{
    // GA_ROOT climbs the parent chain to the top-level window; if that yields null, the page
    // itself becomes the owner.
    HWND root = page ? ::GetAncestor(page, GA_ROOT) : nullptr;
    g_runOwner = root ? root : page;
}

std::wstring gsRunCaption()
{
    return TSS_internal(225, L"TS", nullptr, L"Traviso Tool");
}

void gvLogRunFailure(LogFile* log, const std::exception& e, const wchar_t* otherFormat, bool mirrored)
{
    if (!log)
        return;
    if (const auto* com = dynamic_cast<const ComError*>(&e))
        log->mvWriteLine(mirrored, L"%s", com->Message().c_str());
    else
        log->mvWriteLine(mirrored, otherFormat, e.what());
}
