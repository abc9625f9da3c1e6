/*
 * Turns a registration script into a tree of roots, keys and values, then walks that tree to
 * create or delete registry entries. ScriptParser is a recursive descent parser over a single
 * position in the text: Next cuts tokens, ParseBody calls itself for nested braces, and ParseError
 * unwinds from whatever depth it is thrown at. mhApply parses everything first, then hands each
 * root to RegisterNodes, which stops at the first error, or to UnregisterNodes, which carries on
 * and reports the first error. Both public operations go through mhApply, and registration can
 * call it a second time to clean up after a failure.
 */
#include "Registrar.h"
#include <cwctype>
#include <optional>
#include <vector>
#include "ComBoundary.h"
#include "StrConv.h"
#include "UniqueHandle.h"

namespace {

// The two walks read these differently: None and NoRemove act alike on registration, None and
// ForceRemove act alike on unregistration.
enum class KeyFlag { None, NoRemove, ForceRemove, Delete };

struct RegValue {
    wchar_t wcType = L's';  // 's' text, 'd' DWORD
    std::wstring sText;
};

// An empty sName marks a carrier that takes one named value from ParseBody to its caller; nodes
// that reach the registry walks have a name.
struct RegNode {
    std::wstring sName;
    KeyFlag eFlag = KeyFlag::None;
    std::optional<RegValue> oDefault;
    std::vector<std::pair<std::wstring, RegValue>> vValues;
    std::vector<RegNode> vChildren;
};

struct RegRoot {
    HKEY hRoot = nullptr;
    bool bClasses = false;  // HKCR: redirected for per-user registration
    std::vector<RegNode> vKeys;
};

struct ParseError {};

// Holds references to the text and the table, so both must outlive the parser. The tree it returns
// owns copies of its strings and depends on neither.
class ScriptParser {
public:
    ScriptParser(const std::wstring& text, const std::map<std::wstring, std::wstring>& repl)
        : m_text(text), m_repl(repl) {}

    std::vector<RegRoot> Parse()
    {
        std::vector<RegRoot> roots;
        std::wstring tok;
        while (Next(tok)) {
            RegRoot root = RootOf(tok);
            Expect(L"{");
            root.vKeys = ParseBody();
            for (const RegNode& n : root.vKeys)
                if (n.sName.empty())
                    throw ParseError();  // a named value outside any key
            roots.push_back(std::move(root));
        }
        return roots;
    }

private:
    static RegRoot RootOf(const std::wstring& t)
    {
        RegRoot r;
        if (_wcsicmp(t.c_str(), L"HKCR") == 0 || _wcsicmp(t.c_str(), L"HKEY_CLASSES_ROOT") == 0) {
            r.hRoot = HKEY_CLASSES_ROOT;
            // Set for this root alone: a script that names HKCU or HKLM outright is written there
            // even in a per-user run.
            r.bClasses = true;
        } else if (_wcsicmp(t.c_str(), L"HKCU") == 0 || _wcsicmp(t.c_str(), L"HKEY_CURRENT_USER") == 0) {
            r.hRoot = HKEY_CURRENT_USER;
        } else if (_wcsicmp(t.c_str(), L"HKLM") == 0 || _wcsicmp(t.c_str(), L"HKEY_LOCAL_MACHINE") == 0) {
            r.hRoot = HKEY_LOCAL_MACHINE;
        } else if (_wcsicmp(t.c_str(), L"HKU") == 0 || _wcsicmp(t.c_str(), L"HKEY_USERS") == 0) {
            r.hRoot = HKEY_USERS;
        } else {
            throw ParseError();
        }
        return r;
    }

