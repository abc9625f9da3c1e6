/*
 * Turns file paths, caller keys and vault icon numbers into icon ids and places the pictures in
 * one image list per pixel size. A file lookup tries the record of its extension, then that of its
 * path in the view, then the same path in other views, and asks the shell last. Ids come from a
 * single counter shared by the lists, so a list that lacks earlier ids is padded with blanks
 * before an image is placed. Overlay variants are composed on first request from pictures already
 * in the lists and remembered in the icon's record. The lock is recursive because methods holding
 * it call others that take it again.
 */
#include "IconCache.h"
#include <algorithm>
#include <cwctype>
#include <unordered_set>
#include "DPIHelper.h"
#include "Icon.h"
#include "UniqueGdi.h"

namespace {

// Vault icon ids of the overlay images, by overlay kind.
constexpr IconCache::WfIconID kOverlayIcons[IconCache::kOverlayKinds] = {0, 124, 130, 314, 986};
// Vault ids from 400 to 950 are the library's PNG images.
constexpr IconCache::WfIconID kFirstPngIcon = 400;
// Both ends belong to the range. The unknown icon, 851, falls inside it, while the overlay icon
// 986 lies above it and is loaded as an ordinary icon resource.
constexpr IconCache::WfIconID kLastPngIcon = 950;
constexpr int kPngImageFlags = 0x8000;

struct StandardIcon {
    IconCache::WfIconID id;
    // The picture is loaded by this name; the id is just the key its record is kept under.
    const wchar_t* name;
};
// In load order; the second 399 replaces the first one's record.
constexpr StandardIcon kStandardIcons[] = {
    {127, L"PNG_UNKNOWN"},         {121, L"PNG_FOLDER_VAULT"},   {126, L"PNG_FOLDER_VAULT"},
    {122, L"PNG_FOLDER_GRAY"},     {123, L"PNG_OPEN_FOLDER_GRAY"}, {125, L"PNG_FOLDER_OFFLINE"},
    {120, L"PNG_OPEN_OFFLINE"},    {124, L"PNG_OVERLAY_SHARED"}, {128, L"PNG_COMPUTER"},
    {130, L"PNG_LINK"},            {131, L"PNG_WORKFLOW"},       {314, L"PNG_IGNORE_PREV_STATE_PARAM"},
    {399, L"PNG_TRVT"},            {399, L"PNG_PNG_KORVID"},
};

// Works on its own copy, one character at a time, so Report.PDF and report.pdf give the same map
// key.
std::wstring toLower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// Must hold before a kind is used to index IconData::ids: 0 to 4 pass, -1 and 5 do not.
bool validKind(int overlayKind)
{
    return overlayKind >= 0 && overlayKind < IconCache::kOverlayKinds;
}

}  // namespace

IconCache::IconCache() : IconCache(gsGetProgramIconDllPath()) {}

// Stores the path only. The library is loaded by the first request that needs a vault icon, so a
// bad path shows up there as -1.
IconCache::IconCache(std::wstring iconLibraryPath) : m_libraryPath(std::move(iconLibraryPath)) {}

// Image lists are handed out as shared pointers and can outlive the cache, so the ids of records
// that are not permanent are taken out of them here.
IconCache::~IconCache()
{
    if (m_library)
        ::FreeLibrary(m_library);
    std::unordered_set<IconData*> seen;
    std::vector<int> removed;
    auto release = [&](const IconDataPtr& record) {
        // Views can share one record for the same path, so a record already seen is skipped.
        // Permanent ones are skipped too: some hold ids that belong to the unknown icon's own
        // record.
        if (!record || !seen.insert(record.get()).second || record->permanent)
            return;
        for (int id : record->ids)
            if (id != -1)
                removed.push_back(id);
    };
    for (auto& [ext, record] : m_typeIcons)
        release(record);
    for (auto& [view, paths] : m_viewIcons)
        for (auto& [path, record] : paths)
            release(record);
    for (auto& [key, record] : m_callerIcons)
        release(record);
    for (auto& [id, record] : m_vaultIcons)
        release(record);
    for (auto& [size, list] : m_imageLists)
        for (int id : removed)
            list->mvRemoveId(id);
}

int IconCache::miSmallSize() const
{
    return CDPIHelper::get()->getDesiredBitmapImageSz(e_korvidSmallSystemIcon);
}

int IconCache::miLargeSize() const
{
    return CDPIHelper::get()->getDesiredBitmapImageSz(e_korvidLargeSystemIcon);
}

