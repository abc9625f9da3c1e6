#pragma once
// Small integer icon ids for file types, per-file icons, vault icons and icons
// that callers hand in, and for each pixel size one image list in which the
// image of id N sits under id N. Variants of an icon with an overlay (shared,
// link, ignore previous state, shortcut arrow) get ids of their own. Ids only
// grow and keep naming the same icon while the cache lives.
// The lookups (miGetFileIcon, miAddIcon, miGetVaultIcon) take the cache's lock
// and may be called from any thread with COM initialised; mpoGetImageList and
// drawing take no lock and belong to the UI thread. Nothing throws; a missing
// icon is -1.
#include <windows.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>
#include "IconImageList.h"
#include "IconLibrary.h"
#include "ShellIcons.h"

class IconCache {
public:
    using ViewID = int;
    using WfIconID = int;

    // Overlay kinds: 0 plain, 1 shared, 2 link, 3 ignore previous state, 4 shortcut arrow.
    static constexpr int kOverlayKinds = 5;
    static constexpr WfIconID kUnknownIcon = 851;

    struct IconData {
        int ids[kOverlayKinds] = {-1, -1, -1, -1, -1};
        std::wstring typeName;
        bool nameFromRegistry = false;
        // Permanent records' ids stay in the image lists when the cache goes.
        bool permanent = false;
    };
    // The reference count of a record is the shared pointer's.
    using IconDataPtr = std::shared_ptr<IconData>;
    using ViewData = std::unordered_map<std::wstring, IconDataPtr>;

    // Loads its own copy of the icon library from the program's folder.
    IconCache();
    // Loads its own copy from the given absolute path instead.
    explicit IconCache(std::wstring iconLibraryPath);
    ~IconCache();
    IconCache(const IconCache&) = delete;
    IconCache& operator=(const IconCache&) = delete;

    // The icon of a file's type, or of the file itself when the type's icon
    // differs per file (kept per view). attribute gets the id's attribute (the
    // shell's icon flags), typeName the type's description; both may be null.
    int miGetFileIcon(ViewID view, const std::wstring& path, int overlayKind, int* attribute = nullptr,
                      std::wstring* typeName = nullptr);
    // Registers a caller's icon under its key and places it in the list of the
    // size; a key added again keeps its id and has its image replaced. The
    // caller keeps its icon.
    int miAddIcon(HICON icon, int key, int size);
    // The list of a size, created empty when missing; empty when it cannot be.
    std::shared_ptr<IconImageList> mpoGetImageList(int size);
    int miGetVaultIcon(WfIconID vaultIcon, int overlayKind);
    int miGetUnknownIcon(int overlayKind) { return miGetVaultIcon(kUnknownIcon, overlayKind); }
    int miNewIconId(int attribute);
    // 0 for an id the cache never gave.
    int miGetIconAttribute(int id) const;
    // Puts the icon's image under the id in the list of the size; a list that
    // holds fewer ids gets blank images for the ids in between.
    bool mbSetImage(int id, HICON icon, int size);

private:
    int miLookUpRecord(const IconDataPtr& record, int overlayKind, int* attribute, std::wstring* typeName);
    int miAddShellIcon(ViewID view, const std::wstring& path, const std::wstring& lowerPath,
                       const std::wstring& extension, int overlayKind, int* attribute, std::wstring* typeName);
    IconDataPtr mpoFindInOtherViews(ViewID view, const std::wstring& lowerPath) const;
    int miMakeOverlayVariant(IconData& record, int overlayKind, int attribute);
    // The id's images are in the small and the large list.
    bool mbHasImages(int id) const;
    // Places the images of another id under the id in every list that holds them.
    bool mbCopyImages(int id, int sourceId);
    int miGetVaultIconLocked(WfIconID vaultIcon, int overlayKind);
    int miLoadVaultIcon(WfIconID vaultIcon, int overlayKind, IconDataPtr record, const wchar_t* resourceName);
    void mvLoadStandardIcons();
    bool mbLoadIconLibrary();
    HICON mhLoadLibraryIcon(WfIconID vaultIcon, int size);
    int miSmallSize() const;
    int miLargeSize() const;
    UINT muListFlags();

    std::vector<int> m_attributes;
    std::unordered_map<std::wstring, IconDataPtr> m_typeIcons;
    std::unordered_map<ViewID, ViewData> m_viewIcons;
    std::map<int, std::shared_ptr<IconImageList>> m_imageLists;
    std::recursive_mutex m_lock;
    std::unordered_map<int, IconDataPtr> m_callerIcons;
    std::wstring m_libraryPath;
    HMODULE m_library = nullptr;
    std::unordered_map<WfIconID, IconDataPtr> m_vaultIcons;
    int m_colourDepth = 0;
    int m_nextIconId = 0;
    bool m_standardIconsLoaded = false;
    int m_vaultIconUseType = 3;
    ShellIconLookup m_shell;
    // Ids whose images show an icon handler's location ("file,index"), by location.
    std::unordered_map<std::wstring, int> m_locationIds;
};
