/*
 * Implements the automation objects of an open document: the document itself, its configurations,
 * upgrades, sheets and drawing view. Apart from the sheet object, they share one OpenDocState, so
 * a change made through one is seen by the others. Methods that change the document pass through
 * ghEnterCall first and leave the state alone when it fails. Changes stay in memory until Save3
 * writes them, and the rebuild and BOM calls only leave flags that a later Save3 turns into file
 * content.
 */
#include "DocObjects.h"
#include <Bstr.h>

HRESULT ghMakeStringArray(const std::vector<std::wstring>& items, VARIANT* out)
{
    if (!out) return E_POINTER;
    ::VariantInit(out);
    // An empty list still gives an array, with lower bound 0 and no elements, so callers need no
    // special case for it.
    SAFEARRAY* sa = ::SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(items.size()));
    if (!sa) return E_OUTOFMEMORY;
    for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
        // SafeArrayPutElement stores its own copy of the string, so b still belongs to this
        // function and is freed in each round.
        BSTR b = ::SysAllocStringLen(items[i].data(), static_cast<UINT>(items[i].size()));
        ::SafeArrayPutElement(sa, &i, b);
        ::SysFreeString(b);
    }
    // The type is set only once the array is filled; on the early failure return the VARIANT stays
    // VT_EMPTY. From here the caller owns the array and frees it with VariantClear.
    out->vt = VT_ARRAY | VT_BSTR;
    out->parray = sa;
    return S_OK;
}

HRESULT ghMakeLongArray(const std::vector<long>& items, VARIANT* out)
{
    if (!out) return E_POINTER;
    ::VariantInit(out);
    SAFEARRAY* sa = ::SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(items.size()));
    if (!sa) return E_OUTOFMEMORY;
    for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
        // A long has 32 bits on Windows and so matches VT_I4; the copy provides an address to
        // pass.
        long v = items[i];
        ::SafeArrayPutElement(sa, &i, &v);
    }
    out->vt = VT_ARRAY | VT_I4;
    out->parray = sa;
    return S_OK;
}

