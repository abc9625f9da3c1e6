/*
 * Holds the process-wide wizard pointer in an atomic; the pointed-to object is not owned.
 */
#include "state/WizardState.h"
#include <atomic>

namespace {
std::atomic<UpgradeWizardState*> g_wizard{nullptr};
}

UpgradeWizardState* gpoGetWizard() noexcept
{
    return g_wizard.load();
}

void gvSetWizard(UpgradeWizardState* wizard) noexcept
{
    g_wizard.store(wizard);
}