// The first id is 0, and m_attributes grows in step so that the id is its index. An id is used up
// even when placing its image fails later.
int IconCache::miNewIconId(int attribute)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    int id = m_nextIconId++;
    if (static_cast<int>(m_attributes.size()) <= id)
        m_attributes.resize(static_cast<size_t>(id) + 1, 0);
    m_attributes[static_cast<size_t>(id)] = attribute;
    return id;
}

int IconCache::miGetIconAttribute(int id) const
{
    return id >= 0 && id < static_cast<int>(m_attributes.size()) ? m_attributes[static_cast<size_t>(id)] : 0;
}

UINT IconCache::muListFlags()
{
    // Measured once. A failed measurement counts as 4 bits, which selects ILC_COLOR4 and, being
    // nonzero, also stops further attempts.
    if (m_colourDepth == 0) {
        ScreenDc screen;
        UniqueHdc memory(screen ? ::CreateCompatibleDC(screen.Get()) : nullptr);
        m_colourDepth = memory ? ::GetDeviceCaps(memory.Get(), BITSPIXEL) : 0;
        if (m_colourDepth == 0)
            m_colourDepth = 4;
    }
    return (m_colourDepth < 8 ? ILC_COLOR4 : ILC_COLOR32) | ILC_MASK;
}

// A list that could not be created is not stored, so a later call tries again. A new list holds no
// ids, whatever the counter has reached.
std::shared_ptr<IconImageList> IconCache::mpoGetImageList(int size)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto found = m_imageLists.find(size);
    if (found != m_imageLists.end())
        return found->second;
    auto list = std::make_shared<IconImageList>();
    if (size <= 0 || !list->mbCreate(size, size, muListFlags(), 0, 10))
        return {};
    m_imageLists.emplace(size, list);
    return list;
}

// An id the list already counts gets its image replaced; a higher one is appended after blanks.
// With 3 ids in the list and id 5, two blanks become ids 3 and 4 and the icon must then come out
// as 5.
bool IconCache::mbSetImage(int id, HICON icon, int size)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::shared_ptr<IconImageList> list = mpoGetImageList(size);
    if (!list || !icon || id < 0)
        return false;
    if (list->miGetIdCount() > id) {
        list->mvReplaceIcon(id, icon);
        return true;
    }
    if (!list->mbAddBlank(id - list->miGetIdCount()))
        return false;
    return list->miAddIcon(icon) == id;
}

int IconCache::miGetFileIcon(ViewID view, const std::wstring& path, int overlayKind, int* attribute,
                             std::wstring* typeName)
{
    size_t dot = path.rfind(L'.');
    // A dot counts only in the last path component and with text after it: "C:\a.b\file" and
    // "report." have no extension and get the unknown icon.
    if (dot == std::wstring::npos || dot + 1 == path.size() || path.find(L'\\', dot) != std::wstring::npos) {
        if (attribute)
            *attribute = 0;
        if (typeName)
            typeName->clear();
        return miGetUnknownIcon(overlayKind);
    }
    if (!validKind(overlayKind))
        return -1;
    std::wstring extension = toLower(path.substr(dot + 1));
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto type = m_typeIcons.find(extension);
    if (type != m_typeIcons.end())
        return miLookUpRecord(type->second, overlayKind, attribute, typeName);
    std::wstring lowerPath = toLower(path);
    auto viewIcons = m_viewIcons.find(view);
    if (viewIcons != m_viewIcons.end()) {
        auto file = viewIcons->second.find(lowerPath);
        if (file != viewIcons->second.end())
            return miLookUpRecord(file->second, overlayKind, attribute, typeName);
    }
    return miAddShellIcon(view, path, lowerPath, extension, overlayKind, attribute, typeName);
}

// Answers from a record, making the overlay variant when it is first asked for. The variant
// inherits the plain icon's attribute. A record without a plain icon gives -1.
int IconCache::miLookUpRecord(const IconDataPtr& record, int overlayKind, int* attribute, std::wstring* typeName)
{
    if (typeName)
        *typeName = record->typeName;
    int id = record->ids[overlayKind];
    if (id == -1) {
        int plainAttribute = miGetIconAttribute(record->ids[0]);
        if (attribute)
            *attribute = plainAttribute;
        return miMakeOverlayVariant(*record, overlayKind, plainAttribute);
    }
    if (attribute)
        *attribute = miGetIconAttribute(id);
    return id;
}

IconCache::IconDataPtr IconCache::mpoFindInOtherViews(ViewID view, const std::wstring& lowerPath) const
{
    for (const auto& [otherView, paths] : m_viewIcons) {
        if (otherView == view)
            continue;
        auto found = paths.find(lowerPath);
        if (found != paths.end())
            return found->second;
    }
    return {};
}

