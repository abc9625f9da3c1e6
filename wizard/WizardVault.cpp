/*
 * Offers the vaults as list items and connects the wizard to the one picked. The item's image does
 * double duty: it is the vault icon and the mark by which Next tells a real vault from the
 * placeholder text. Nothing in the wizard changes until the version check and the login have both
 * succeeded. After that, what depends on the vault is renewed only when its name differs from the
 * one used before.
 */
#include "WizardVault.h"
#include "Bstr.h"
#include "ComErrorText.h"
#include "ComPtr.h"
#include "DPIHelper.h"
#include "IconLibrary.h"
#include "KorvidVault.h"
#include "UpgradeWizard.h"
#include "WizardResource.h"
#include "WizardText.h"
#include "ui/Controls.h"
#include "vault/VaultHelper.h"

namespace {

// Index in m_images, and the value OnWizardNext requires of a selected item.
constexpr int kVaultImage = 0;

}  // namespace

CWizardVault::CWizardVault() : CWizardPage(IDD_WIZARD_VAULT, IDS_TITLE_VAULT) {}

CWizardVault::~CWizardVault()
{
    // Null when the dialog was never created, as the page object can exist without its window.
    if (m_images)
        ::ImageList_Destroy(m_images);
}

BOOL CWizardVault::OnInitDialog()
{
    mvInitPage();
    CListView list(GetDlgItem(IDC_VAULT_LIST).GetHwnd());
    RECT client = {};
    ::GetClientRect(list.GetHwnd(), &client);
    // Leaves an edge's width free on both sides: a client width of 300 and an edge of 2 give a
    // column of 296.
    list.InsertColumn(0, L"", client.right - 2 * ::GetSystemMetrics(SM_CXEDGE));

    const SIZE fallback = {::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON)};
    const SIZE size = CDPIHelper::get()->getDesiredBitmapImageSize(e_korvidSmallSystemIcon, fallback);
    m_images = ::ImageList_Create(size.cx, size.cy, ILC_COLOR32 | ILC_MASK, 1, 0);
    // The image list copies the icon, so the handle is destroyed at once. If loading fails the
    // items still carry index 0 and can be chosen, only without a picture.
    if (HICON icon = ghLoadVaultIconByName(L"PNG_KORVID", e_korvidSmallSystemIcon)) {
        ::ImageList_AddIcon(m_images, icon);
        ::DestroyIcon(icon);
    }
    list.SetImageList(m_images, LVSIL_NORMAL);
    list.SetImageList(m_images, LVSIL_SMALL);
    mvFillVaultList();
    return TRUE;
}

void CWizardVault::mvFillVaultList()
{
    CListView list(GetDlgItem(IDC_VAULT_LIST).GetHwnd());
    ComPtr<IKvdVault> vault;
    try {
        vault = VaultHelper::mpoCreateVault();
    } catch (const ComError& e) {
        giWizardMessageBox(m_hWnd, gsWizardText(IDS_VAULT_INTERFACE_FAILED) + gsComErrorMessage(e.GetErrorCode()),
                           MB_OK | MB_ICONERROR);
        return;
    }
    try {
        SafeArray views;
        gvThrowIfFailed(vault->GetVaultViews(views.Put()), L"GetVaultViews()");
        // A null array means that there are no views; the placeholder below then tells the user.
        if (views.Get()) {
            SafeArrayData<KvdVaultView> data(views.Get());
            for (LONG i = 0, n = views.Count(); i < n; ++i)
                list.InsertItem(list.GetItemCount(), Bstr(data.Data()[i].bsVaultName).Str(), kVaultImage);
        }
        // Preselects the first vault, so Next works without a click.
        if (list.GetItemCount() > 0)
            list.SelectItem(0);
    } catch (const ComError& e) {
        giWizardMessageBox(m_hWnd, gsWizardText(IDS_VAULT_VIEWS_FAILED) + gsComErrorDescription(e.GetErrorCode()),
                           MB_OK | MB_ICONERROR);
    }
    if (list.GetItemCount() == 0)
        list.InsertItem(0, gsWizardText(IDS_NO_VAULTS));
}

LRESULT CWizardVault::OnWizardNext()
{
    CListView list(GetDlgItem(IDC_VAULT_LIST).GetHwnd());
    const int selected = list.GetSelectedIndex();
    // The placeholder item has no image.
    if (selected < 0 || list.GetItemImage(selected) != kVaultImage) {
        giWizardMessageBox(m_hWnd, gsWizardText(IDS_SELECT_VAULT_FIRST), MB_OK);
        return -1;
    }
    const std::wstring name = list.GetItemText(selected, 0);
    VaultHelper helper;
    // The login is tried only when the version check passes.
    if (!helper.mbCheckVaultVersion() || !helper.mbLoginToVault(m_hWnd, name))
        return -1;

    CUpgradeWizard& wizard = Wizard();
    // Taken even when the name is unchanged, so the wizard uses the connection of the latest
    // login.
    wizard.m_vault = ComRef<IKvdVault>(helper.mpoGetVault().Get());
    // Must be compared before the next line overwrites the old name.
    const bool changed = name != wizard.m_vaultName;
    wizard.m_vaultName = name;
    if (changed) {
        if (wizard.m_manager)
            wizard.m_manager->mvReopenDatabase();
        wizard.mvReadUserName();
        wizard.mvRefreshUsers();
    }
    // Independent of a vault change: a later Next tries again as long as no build has been
    // detected.
    if (!wizard.m_cadBuildDetected && wizard.m_manager)
        wizard.m_manager->mvDetectCadBuild();
    return 0;
}