    // Keys and values up to and including the closing brace.
    std::vector<RegNode> ParseBody()
    {
        std::vector<RegNode> nodes;
        std::wstring tok;
        bool quoted = false;
        for (;;) {
            if (!Next(tok, &quoted))
                throw ParseError();
            if (!quoted && tok == L"}")
                return nodes;
            // Only the bare word starts a named value; a key called val has to be quoted. The same
            // holds for the three flag words below.
            if (!quoted && _wcsicmp(tok.c_str(), L"val") == 0) {
                std::wstring name;
                if (!Next(name))
                    throw ParseError();
                Expect(L"=");
                RegValue v = ParseValue();
                // A named value belongs to the key whose body we are in; keep it
                // on a nameless placeholder the caller folds in.
                RegNode holder;
                holder.vValues.emplace_back(name, v);
                holder.sName.clear();
                nodes.push_back(std::move(holder));
                continue;
            }
            RegNode node;
            if (!quoted) {
                if (_wcsicmp(tok.c_str(), L"NoRemove") == 0)
                    node.eFlag = KeyFlag::NoRemove;
                else if (_wcsicmp(tok.c_str(), L"ForceRemove") == 0)
                    node.eFlag = KeyFlag::ForceRemove;
                else if (_wcsicmp(tok.c_str(), L"Delete") == 0)
                    node.eFlag = KeyFlag::Delete;
                if (node.eFlag != KeyFlag::None && !Next(tok, &quoted))
                    throw ParseError();
            }
            if (!quoted && (tok == L"{" || tok == L"}" || tok == L"="))
                throw ParseError();
            node.sName = tok;
            // What follows the name is optional, so the parser looks one token ahead and goes back
            // to save if that token belongs to the next entry. In "A = s 'x' B", save moves behind
            // 'x', B is read into look, and the reset lets the loop read B again as a key of its
            // own.
            size_t save = m_pos;
            std::wstring look;
            bool lookQuoted = false;
            if (Next(look, &lookQuoted) && !lookQuoted && look == L"=") {
                node.oDefault = ParseValue();
                save = m_pos;
                if (!Next(look, &lookQuoted))
                    throw ParseError();
            }
            if (!lookQuoted && look == L"{") {
                // The recursion consumes the matching closing brace. Nameless carriers give their
                // values to this key and real nodes become its children, both in script order.
                for (RegNode& child : ParseBody()) {
                    if (child.sName.empty())
                        node.vValues.insert(node.vValues.end(), child.vValues.begin(), child.vValues.end());
                    else
                        node.vChildren.push_back(std::move(child));
                }
            } else {
                m_pos = save;
            }
            nodes.push_back(std::move(node));
        }
    }

    RegValue ParseValue()
    {
        RegValue v;
        std::wstring type, text;
        bool quoted = false;
        if (!Next(type, &quoted) || quoted || type.size() != 1)
            throw ParseError();
        v.wcType = static_cast<wchar_t>(std::towlower(type[0]));
        if (v.wcType != L's' && v.wcType != L'd')
            throw ParseError();
        if (!Next(v.sText, &quoted) || !quoted)
            throw ParseError();
        if (v.wcType == L'd') {
            wchar_t* end = nullptr;
            // Base 0 takes decimal, 0x hex and leading-zero octal: '0x10' is 16 and '010' is 8.
            // For '12x' end stops at the x, and the script is rejected before anything is written.
            wcstoul(v.sText.c_str(), &end, 0);
            if (v.sText.empty() || *end)
                throw ParseError();
        }
        return v;
    }

    void Expect(const wchar_t* want)
    {
        std::wstring tok;
        bool quoted = false;
        if (!Next(tok, &quoted) || quoted || tok != want)
            throw ParseError();
    }