int IconCache::miAddShellIcon(ViewID view, const std::wstring& path, const std::wstring& lowerPath,
                              const std::wstring& extension, int overlayKind, int* attribute,
                              std::wstring* typeName)
{
    // The view takes the same record, not a copy, so an overlay variant made through one view is
    // found by the others.
    if (IconDataPtr shared = mpoFindInOtherViews(view, lowerPath)) {
        m_viewIcons[view][lowerPath] = shared;
        return miLookUpRecord(shared, overlayKind, attribute, typeName);
    }
    auto record = std::make_shared<IconData>();
    HICON small = nullptr, large = nullptr;
    int flags = 0;
    // A handler's icon location met before: its images are copied within the lists.
    IconReuse reuse;
    // A location counts as known only while both current sizes hold its images, since the shell
    // lookup may then leave the icons out and rely on copying.
    reuse.isKnown = [this](const std::wstring& key) {
        auto known = m_locationIds.find(key);
        return known != m_locationIds.end() && mbHasImages(known->second);
    };
    int result = m_shell.miLookUpShellIcon(path, &small, &large, &flags, &record->typeName, &record->nameFromRegistry,
                                           &reuse);
    // The image lists keep their own pixels, so the shell's icons are released on every way out of
    // this method.
    UniqueHIcon smallIcon(small), largeIcon(large);
    if (typeName)
        *typeName = record->typeName;
    // Either of the bits 0x02 and 0x10 ties the icon to this one file in this view. Flags of 0x10
    // store it by path; flags of 0x04 store it by extension, for all later files of that type.
    if (flags & 0x12)
        m_viewIcons[view][lowerPath] = record;
    else
        m_typeIcons[extension] = record;

    // The record borrows the unknown icon's ids for all five kinds, so later lookups skip the
    // shell. Marking it permanent keeps the destructor from removing ids it does not own.
    if (result == kShellIconNone) {
        for (int kind = 0; kind < kOverlayKinds; ++kind)
            record->ids[kind] = miGetUnknownIcon(kind);
        record->permanent = true;
        if (attribute)
            *attribute = miGetIconAttribute(record->ids[overlayKind]);
        return record->ids[overlayKind];
    }
    if (attribute)
        *attribute = flags;
    int id = miNewIconId(flags);
    bool placed = false;
    if (reuse.reused) {
        placed = mbCopyImages(id, m_locationIds[reuse.key]);
    } else {
        // When the shell gives one size only, that icon serves both lists.
        HICON forLarge = large ? large : small;
        HICON forSmall = small ? small : large;
        placed = mbSetImage(id, forLarge, miLargeSize());
        placed = mbSetImage(id, forSmall, miSmallSize()) && placed;
        // Remembered only after both sizes were placed, because later files copy their images from
        // this id.
        if (placed && !reuse.key.empty())
            m_locationIds[reuse.key] = id;
    }
    if (!placed)
        return -1;
    record->ids[0] = id;
    return overlayKind == 0 ? id : miMakeOverlayVariant(*record, overlayKind, flags);
}

// Sizes are asked for again on each call, so this tests the lists in use now, not those in use
// when the id was placed.
bool IconCache::mbHasImages(int id) const
{
    for (int size : {miSmallSize(), miLargeSize()}) {
        auto list = m_imageLists.find(size);
        if (list == m_imageLists.end() || !list->second->mbHasImage(id))
            return false;
    }
    return true;
}

// Keeps the id equal in each list by padding up to it first. Lists without the source are passed
// over and do not count as failures.
bool IconCache::mbCopyImages(int id, int sourceId)
{
    for (auto& [size, list] : m_imageLists) {
        if (!list->mbHasImage(sourceId))
            continue;
        if (list->miGetIdCount() > id) {
            if (!list->mbReplaceWithCopy(id, sourceId))
                return false;
        } else if (!list->mbAddBlank(id - list->miGetIdCount()) || list->miAddCopy(sourceId) != id) {
            return false;
        }
    }
    return true;
}

int IconCache::miMakeOverlayVariant(IconData& record, int overlayKind, int attribute)
{
    if (overlayKind <= 0 || overlayKind >= kOverlayKinds || record.ids[0] == -1)
        return -1;
    // The overlay is itself a vault icon asked for as kind 0, which ends the recursion: kind 2
    // fetches the plain icon 130 and composes no further variant.
    int overlay = miGetVaultIconLocked(kOverlayIcons[overlayKind], 0);
    if (overlay == -1)
        return -1;
    int id = miNewIconId(attribute);
    for (auto& [size, list] : m_imageLists) {
        // A list made after the plain icon was placed does not show it; the
        // variant is left out of it as well.
        if (!list->mbHasImage(record.ids[0]) || !list->mbHasImage(overlay))
            continue;
        CIcon composed(list->GetSafeHandle(), list->miGetIndex(record.ids[0]), list->miGetIndex(overlay));
        if (!composed.GetIcon() || !mbSetImage(id, composed.GetIcon(), size))
            return -1;
    }
    record.ids[overlayKind] = id;
    return id;
}

