/*
 * Puts one shared procedure in front of a window's own and finds the object for each message in a
 * table keyed by window handle. Subclass records the object and the previous procedure; Proc looks
 * both up, offers the message to OnMessage and passes on what was not handled. An entry lasts
 * until Unsubclass can take Proc out or the window is destroyed. g_tableLock guards the table and
 * is not held while OnMessage runs.
 */
#include "Subclass.h"
#include <mutex>
#include <unordered_map>
#include <utility>

// The window procedure is replaced and the object found in an in-process
// table: a window property (what the common controls' subclassing keeps its
// chain in) is a round trip to the window server on every message under Wine.
namespace {

struct Hooked {
    CSubclassedWindow* object = nullptr;  // null once unsubclassed under a later subclass
    // The procedure Proc replaced; null in the empty result that Find gives for an unknown window.
    WNDPROC original = nullptr;
};

std::mutex g_tableLock;
std::unordered_map<HWND, Hooked>& Table()
{
    static std::unordered_map<HWND, Hooked> table;
    return table;
}

// Returns a copy, which stays usable after the lock is released even if a handler removes the
// entry.
Hooked Find(HWND wnd)
{
    std::lock_guard<std::mutex> guard(g_tableLock);
    auto it = Table().find(wnd);
    return it == Table().end() ? Hooked{} : it->second;
}

}  // namespace

bool CSubclassedWindow::Subclass(HWND wnd) noexcept
{
    // Done before locking, because Unsubclass takes the same mutex, which is not recursive.
    Unsubclass();
    if (!wnd || !::IsWindow(wnd))
        return false;
    std::lock_guard<std::mutex> guard(g_tableLock);
    // An existing entry means Proc is already in the window's chain, so just the object is
    // swapped. Installing Proc again above a later subclass would make the chain loop.
    auto [it, added] = Table().try_emplace(wnd);
    if (added) {
        const auto original = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CSubclassedWindow::Proc)));
        if (!original) {
            // An entry left without an original would make the next attempt skip the installation.
            Table().erase(it);
            return false;
        }
        it->second.original = original;
    } else if (it->second.object) {
        it->second.object->m_hWnd = nullptr;  // one object per window: the latest
    }
    it->second.object = this;
    m_hWnd = wnd;
    return true;
}

void CSubclassedWindow::Unsubclass() noexcept
{
    if (!m_hWnd)
        return;
    std::lock_guard<std::mutex> guard(g_tableLock);
    auto it = Table().find(m_hWnd);
    if (it != Table().end() && it->second.object == this) {
        // Under a later subclass the procedure stays in the chain and passes
        // every message on.
        if (reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC)) == &CSubclassedWindow::Proc) {
            ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->second.original));
            Table().erase(it);
        } else {
            it->second.object = nullptr;
        }
    }
    m_hWnd = nullptr;
}

void CSubclassedWindow::Rethrow()
{
    if (m_failure)
        std::rethrow_exception(std::exchange(m_failure, nullptr));
}

LRESULT CSubclassedWindow::DefProc(UINT msg, WPARAM wParam, LPARAM lParam) const noexcept
{
    const Hooked hooked = Find(m_hWnd);
    return hooked.original ? ::CallWindowProcW(hooked.original, m_hWnd, msg, wParam, lParam)
                           : ::DefWindowProcW(m_hWnd, msg, wParam, lParam);
}

LRESULT CALLBACK CSubclassedWindow::Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    const Hooked hooked = Find(wnd);
    if (!hooked.original)
        return ::DefWindowProcW(wnd, msg, wParam, lParam);
    // The entry goes before the window does, since Windows may reuse the handle value. The object
    // loses its handle and does not see this message; the local copy still supplies the original
    // procedure.
    if (msg == WM_NCDESTROY) {
        {
            std::lock_guard<std::mutex> guard(g_tableLock);
            auto it = Table().find(wnd);
            if (it != Table().end()) {
                if (it->second.object)
                    it->second.object->m_hWnd = nullptr;
                Table().erase(it);
            }
        }
        if (reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(wnd, GWLP_WNDPROC)) == &CSubclassedWindow::Proc)
            ::SetWindowLongPtrW(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hooked.original));
        return ::CallWindowProcW(hooked.original, wnd, msg, wParam, lParam);
    }
    // After OnMessage returns, the object is not touched again, so a handler may unsubclass it.
    // One that throws must leave it alive for OnFailure.
    if (CSubclassedWindow* self = hooked.object) {
        try {
            LRESULT result = 0;
            if (self->OnMessage(msg, wParam, lParam, result))
                return result;
        } catch (...) {
            self->OnFailure(std::current_exception());
        }
    }
    return ::CallWindowProcW(hooked.original, wnd, msg, wParam, lParam);
}

bool gbReflectToControl(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (msg != WM_DRAWITEM)
        return false;
    auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    if (!item || item->CtlType == ODT_MENU || !item->hwndItem)
        return false;
    // An answer of 0 counts as not handled, so a control that drew the item must return non-zero.
    result = ::SendMessageW(item->hwndItem, OCM_BASE + msg, wParam, lParam);
    return result != 0;
}