    // One token: a brace, '=', a quoted text (replacements applied) or a bare
    // word (replacements applied). False at the end of the text.
    bool Next(std::wstring& tok, bool* quoted = nullptr)
    {
        while (m_pos < m_text.size() && std::iswspace(m_text[m_pos]))
            ++m_pos;
        if (m_pos >= m_text.size())
            return false;
        tok.clear();
        if (quoted)
            *quoted = false;
        wchar_t c = m_text[m_pos];
        if (c == L'{' || c == L'}' || c == L'=') {
            tok = c;
            ++m_pos;
            return true;
        }
        std::wstring raw;
        if (c == L'\'') {
            if (quoted)
                *quoted = true;
            ++m_pos;
            for (;;) {
                if (m_pos >= m_text.size())
                    throw ParseError();
                wchar_t d = m_text[m_pos++];
                if (d == L'\'') {
                    // Reading 'it''s', d is the quote after "it" and the next character is a quote
                    // too, so both are passed, one is kept and the text goes on to give "it's".
                    if (m_pos < m_text.size() && m_text[m_pos] == L'\'') {
                        raw += L'\'';
                        ++m_pos;
                        continue;
                    }
                    break;
                }
                raw += d;
            }
        } else {
            while (m_pos < m_text.size() && !std::iswspace(m_text[m_pos]) && m_text[m_pos] != L'{' &&
                   m_text[m_pos] != L'}' && m_text[m_pos] != L'=' && m_text[m_pos] != L'\'')
                raw += m_text[m_pos++];
        }
        // Replacements go in after the token is cut, so a module path with spaces, quotes or
        // braces stays one token.
        tok = Replace(raw);
        return true;
    }

    std::wstring Replace(const std::wstring& raw) const
    {
        std::wstring out;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != L'%') {
                out += raw[i];
                continue;
            }
            size_t end = raw.find(L'%', i + 1);
            if (end == std::wstring::npos)
                throw ParseError();
            std::wstring name = raw.substr(i + 1, end - i - 1);
            if (name.empty()) {
                out += L'%';
            } else {
                // Names are matched with case, and an unknown one is an error instead of being
                // left in the text. The inserted value is not scanned again, so a percent sign in
                // it is kept.
                auto it = m_repl.find(name);
                if (it == m_repl.end())
                    throw ParseError();
                out += it->second;
            }
            // Jumps to the closing percent sign, which ++i then passes. For "50%%" i is 2 and end
            // is 3, the name between them is empty, and the result is "50%".
            i = end;
        }
        return out;
    }

    const std::wstring& m_text;
    const std::map<std::wstring, std::wstring>& m_repl;
    size_t m_pos = 0;
};

HRESULT HrOf(LONG err) { return err == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(err); }

// A missing key counts as deleted, whether it was absent from the start or already went with the
// tree call, so repeated runs succeed.
LONG DeleteKeyTree(HKEY parent, const std::wstring& name)
{
    LONG err = ::RegDeleteTreeW(parent, name.c_str());
    if (err == ERROR_SUCCESS)
        err = ::RegDeleteKeyW(parent, name.c_str());
    return err == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : err;
}

// A null name writes the key's default value. The text size is in bytes and includes the
// terminating null: "abc" gives (3 + 1) * 2 = 8.
LONG SetValue(HKEY key, const wchar_t* name, const RegValue& v)
{
    if (v.wcType == L'd') {
        DWORD dw = static_cast<DWORD>(wcstoul(v.sText.c_str(), nullptr, 0));
        return ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dw), sizeof dw);
    }
    return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.sText.c_str()),
                            static_cast<DWORD>((v.sText.size() + 1) * sizeof(wchar_t)));
}

LONG RegisterNodes(HKEY parent, const std::vector<RegNode>& nodes)
{
    for (const RegNode& n : nodes) {
        // The old tree has to go before the key is created, or subkeys and values from an earlier
        // registration would survive under a ForceRemove key.
        if (n.eFlag == KeyFlag::Delete || n.eFlag == KeyFlag::ForceRemove) {
            if (LONG err = DeleteKeyTree(parent, n.sName))
                return err;
            if (n.eFlag == KeyFlag::Delete)
                continue;
        }
        UniqueHKey key;
        if (LONG err = ::RegCreateKeyExW(parent, n.sName.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                         key.Put(), nullptr))
            return err;
        if (n.oDefault)
            if (LONG err = SetValue(key.Get(), nullptr, *n.oDefault))
                return err;
        for (const auto& [name, v] : n.vValues)
            if (LONG err = SetValue(key.Get(), name.c_str(), v))
                return err;
        if (LONG err = RegisterNodes(key.Get(), n.vChildren))
            return err;
    }
    return ERROR_SUCCESS;
}

