#include "AppObject.h"
#include <ocidl.h>
#include <olectl.h>
#include <map>
#include <memory>
#include <Bstr.h>
#include "DocObjects.h"

namespace {

// Paths that differ just in case must give one key in m_open, or the same file would count as two
// documents.
std::wstring gsLower(std::wstring s)
{
    ::CharLowerBuffW(s.data(), static_cast<DWORD>(s.size()));
    return s;
}

bool gbFileThere(const std::wstring& path)
{
    // A folder passes as well, since it has attributes too.
    return !path.empty() && ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring gsFileName(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Each base brings its own IUnknown, so AddRef and Release forward to CDispatchObject: there is
// one count, whichever interface a client holds.
class CAppObject final : public CDispatchObject<IVortApp>, public IProvideClassInfo2, public IConnectionPointContainer {
public:
    // CPoint just stores the pointer, so it may be given this before the object is fully built.
    explicit CAppObject(REFCLSID clsid) : m_clsid(clsid), m_point(this) {}

    // IUnknown, shared by every base.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    try {
        if (!ppv) return E_POINTER;
        // These interfaces need a cast to their own base, as each has its own vtable pointer
        // within the object. IUnknown goes on to CDispatchObject, so that it has one answer, as
        // COM identity demands.
        if (riid == IID_IProvideClassInfo || riid == IID_IProvideClassInfo2)
            *ppv = static_cast<IProvideClassInfo2*>(this);
        else if (riid == IID_IConnectionPointContainer)
            *ppv = static_cast<IConnectionPointContainer*>(this);
        else
            return CDispatchObject<IVortApp>::QueryInterface(riid, ppv);
        // Counts the references handed out by the first two branches; the delegated one has
        // returned already.
        AddRef();
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP_(ULONG) AddRef() override { return CDispatchObject<IVortApp>::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CDispatchObject<IVortApp>::Release(); }

    // IProvideClassInfo2
    STDMETHODIMP GetClassInfo(ITypeInfo** info) override
    try {
        if (!info) return E_POINTER;
        *info = gpoTypeInfo(m_clsid);
        return *info ? S_OK : E_FAIL;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override
    try {
        if (!guid) return E_POINTER;
        if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
        *guid = DIID_DVortAppEvents;
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }

    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** point) override
    try {
        if (!point) return E_POINTER;
        *point = nullptr;
        // The out pointer was cleared before this, so a client sees null on each failure that
        // follows.
        HRESULT hr = ghEnterCall(L"FindConnectionPoint", {});
        if (FAILED(hr)) return hr;
        if (riid != DIID_DVortAppEvents) return CONNECT_E_NOCONNECTION;
        *point = &m_point;
        m_point.AddRef();
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }

    // Gives the connection point without passing ghEnterCall. The caller owns the added reference
    // and has to release it.
    IConnectionPoint* mpoPoint()
    {
        m_point.AddRef();
        return &m_point;
    }

    // IVortApp
    STDMETHODIMP GetProcessID(long* pid) override
    try {
        HRESULT hr = ghEnterCall(L"GetProcessID", {});
        if (SUCCEEDED(hr) && pid) *pid = static_cast<long>(::GetCurrentProcessId());
        return hr;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP get_UserControl(VARIANT_BOOL* v) override { return mhGet(m_userControl, v); }
    STDMETHODIMP put_UserControl(VARIANT_BOOL v) override
    try {
        HRESULT hr = ghEnterCall(L"PutUserControl", {v ? L"1" : L"0"});
        if (FAILED(hr)) return hr;
        // Any nonzero value counts as true, not just VARIANT_TRUE.
        m_userControl = v != VARIANT_FALSE;
        // This setting is also passed on outside the object, which is why mhPut does not serve
        // here as it does for Visible and Interactive.
        gvSetUserControl(m_userControl);
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP get_Visible(VARIANT_BOOL* v) override { return mhGet(m_visible, v); }
    STDMETHODIMP put_Visible(VARIANT_BOOL v) override { return mhPut(L"PutVisible", m_visible, v); }
    STDMETHODIMP get_Interactive(VARIANT_BOOL* v) override { return mhGet(m_interactive, v); }
    STDMETHODIMP put_Interactive(VARIANT_BOOL v) override { return mhPut(L"PutInteractive", m_interactive, v); }
    STDMETHODIMP Quit() override
    try {
        HRESULT hr = ghEnterCall(L"Quit", {});
        if (FAILED(hr)) return hr;
        std::wstring mode = gsControlValue(L"exit");
        // The client gets success although no exit was requested, so it can't tell from the result
        // that the process stays.
        if (mode == L"ignore") return S_OK;
        gvRequestExit(static_cast<DWORD>(giParseNumber(gsControlValue(L"exit.delay"), 0)));
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP LoadAddIn(BSTR path, long* status) override { return mhAddIn(L"LoadAddIn", path, status); }
    STDMETHODIMP UnloadAddIn(BSTR path, long* status) override { return mhAddIn(L"UnloadAddIn", path, status); }
    STDMETHODIMP GetErrorMessages(VARIANT* messages, VARIANT* codesA, VARIANT* codesB, long* count) override
    try {
        HRESULT hr = ghEnterCall(L"GetErrorMessages", {});
        if (FAILED(hr)) return hr;
        std::vector<std::wstring> texts;
        std::vector<long> a, b;
        for (const auto& m : gvControlValues(L"startup.message")) {
            size_t bar1 = m.find(L'|');
            // Without a first bar the second search is skipped: bar1 + 1 would wrap to 0 and
            // search from the start.
            size_t bar2 = bar1 == std::wstring::npos ? bar1 : m.find(L'|', bar1 + 1);
            texts.push_back(m.substr(0, bar1));
            // When the second bar is missing, the count computed from npos is huge and substr cuts
            // it to the rest of the text. "Late|3" gives the text "Late" and the numbers 3 and 0.
            a.push_back(bar1 == std::wstring::npos ? 0 : static_cast<long>(giParseNumber(m.substr(bar1 + 1, bar2 - bar1 - 1))));
            b.push_back(bar2 == std::wstring::npos ? 0 : static_cast<long>(giParseNumber(m.substr(bar2 + 1))));
        }
        if (count) *count = static_cast<long>(texts.size());
        // With no messages the client gets empty variants, not arrays of length zero.
        if (texts.empty()) {
            for (VARIANT* v : {messages, codesA, codesB})
                if (v) ::VariantInit(v);
            return S_OK;
        }
        if (FAILED(hr = ghMakeStringArray(texts, messages))) return hr;
        if (FAILED(hr = ghMakeLongArray(a, codesA))) return hr;
        return ghMakeLongArray(b, codesB);
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP GetReleaseInfo(BSTR* build, BSTR* revision, BSTR* date) override
    try {
        HRESULT hr = ghEnterCall(L"GetReleaseInfo", {});
        if (FAILED(hr)) return hr;
        std::wstring text = L"rv" + std::to_wstring(giStandInYear) + L"-" + gsControlValue(L"build.tag", L"sp0");
        // Detach gives the string to the client, which has to free it.
        if (build) *build = Bstr(text).Detach();
        if (revision) *revision = Bstr(std::to_wstring(giCadReleaseValue(giStandInYear))).Detach();
        if (date) *date = Bstr(std::to_wstring(giStandInYear - 1) + L"-10-01").Detach();
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP VersionHistory(BSTR path, VARIANT* history) override
    try {
        if (!history) return E_POINTER;
        ::VariantInit(history);
        std::wstring p = path ? path : L"";
        CadDocument doc;
        // Read ahead of ghEnterCall, which takes the document so that directives in it can act on
        // this very call.
        bool read = gbReadCadDocument(p, doc);
        HRESULT hr = ghEnterCall(L"VersionHistory", {p}, read ? &doc : nullptr, p);
        // A file that can't be read is no error here: the history stays an empty variant and the
        // call succeeds.
        if (FAILED(hr) || !read) return hr;
        return ghMakeStringArray(doc.mvHistory, history);
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP SetCurrentWorkingDirectory(BSTR folder, VARIANT_BOOL* done) override
    try {
        std::wstring f = folder ? folder : L"";
        HRESULT hr = ghEnterCall(L"SetCurrentWorkingDirectory", {f});
        if (FAILED(hr)) return hr;
        DWORD attributes = ::GetFileAttributesW(f.c_str());
        bool ok = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        // Anything but an existing folder leaves the old one in force. The call returns S_OK
        // either way, so a client learns of it from done alone.
        if (ok) m_workingFolder = f;
        if (done) *done = ok ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP GetCurrentWorkingDirectory(BSTR* folder) override
    try {
        HRESULT hr = ghEnterCall(L"GetCurrentWorkingDirectory", {});
        if (FAILED(hr)) return hr;
        if (folder) *folder = Bstr(m_workingFolder).Detach();
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP GetSearchFolders(long kind, BSTR* folders) override
    try {
        HRESULT hr = ghEnterCall(L"GetSearchFolders", {std::to_wstring(kind)});
        if (FAILED(hr)) return hr;
        if (folders) *folders = Bstr(m_searchFolders).Detach();
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP SetSearchFolders(long kind, BSTR folders, VARIANT_BOOL* done) override
    try {
        std::wstring f = folders ? folders : L"";
        HRESULT hr = ghEnterCall(L"SetSearchFolders", {std::to_wstring(kind), f});
        if (FAILED(hr)) return hr;
        // One list serves whatever kind is given, and a new list replaces the old one.
        m_searchFolders = f;
        if (done) *done = VARIANT_TRUE;
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP GetUserPreferenceToggle(long toggle, VARIANT_BOOL* value) override
    try {
        HRESULT hr = ghEnterCall(L"GetUserPreferenceToggle", {std::to_wstring(toggle)});
        if (FAILED(hr)) return hr;
        // A toggle never set reads as false; the lookup adds it to the map with that value.
        if (value) *value = m_toggles[toggle] ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP SetUserPreferenceToggle(long toggle, VARIANT_BOOL value) override
    try {
        HRESULT hr = ghEnterCall(L"SetUserPreferenceToggle", {std::to_wstring(toggle), value ? L"1" : L"0"});
        if (FAILED(hr)) return hr;
        m_toggles[toggle] = value != VARIANT_FALSE;
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    STDMETHODIMP OpenDoc6(BSTR path, long type, long options, BSTR configuration, long* errors, long* warnings,
                          IVortDoc** doc) override;
    STDMETHODIMP CloseAllDocuments(VARIANT_BOOL includeUnsaved, VARIANT_BOOL* done) override
    try {
        HRESULT hr = ghEnterCall(L"CloseAllDocuments", {includeUnsaved ? L"1" : L"0"});
        if (FAILED(hr)) return hr;
        // Once the map is empty, the next OpenDoc6 of a path takes its state from the file again
        // instead of finding the earlier one.
        m_open.clear();
        if (done) *done = VARIANT_TRUE;
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }

private:
    // The connection point, a part of the application object (its references
    // are the application's).
    class CPoint final : public IConnectionPoint {
    public:
        // A plain pointer is enough, as the point is a member and cannot outlive its owner; a
        // counted one would keep the application object alive for good.
        explicit CPoint(CAppObject* outer) : m_outer(outer) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
        try {
            if (!ppv) return E_POINTER;
            *ppv = nullptr;
            // The point is a COM object with an identity of its own: it answers IUnknown itself
            // and doesn't offer the application's interfaces, which are reached through
            // GetConnectionPointContainer.
            if (riid != IID_IUnknown && riid != IID_IConnectionPoint) return E_NOINTERFACE;
            *ppv = static_cast<IConnectionPoint*>(this);
            AddRef();
            return S_OK;
        } catch (...) {
            return ghResultFromCaughtException();
        }
        STDMETHODIMP_(ULONG) AddRef() override { return m_outer->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_outer->Release(); }
        STDMETHODIMP GetConnectionInterface(IID* iid) override
        try {
            if (!iid) return E_POINTER;
            *iid = DIID_DVortAppEvents;
            return S_OK;
        } catch (...) {
            return ghResultFromCaughtException();
        }
        STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override
        try {
            // The application's QueryInterface checks container for null and adds the reference.
            return m_outer->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(container));
        } catch (...) {
            return ghResultFromCaughtException();
        }
        STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override
        try {
            if (!sink || !cookie) return E_POINTER;
            HRESULT hr = ghEnterCall(L"Advise", {});
            if (FAILED(hr)) return hr;
            ComPtr<IDispatch> d;
            // A sink may know the event interface by its own id or just as IDispatch. Either will
            // do, since events go out through Invoke.
            if (FAILED(sink->QueryInterface(DIID_DVortAppEvents, d.PutVoid())) &&
                FAILED(sink->QueryInterface(IID_IDispatch, d.PutVoid())))
                return CONNECT_E_CANNOTCONNECT;
            *cookie = ++m_nextCookie;
            // The counter is raised before use, so the first cookie is 1, and Unadvise does not
            // give a number back for reuse.
            m_sinks[*cookie] = d;
            return S_OK;
        } catch (...) {
            return ghResultFromCaughtException();
        }
        STDMETHODIMP Unadvise(DWORD cookie) override
        try {
            HRESULT hr = ghEnterCall(L"Unadvise", {std::to_wstring(cookie)});
            if (FAILED(hr)) return hr;
            // erase returns how many entries went, so an unknown or already removed cookie gives 0
            // and thus the error.
            return m_sinks.erase(cookie) ? S_OK : CONNECT_E_NOCONNECTION;
        } catch (...) {
            return ghResultFromCaughtException();
        }
        STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

        // Calls every sink with DISPID 14 and the path.
        void mvFireReferenceNotFound(const std::wstring& path)
        {
            auto sinks = m_sinks;  // a handler may unadvise
            // The copied ComPtrs also hold a reference, so a sink that is unadvised meanwhile
            // lives until the loop is done.
            for (auto& [cookie, sink] : sinks) {
                Variant arg(path);
                // One positional argument and no named ones.
                DISPPARAMS params = {arg.Get(), nullptr, 1, 0};
                Variant result;
                // A sink's failure is journalled and does not keep the next sink from being
                // called.
                HRESULT hr = sink->Invoke(14, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result.Put(),
                                          nullptr, nullptr);
                // The code takes "0x", eight digits and the terminator, 11 characters in total.
                wchar_t code[16];
                swprintf(code, 16, L"0x%08X", static_cast<unsigned>(hr));
                gvJournal(L"event", {L"14", path, code});
            }
        }

    private:
        CAppObject* m_outer;
        DWORD m_nextCookie = 0;
        std::map<DWORD, ComPtr<IDispatch>> m_sinks;
    };

    HRESULT mhGet(bool value, VARIANT_BOOL* out) noexcept
    {
        // Property reads come straight from the field without passing ghEnterCall, so unlike the
        // writes they can't be made to fail there.
        if (!out) return E_POINTER;
        *out = value ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // Behind one-line COM methods: these return, never throw.
    HRESULT mhPut(const wchar_t* label, bool& field, VARIANT_BOOL v) noexcept
    try {
        HRESULT hr = ghEnterCall(label, {v ? L"1" : L"0"});
        // The field keeps its old value when ghEnterCall reports a failure.
        if (SUCCEEDED(hr)) field = v != VARIANT_FALSE;
        return hr;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    HRESULT mhAddIn(const wchar_t* label, BSTR path, long* status) noexcept
    try {
        std::wstring p = path ? path : L"";
        HRESULT hr = ghEnterCall(label, {p});
        if (FAILED(hr)) return hr;
        // 1: the add-in's file is there; 0: not found.
        if (status) *status = gbFileThere(p) ? 1 : 0;
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    // Whether a referenced file can be found: as given, then by its name in the
    // working folder and the search folders.
    bool mbReferenceFound(const std::wstring& docPath, const std::wstring& ref) const
    {
        // The reference's own path has precedence; the folders below are tried with just its file
        // name, so a moved file is found wherever one of them holds that name.
        if (gbFileThere(gsResolveReference(docPath, ref))) return true;
        std::wstring name = gsFileName(ref);
        std::vector<std::wstring> folders{m_workingFolder};
        size_t start = 0;
        // "C:\a;D:\b" gives two folders. The test lets start equal the length, so an empty list or
        // a trailing ';' adds an empty entry, which is skipped below.
        while (start <= m_searchFolders.size()) {
            size_t semi = m_searchFolders.find(L';', start);
            folders.push_back(m_searchFolders.substr(start, semi == std::wstring::npos ? std::wstring::npos : semi - start));
            if (semi == std::wstring::npos) break;
            start = semi + 1;
        }
        for (auto f : folders) {
            // An empty folder would become "\" and look in the root of the current drive.
            if (f.empty()) continue;
            if (f.back() != L'\\') f += L'\\';
            if (gbFileThere(f + name)) return true;
        }
        return false;
    }

    CLSID m_clsid;
    CPoint m_point;
    bool m_userControl = false;
    bool m_visible = true;
    bool m_interactive = true;
    std::wstring m_workingFolder;
    std::wstring m_searchFolders;
    std::map<long, bool> m_toggles;
    // Documents by lowercased path; OpenDoc6 adds entries and CloseAllDocuments clears them.
    std::map<std::wstring, OpenDocPtr> m_open;
    // Holds the blocks that OpenDoc6 allocates for "grow" until the application object goes, so
    // that memory use climbs from one open to the next.
    std::vector<std::unique_ptr<char[]>> m_grown;
};

STDMETHODIMP CAppObject::OpenDoc6(BSTR path, long type, long options, BSTR configuration, long* errors,
                                  long* warnings, IVortDoc** doc)
try {
    // Once ghEnterCall has passed, the outcomes below are told through errors, warnings and doc:
    // finish returns S_OK even for a missing file, so a client must look at more than the HRESULT.
    if (!doc) return E_POINTER;
    *doc = nullptr;
    std::wstring p = path ? path : L"";
    std::wstring config = configuration ? configuration : L"";
    // A fresh state is filled for each call and dropped again if the document turns out to be open
    // already.
    auto state = std::make_shared<OpenDocState>();
    state->msPath = p;
    std::wstring why;
    bool exists = gbFileThere(p);
    bool read = exists && gbReadCadDocument(p, state->moDoc, &why);
    HRESULT hr = ghEnterCall(L"OpenDoc6", {p, std::to_wstring(type), std::to_wstring(options), config},
                             read ? &state->moDoc : nullptr, p);
    if (FAILED(hr)) return hr;
    long e = 0, w = 0;
    // Takes e and w by reference and so reports the flags as they stand when it is called; set
    // them before.
    auto finish = [&](IVortDoc* d) {
        if (errors) *errors = e;
        if (warnings) *warnings = w;
        *doc = d;
        gvJournal(L"opened", {p, std::to_wstring(e), std::to_wstring(w), d ? L"1" : L"0"});
        return S_OK;
    };
    if (!exists) {
        // The same bit marks a missing reference further down, but there the opening goes on.
        e = 0x2;
        return finish(nullptr);
    }
    // Type 0 accepts any document; another number must match the type in the file, not its
    // extension. Asking for 2 when the file says Part, which is 1, ends with error 0x1.
    if (!read || (type != 0 && type != static_cast<long>(state->moDoc.meType))) {
        e = 0x1;
        return finish(nullptr);
    }
    CadDocument& d = state->moDoc;
    // Flags from the directives are the base, and the checks below add theirs with OR, so none is
    // lost.
    e |= static_cast<long>(giParseNumber(d.moGetDirective(L"open.errors").value_or(L"0")));
    w |= static_cast<long>(giParseNumber(d.moGetDirective(L"open.warnings").value_or(L"0")));
    DWORD attributes = ::GetFileAttributesW(p.c_str());
    if (attributes & FILE_ATTRIBUTE_READONLY) w |= 0x2;
    for (const auto& ref : d.mvReferences) {
        if (mbReferenceFound(p, ref)) continue;
        e |= 0x2;
        // The sinks run here, inside the call, so a client hears of the missing reference before
        // OpenDoc6 returns. The path sent is the resolved one, not the text in the document.
        m_point.mvFireReferenceNotFound(gsResolveReference(p, ref));
    }
    long long grow = giParseNumber(gsControlValue(L"grow"), 0);
    if (grow > 0) {
        // Widened before multiplying, so the product is not computed in a narrower type; grow=2
        // gives 2097152 bytes.
        size_t bytes = static_cast<size_t>(grow) * 1024 * 1024;
        auto block = std::make_unique<char[]>(bytes);
        // One write per 4096 bytes reaches the whole block, so it counts as memory in use; grow=1
        // takes 256 writes.
        for (size_t i = 0; i < bytes; i += 4096) block[i] = 1;
        m_grown.push_back(std::move(block));
    }
    // Comes after the events and the memory growth, so those still happen, but before m_open is
    // touched: the document does not count as open.
    if (giParseNumber(d.moGetDirective(L"open.null").value_or(L"0")) != 0) return finish(nullptr);
    std::wstring key = gsLower(p);
    auto it = m_open.find(key);
    // A second open gives a new object over the state already held, so changes in that state are
    // kept and not replaced by the file's content. The flags still come from the file as just
    // read.
    if (it != m_open.end()) {
        w |= 0x80;
        return finish(gpoNewDocObject(it->second));
    }
    // Parts and assemblies get at least one configuration, so that the next line has a name to
    // make active. This changes the state in memory, not the file.
    if (d.mvConfigurations.empty() && d.meType != CadDocType::Drawing) d.mvConfigurations.push_back({L"Default"});
    if (d.msActiveConfiguration.empty() && !d.mvConfigurations.empty()) d.msActiveConfiguration = d.mvConfigurations[0].msName;
    // The last release decides, not the highest: for the year 2013 the threshold is 6000, so a
    // history ending in 5000 is not current even if a higher number stands before it.
    state->mbCurrentAtOpen = d.miLastRelease() >= giCadReleaseValue(giStandInYear);
    // Placed after the early returns, so an open that failed leaves no entry behind.
    m_open[key] = state;
    return finish(gpoNewDocObject(state));
} catch (...) {
    return ghResultFromCaughtException();
}

} // namespace

IVortApp* gpoNewAppObject(REFCLSID clsid) { return new CAppObject(clsid); }

// The cast is unchecked, so app must be an object made by gpoNewAppObject. The caller receives a
// reference to release.
IConnectionPoint* gpoAppConnectionPoint(IVortApp* app) { return static_cast<CAppObject*>(app)->mpoPoint(); }
