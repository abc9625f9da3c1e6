/*
 * Turns a worker's progress calls into posts to the dialog and does nothing without one.
 * mvStartStep opens a step and resets what the position filter remembers; mvSetPosition then drops
 * posts that would not move the task bar. ProgressWorkerScope brackets the worker's whole body.
 */
#include "ProgressReporter.h"
#include <algorithm>
#include <objbase.h>
#include <oleauto.h>
#include "Lexara.h"
#include "ProgressDlg.h"
#include "ProgressDlgMessage.h"
#include "ui/Event.h"

bool ProgressReporter::mbIsCancelled()
{
    if (!m_cancelled && m_cancelEvent && m_cancelEvent->IsSet())
        m_cancelled = true;
    return m_cancelled;
}

void ProgressReporter::mvSetTotal(UINT total)
{
    if (m_dialog)
        m_dialog->mbPostFromWorker(SetTotal, total, 0, nullptr);
}

void ProgressReporter::mvStartStep(UINT overallIndex, const std::wstring& taskText, const std::wstring& overallText,
                                   UINT stepCount)
{
    mvPostText(SetTaskText, taskText);
    mvPostText(SetOverallText, overallText);
    m_stepCount = stepCount;
    // Makes the first position of every step go out, whatever the last step ended on.
    m_positionPosted = false;
    ++m_step;
    if (m_dialog)
        m_dialog->mbPostFromWorker(StartStep, stepCount, overallIndex, nullptr);
}

void ProgressReporter::mvStartStepDefault(UINT overallIndex, const std::wstring& taskText, UINT stepCount)
{
    mvStartStep(overallIndex, taskText, L"Overall progress:", stepCount);
}

void ProgressReporter::mvSetPosition(UINT position, const std::wstring& text)
{
    if (!m_dialog)
        return;
    // Compared with the last position posted, not the last one reported, so small moves add up.
    // With 5000 steps and 0 posted, 1 to 4 are dropped and 5 is posted (1 per mille).
    if (text.empty() && m_positionPosted && !mbMovesTaskBar(m_lastPosition, position, m_stepCount))
        return;
    m_lastPosition = position;
    m_positionPosted = true;
    m_dialog->mbPostPosition(m_step, position);
    if (!text.empty())
        mvPostText(SetOverallText, text);
}

bool ProgressReporter::mbMovesTaskBar(UINT last, UINT next, UINT stepCount) noexcept
{
    if (stepCount == 0)
        return false;
    auto perMille = [stepCount](UINT position) {
        // 64-bit, because 5,000,000 * 1000 would overflow a UINT; a position beyond the count
        // stays at 1000.
        return std::min<unsigned long long>(1000, position * 1000ull / stepCount);
    };
    return perMille(last) != perMille(next);
}

void ProgressReporter::mvFinish(bool result)
{
    if (m_dialog)
        m_dialog->mbPostFromWorker(Finish, result ? 1 : 0, 0, nullptr);
}

HWND ProgressReporter::mhGetDialogWindow() const
{
    return m_dialog ? m_dialog->mhGetPostTarget() : nullptr;
}

void ProgressReporter::mvPostText(UINT message, const std::wstring& text)
{
    if (m_dialog)
        m_dialog->mbPostFromWorker(message, 0, 0, &text);
}

ProgressWorkerScope::ProgressWorkerScope() : m_hrCom(::CoInitialize(nullptr))
{
    gvPushDefaultFile(L"Traviso");
}

ProgressWorkerScope::~ProgressWorkerScope()
{
    gvPopDefaultFile();
    // S_FALSE (COM already initialised) succeeds too and needs its own CoUninitialize; a failed
    // call must not be balanced.
    if (SUCCEEDED(m_hrCom))
        ::CoUninitialize();
}