LONG UnregisterNodes(HKEY parent, const std::vector<RegNode>& nodes)
{
    LONG result = ERROR_SUCCESS;
    for (const RegNode& n : nodes) {
        LONG err = ERROR_SUCCESS;
        // The key itself and its default value stay; children in the script are handled by their
        // own flags, and the listed named values are deleted.
        if (n.eFlag == KeyFlag::NoRemove) {
            UniqueHKey key;
            LONG open = ::RegOpenKeyExW(parent, n.sName.c_str(), 0, KEY_READ | KEY_WRITE, key.Put());
            if (open == ERROR_FILE_NOT_FOUND)
                continue;
            err = open;
            if (open == ERROR_SUCCESS) {
                err = UnregisterNodes(key.Get(), n.vChildren);
                for (const auto& value : n.vValues) {
                    LONG del = ::RegDeleteValueW(key.Get(), value.first.c_str());
                    if (del != ERROR_SUCCESS && del != ERROR_FILE_NOT_FOUND && err == ERROR_SUCCESS)
                        err = del;
                }
            }
        } else if (n.eFlag != KeyFlag::Delete) {
            // Takes the whole tree, including subkeys and values the script does not name. A
            // Delete entry does not get here, as registration wrote nothing for it.
            err = DeleteKeyTree(parent, n.sName);
        }
        if (err != ERROR_SUCCESS && result == ERROR_SUCCESS)
            result = err;
    }
    return result;
}

}  // namespace

HRESULT CRegistrar::mhApply(const std::wstring& script, bool perUser, bool doRegister) const noexcept
{
    try {
        std::vector<RegRoot> roots = ScriptParser(script, m_replacements).Parse();
        LONG result = ERROR_SUCCESS;
        for (const RegRoot& root : roots) {
            UniqueHKey classes;
            HKEY base = root.hRoot;
            if (root.bClasses && perUser) {
                if (LONG err = ::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0,
                                                 KEY_READ | KEY_WRITE, nullptr, classes.Put(), nullptr))
                    return HrOf(err);
                base = classes.Get();
            }
            LONG err = doRegister ? RegisterNodes(base, root.vKeys) : UnregisterNodes(base, root.vKeys);
            if (err != ERROR_SUCCESS && result == ERROR_SUCCESS)
                result = err;
            if (doRegister && err != ERROR_SUCCESS)
                break;
        }
        return HrOf(result);
    } catch (const ParseError&) {
        return E_INVALIDARG;
    } catch (...) {
        return ghResultFromCaughtException();
    }
}

HRESULT CRegistrar::mhRegister(const std::wstring& script, bool perUser) const noexcept
{
    HRESULT hr = mhApply(script, perUser, true);
    // The clean-up is the normal unregistration of the whole script, so it relies on keys not yet
    // written counting as removed. Its result is dropped, and the caller gets the error that
    // stopped the registration.
    if (FAILED(hr) && hr != E_INVALIDARG)
        mhApply(script, perUser, false);
    return hr;
}

HRESULT CRegistrar::mhUnregister(const std::wstring& script, bool perUser) const noexcept
{
    return mhApply(script, perUser, false);
}

HRESULT CRegistrar::mhLoadScript(HMODULE module, UINT id, std::wstring& script) noexcept
{
    HRSRC res = ::FindResourceW(module, MAKEINTRESOURCEW(id), L"REGISTRY");
    if (!res)
        return HRESULT_FROM_WIN32(::GetLastError());
    HGLOBAL data = ::LoadResource(module, res);
    const char* text = data ? static_cast<const char*>(::LockResource(data)) : nullptr;
    if (!text)
        return HRESULT_FROM_WIN32(::GetLastError());
    try {
        // Resource data is not null-terminated, so its length has to come from SizeofResource.
        script = gsWiden(std::string(text, ::SizeofResource(module, res)));
    } catch (...) {
        return ghResultFromCaughtException();
    }
    return S_OK;
}
