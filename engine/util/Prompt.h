#pragma once
// The engine's one prompt: a message box with the caller's owner, text,
// caption and type, or the hook a test puts in its place. The message box
// seams of the engine's parts (analysis, batching, work instruction files,
// check-in, vault helper, run) keep their own test hooks in a CHookSlot and
// fall back to this prompt.
#include <windows.h>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

using PromptHook = std::function<int(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type)>;

// The button pressed (IDOK, IDYES, ...): the hook's answer when one is set,
// else the real message box's.
int giPrompt(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);
// A null hook restores the real message box.
void gvSetPromptHook(PromptHook hook);

// A test hook that any thread may set and read: a call copies it out under the
// lock and runs it outside.
template <typename Fn>
class CHookSlot {
public:
    void mvSet(Fn fn)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_fn = std::move(fn);
    }
    Fn moGet() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_fn;
    }

private:
    mutable std::mutex m_lock;
    Fn m_fn;
};