namespace {

// An empty string yields a real BSTR of length zero, so a null result means only that memory ran
// out. It is noexcept because the property getters call it without a try block of their own.
HRESULT ghCopyOut(const std::wstring& s, BSTR* out) noexcept
{
    if (!out) return E_POINTER;
    *out = ::SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Keeps the configuration's name and looks it up on each call instead of holding a
// CadConfiguration pointer. Save3 assigns a whole new CadDocument over moDoc, which such a pointer
// need not survive.
class CConfigObject final : public CDispatchObject<IVortConfiguration> {
public:
    CConfigObject(OpenDocPtr state, std::wstring name) : m_state(std::move(state)), m_name(std::move(name)) {}
    STDMETHODIMP get_Name(BSTR* name) override { return ghCopyOut(m_name, name); }
    STDMETHODIMP get_RebuildMark(VARIANT_BOOL* v) override
    try {
        // A configuration that can no longer be found reads as VARIANT_FALSE, whereas setting a
        // mark on it gives E_UNEXPECTED.
        CadConfiguration* c = m_state->moDoc.mpoFindConfiguration(m_name);
        *v = c && c->mbRebuildMark ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP put_RebuildMark(VARIANT_BOOL v) override { return mhSet(L"RebuildMark", v, &CadConfiguration::mbRebuildMark); }
    STDMETHODIMP get_DisplayDataMark(VARIANT_BOOL* v) override
    try {
        CadConfiguration* c = m_state->moDoc.mpoFindConfiguration(m_name);
        *v = c && c->mbDisplayDataMark ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP put_DisplayDataMark(VARIANT_BOOL v) override { return mhSet(L"DisplayDataMark", v, &CadConfiguration::mbDisplayDataMark); }

private:
    // Shared by both setters; the member pointer selects the flag to change. Setting RebuildMark
    // to VARIANT_TRUE on "Default" enters the call with the arguments "Default" and "1".
    HRESULT mhSet(const wchar_t* method, VARIANT_BOOL v, bool CadConfiguration::*field) noexcept
    try {
        HRESULT hr = ghEnterCall(method, {m_name, v ? L"1" : L"0"}, &m_state->moDoc, m_state->msPath);
        if (FAILED(hr)) return hr;
        CadConfiguration* c = m_state->moDoc.mpoFindConfiguration(m_name);
        if (!c) return E_UNEXPECTED;
        // VARIANT_TRUE is -1, so the test is against VARIANT_FALSE and any other value counts as
        // true.
        c->*field = v != VARIANT_FALSE;
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    OpenDocPtr m_state;
    std::wstring m_name;
};

// Records in the document that an upgrade was asked for. The flags reach the file only with the
// next successful Save3, which writes a copy of the whole document.
class CUpgradesObject final : public CDispatchObject<IVortDocUpgrades> {
public:
    explicit CUpgradesObject(OpenDocPtr state) : m_state(std::move(state)) {}
    STDMETHODIMP UpgradeCustomProperties(VARIANT_BOOL all, VARIANT_BOOL* done) override
    try {
        HRESULT hr = ghEnterCall(L"UpgradeCustomProperties", {all ? L"1" : L"0"}, &m_state->moDoc, m_state->msPath);
        if (FAILED(hr)) return hr;
        // The argument all is passed to ghEnterCall but does not alter the result: the flag is set
        // for either value.
        m_state->moDoc.mbCustomPropertiesUpgraded = true;
        if (done) *done = VARIANT_TRUE;
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP UpgradeCosmeticThreads(long* upgraded) override
    try {
        HRESULT hr = ghEnterCall(L"UpgradeCosmeticThreads", {}, &m_state->moDoc, m_state->msPath);
        if (FAILED(hr)) return hr;
        m_state->moDoc.mbCosmeticThreadsUpgraded = true;
        if (upgraded) *upgraded = 1;
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }

private:
    OpenDocPtr m_state;
};

// Holds its own copy of the name, so a later ActivateSheet does not change what an already
// returned sheet object reports.
class CSheetObject final : public CDispatchObject<IVortSheet> {
public:
    explicit CSheetObject(std::wstring name) : m_name(std::move(name)) {}
    STDMETHODIMP get_Name(BSTR* name) override { return ghCopyOut(m_name, name); }

private:
    std::wstring m_name;
};

// The drawing view of a drawing document; its identity is the document's.
class CDrawingObject final : public CDispatchObject<IVortDrawing> {
public:
    // Holding the owner keeps the document object alive while the drawing view is in use. The
    // document keeps no pointer back, so no reference cycle arises.
    CDrawingObject(IUnknown* owner, OpenDocPtr state) : m_owner(owner), m_state(std::move(state)) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    try {
        // COM clients compare IUnknown pointers to tell whether two interfaces belong to one
        // object, so this request goes to the document.
        if (riid == IID_IUnknown) return m_owner->QueryInterface(riid, ppv);
        return CDispatchObject<IVortDrawing>::QueryInterface(riid, ppv);
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP GetSheetNames(VARIANT* names) override
    try {
        HRESULT hr = ghEnterCall(L"GetSheetNames", {}, &m_state->moDoc, m_state->msPath);
        return FAILED(hr) ? hr : ghMakeStringArray(m_state->moDoc.mvSheets, names);
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP GetCurrentSheet(IVortSheet** sheet) override
    try {
        if (!sheet) return E_POINTER;
        *sheet = nullptr;
        HRESULT hr = ghEnterCall(L"GetCurrentSheet", {}, &m_state->moDoc, m_state->msPath);
        if (FAILED(hr)) return hr;
        std::wstring name = m_state->moDoc.msActiveSheet;
        // Without an active sheet the first one counts as current: sheets "Sheet1" and "Sheet2"
        // with an empty msActiveSheet give "Sheet1". With no sheets at all the caller gets S_OK
        // and a null pointer.
        if (name.empty() && !m_state->moDoc.mvSheets.empty()) name = m_state->moDoc.mvSheets[0];
        if (!name.empty()) *sheet = new CSheetObject(name);
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP ActivateSheet(BSTR name, VARIANT_BOOL* done) override
    try {
        std::wstring n = name ? name : L"";
        HRESULT hr = ghEnterCall(L"ActivateSheet", {n}, &m_state->moDoc, m_state->msPath);
        if (FAILED(hr)) return hr;
        // Names must match exactly, including case. An unknown name leaves the active sheet as it
        // was and is reported through done, not through the HRESULT.
        bool found = false;
        for (const auto& s : m_state->moDoc.mvSheets)
            if (s == n) found = true;
        if (found) m_state->moDoc.msActiveSheet = n;
        if (done) *done = found ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }

private:
    ComPtr<IUnknown> m_owner;
    OpenDocPtr m_state;
};

class CDocObject final : public CDispatchObject<IVortDoc> {
public:
    explicit CDocObject(OpenDocPtr state) : m_state(std::move(state)) {}

    STDMETHODIMP get_PathName(BSTR* path) override { return ghCopyOut(m_state->msPath, path); }
    STDMETHODIMP SetUserPreferenceToggle(long toggle, VARIANT_BOOL value, VARIANT_BOOL* done) override
    try {
        HRESULT hr = mhEnter(L"SetUserPreferenceToggle", {std::to_wstring(toggle), value ? L"1" : L"0"});
        if (FAILED(hr)) return hr;
        m_state->moDoc.mmToggles[toggle] = value != VARIANT_FALSE;
        if (done) *done = VARIANT_TRUE;
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP get_Upgrades(IVortDocUpgrades** upgrades) override
    try {
        if (!upgrades) return E_POINTER;
        // When entering the call fails, the caller gets that HRESULT and a null pointer. Otherwise
        // the new object's first reference goes to the caller.
        HRESULT hr = mhEnter(L"Upgrades", {});
        *upgrades = SUCCEEDED(hr) ? new CUpgradesObject(m_state) : nullptr;
        return hr;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP IGetActiveConfiguration(IVortConfiguration** configuration) override
    try {
        if (!configuration) return E_POINTER;
        *configuration = nullptr;
        HRESULT hr = mhEnter(L"IGetActiveConfiguration", {});
        if (FAILED(hr)) return hr;
        // Drawings have no configurations.
        if (m_state->moDoc.meType != CadDocType::Drawing && !m_state->moDoc.msActiveConfiguration.empty())
            *configuration = new CConfigObject(m_state, m_state->moDoc.msActiveConfiguration);
        // S_OK with a null pointer is a regular outcome here, for a drawing or an empty active
        // configuration name, so callers must check the pointer.
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP GetConfigurationNames(VARIANT* names) override
    try {
        HRESULT hr = mhEnter(L"GetConfigurationNames", {});
        if (FAILED(hr)) return hr;
        // Stays empty for a drawing, which then gets an array without elements instead of an
        // error.
        std::vector<std::wstring> list;
        if (m_state->moDoc.meType != CadDocType::Drawing)
            for (const auto& c : m_state->moDoc.mvConfigurations) list.push_back(c.msName);
        return ghMakeStringArray(list, names);
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP ShowConfiguration2(BSTR name, VARIANT_BOOL* done) override
    try {
        std::wstring n = name ? name : L"";
        HRESULT hr = mhEnter(L"ShowConfiguration2", {n});
        if (FAILED(hr)) return hr;
        CadConfiguration* c = m_state->moDoc.mpoFindConfiguration(n);
        // Takes the name from the configuration found, not from the argument, so the stored text
        // is the document's own spelling. An unknown name changes nothing and sets done to false.
        if (c) m_state->moDoc.msActiveConfiguration = c->msName;
        if (done) *done = c ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP ForceRebuild3(VARIANT_BOOL topOnly, VARIANT_BOOL* done) override
    try {
        HRESULT hr = mhEnter(L"ForceRebuild3", {topOnly ? L"1" : L"0"});
        if (FAILED(hr)) return hr;
        // Nothing is computed here; the flag makes the next successful Save3 record "Forced" as
        // the last rebuild. topOnly has no influence on it.
        m_state->mbForced = true;
        if (done) *done = VARIANT_TRUE;
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP Rebuild(long options) override
    try {
        HRESULT hr = mhEnter(L"Rebuild", {std::to_wstring(options)});
        if (FAILED(hr)) return hr;
        m_state->mbPlain = true;
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP Save3(long options, long* errors, long* warnings, VARIANT_BOOL* done) override
    try {
        HRESULT hr = mhEnter(L"Save3", {std::to_wstring(options)});
        if (FAILED(hr)) return hr;
        CadDocument& d = m_state->moDoc;
        // Directives in the document can preset the outcome of a save. Without them there are no
        // errors or warnings and the save may go ahead.
        long e = static_cast<long>(giParseNumber(d.moGetDirective(L"save.errors").value_or(L"0")));
        long w = static_cast<long>(giParseNumber(d.moGetDirective(L"save.warnings").value_or(L"0")));
        bool ok = giParseNumber(d.moGetDirective(L"save.result").value_or(L"1"), 1) != 0;
        DWORD attributes = ::GetFileAttributesW(m_state->msPath.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) e |= 0x2;
        // Only error bits within 0x33 prevent writing. A read-only file sets 0x2, and 0x2 & 0x33
        // is not zero, so nothing is written; an error value of 0x4 gives 0, so the file is
        // written and 0x4 is still reported.
        if (ok && (e & 0x33) == 0) {
            // The changes go into a copy. If writing fails, the open document and its rebuild
            // flags stay as they were, and a later attempt can still record them.
            CadDocument saved = d;
            // The directives describe the file as it came; the saved file keeps them.
            std::wstring value = std::to_wstring(giCadReleaseValue(giStandInYear));
            // Repeated saves in the same release add only one entry to the history.
            if (saved.mvHistory.empty() || saved.mvHistory.back() != value) saved.mvHistory.push_back(value);
            // A forced rebuild outranks a plain one when both took place since the last save. With
            // neither, the earlier record stays.
            if (m_state->mbForced) saved.msLastRebuild = L"Forced";
            else if (m_state->mbPlain) saved.msLastRebuild = L"Plain";
            if (m_state->mbBomRefreshed) saved.mbBomDataMissing = false;
            if (gbWriteCadDocument(m_state->msPath, saved)) {
                d = saved;
                // Only the rebuild flags are used up by a save; mbBomRefreshed stays set for the
                // later ones.
                m_state->mbForced = m_state->mbPlain = false;
            } else {
                e |= 0x1;
                ok = false;
            }
        } else {
            ok = false;
        }
        gvJournal(L"saved", {m_state->msPath, ok ? L"1" : L"0", std::to_wstring(e), std::to_wstring(w)});
        if (errors) *errors = e;
        if (warnings) *warnings = w;
        if (done) *done = ok ? VARIANT_TRUE : VARIANT_FALSE;
        // A refused or failed save also returns S_OK; callers learn of it from done and errors.
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    // Takes effect only under the condition below but returns S_OK either way. A file from an
    // older release therefore needs Save3, then RefreshBom, then Save3 again before the missing
    // BOM data is cleared in the file.
    STDMETHODIMP RefreshBom() override
    try {
        HRESULT hr = mhEnter(L"RefreshBom", {});
        if (FAILED(hr)) return hr;
        // The data can be computed once the file is in this release's format:
        // it was when opened, or a save in this release has made it so.
        if (m_state->mbCurrentAtOpen || m_state->moDoc.miLastRelease() >= giCadReleaseValue(giStandInYear))
            m_state->mbBomRefreshed = true;
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }

    // Drawings also answer IVortDrawing, through a new tear-off each time.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    try {
        // The new view already carries the caller's reference, so no AddRef follows. A null ppv
        // falls through to the base class, which answers E_POINTER.
        if (ppv && riid == __uuidof(IVortDrawing) && m_state->moDoc.meType == CadDocType::Drawing) {
            *ppv = static_cast<IVortDrawing*>(new CDrawingObject(static_cast<IVortDoc*>(this), m_state));
            return S_OK;
        }
        return CDispatchObject<IVortDoc>::QueryInterface(riid, ppv);
    } catch (...) {
        return ghResultFromCaughtException();
    }

private:
    HRESULT mhEnter(const wchar_t* method, const std::vector<std::wstring>& args)
    {
        return ghEnterCall(method, args, &m_state->moDoc, m_state->msPath);
    }
    OpenDocPtr m_state;
};

} // namespace

IVortDoc* gpoNewDocObject(const OpenDocPtr& state) { return new CDocObject(state); }

// Builds one sample of each object class above, paired with the IID of its main interface. A new
// class in this family needs its own entry here to be included.
std::vector<std::pair<ComPtr<IUnknown>, IID>> gvDocObjectKinds()
{
    auto state = std::make_shared<OpenDocState>();
    // The document must be a drawing, or its QueryInterface would refuse IVortDrawing.
    state->moDoc.meType = CadDocType::Drawing;
    std::vector<std::pair<ComPtr<IUnknown>, IID>> kinds;
    auto add = [&](IUnknown* object, REFIID iid) {
        ComPtr<IUnknown> held;
        // Attach takes over the reference each object is created with; the copy stored in kinds
        // has its own, and held gives up its reference on return.
        held.Attach(object);
        kinds.emplace_back(held, iid);
    };
    IVortDoc* doc = new CDocObject(state);
    add(doc, __uuidof(IVortDoc));
    // doc is still valid as a plain pointer here because the entry added just before keeps the
    // object alive.
    add(static_cast<IVortDrawing*>(new CDrawingObject(doc, state)), __uuidof(IVortDrawing));
    add(static_cast<IVortConfiguration*>(new CConfigObject(state, L"Default")), __uuidof(IVortConfiguration));
    add(static_cast<IVortDocUpgrades*>(new CUpgradesObject(state)), __uuidof(IVortDocUpgrades));
    add(static_cast<IVortSheet*>(new CSheetObject(L"Sheet1")), __uuidof(IVortSheet));
    return kinds;
}
