#include "WizardLaterPages.h"
#include "UpgradeWizard.h"
#include "WizardText.h"