// The key is recorded only after its image was placed, so a failed first call leaves it free. A
// known key with a new size puts the image under the same id in that size's list.
int IconCache::miAddIcon(HICON icon, int key, int size)
{
    if (!icon)
        return -1;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    auto found = m_callerIcons.find(key);
    if (found != m_callerIcons.end() && found->second->ids[0] != -1) {
        int id = found->second->ids[0];
        return mbSetImage(id, icon, size) ? id : -1;
    }
    int id = miNewIconId(0);
    if (!mbSetImage(id, icon, size))
        return -1;
    auto record = std::make_shared<IconData>();
    record->ids[0] = id;
    record->permanent = true;
    m_callerIcons[key] = record;
    return id;
}

int IconCache::miGetVaultIcon(WfIconID vaultIcon, int overlayKind)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return miGetVaultIconLocked(vaultIcon, overlayKind);
}

// Expects the lock to be held. The standard icons go in before the search, so the ids among them
// are found with their named pictures instead of being loaded by number.
int IconCache::miGetVaultIconLocked(WfIconID vaultIcon, int overlayKind)
{
    if (!validKind(overlayKind))
        return -1;
    if (!m_standardIconsLoaded)
        mvLoadStandardIcons();
    auto found = m_vaultIcons.find(vaultIcon);
    IconDataPtr record = found != m_vaultIcons.end() ? found->second : nullptr;
    if (record && record->ids[overlayKind] != -1)
        return record->ids[overlayKind];
    // A loaded icon only lacks the variant: it is made from the icon's own images.
    if (record && record->ids[0] != -1)
        return miMakeOverlayVariant(*record, overlayKind, 0);
    return miLoadVaultIcon(vaultIcon, overlayKind, record, nullptr);
}

// Runs once even if some loads fail. An icon that failed has no record, so a later request for it
// loads by number from the library copy.
void IconCache::mvLoadStandardIcons()
{
    m_standardIconsLoaded = true;
    for (const StandardIcon& icon : kStandardIcons)
        miLoadVaultIcon(icon.id, 0, nullptr, icon.name);
}

bool IconCache::mbLoadIconLibrary()
{
    if (!m_library)
        m_library = ghLoadIconLibraryCopy(m_libraryPath, goVaultClientDeployment());
    return m_library != nullptr;
}

// The size matters only for ordinary resources; the PNG loader is called with 0 by 0. The caller
// owns the icon in both cases, as LoadImageW is used without LR_SHARED.
HICON IconCache::mhLoadLibraryIcon(WfIconID vaultIcon, int size)
{
    if (vaultIcon >= kFirstPngIcon && vaultIcon <= kLastPngIcon)
        return ghLoadVaultIconById(vaultIcon, kPngImageFlags, 0, 0);
    return static_cast<HICON>(::LoadImageW(m_library, MAKEINTRESOURCEW(vaultIcon), IMAGE_ICON, size, size, 0));
}

// Needs the library copy even for named and PNG icons, which come from the vault client's exports.
int IconCache::miLoadVaultIcon(WfIconID vaultIcon, int overlayKind, IconDataPtr record, const wchar_t* resourceName)
{
    if (!mbLoadIconLibrary())
        return -1;
    int id = miNewIconId(0);
    if (resourceName) {
        UniqueHIcon small(ghLoadVaultIconByName(resourceName, m_vaultIconUseType));
        UniqueHIcon large(ghLoadVaultIconByName(resourceName, e_korvidLargeSystemIcon));
        if (!small || !large)
            return -1;
        if (!mbSetImage(id, large.Get(), miLargeSize()) || !mbSetImage(id, small.Get(), miSmallSize()))
            return -1;
    } else {
        for (int size : {miSmallSize(), miLargeSize()}) {
            UniqueHIcon icon(mhLoadLibraryIcon(vaultIcon, size));
            if (!icon || !mbSetImage(id, icon.Get(), size))
                return -1;
        }
    }
    // Reached only with both sizes placed. An earlier failure leaves no record, so the next
    // request tries the load again under a new id.
    if (!record) {
        record = std::make_shared<IconData>();
        m_vaultIcons[vaultIcon] = record;
    }
    record->ids[0] = id;
    record->permanent = true;
    return overlayKind == 0 ? id : miMakeOverlayVariant(*record, overlayKind, 0);
}
