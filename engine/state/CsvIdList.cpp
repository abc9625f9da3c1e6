/*
 * Turns a CSV file of number pairs into search results: the bytes are decoded to text, the text is
 * parsed into pairs, and the pairs are looked up in the vault with one batch call. Decoding and
 * parsing run together under gbTakeCsvIdList, which leaves the pairs in the search criteria. The
 * lookup is a separate, later call that takes the pairs as an argument. Failures to read the file
 * or to query the vault are shown in message boxes and returned as false or -1.
 */
#include "state/CsvIdList.h"
#include <oleauto.h>
#include <cstdlib>
#include "Bstr.h"
#include "ComError.h"
#include "ComPtr.h"
#include "KorvidVault.h"
#include "Lexara.h"
#include "analysis/AnalysisUi.h"
#include "util/FileUtil.h"
#include "util/Str.h"
#include "util/TranslatedFormat.h"

namespace {

// Works on a copy of the field so that wcstol cannot read on into the next one. Conversion stops
// at the first character that does not belong to the number: "12\n34" gives 12. Values out of
// range give the largest or smallest long.
std::int32_t Number(const std::wstring& text, size_t begin, size_t end)
{
    const std::wstring field = text.substr(begin, end - begin);
    return static_cast<std::int32_t>(std::wcstol(field.c_str(), nullptr, 10));
}

}  // namespace

bool gbDecodeCsvText(const std::string& bytes, std::wstring& text)
{
    std::wstring wide;
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) {
        if (bytes.size() % 2 != 0)
            return false;
        wide.resize((bytes.size() - 2) / 2);
        for (size_t i = 0; i < wide.size(); ++i)
            wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                           (static_cast<unsigned char>(bytes[2 + 2 * i + 1]) << 8));
        for (size_t i = 0; i < wide.size(); ++i) {
            const bool high = wide[i] >= 0xD800 && wide[i] <= 0xDBFF;
            const bool low = wide[i] >= 0xDC00 && wide[i] <= 0xDFFF;
            if (low || (high && (i + 1 == wide.size() || wide[i + 1] < 0xDC00 || wide[i + 1] > 0xDFFF)))
                return false;
            // Steps over the low half of a valid pair, which the next pass would otherwise reject
            // as a lone surrogate.
            if (high)
                ++i;
        }
    } else {
        const size_t skip = bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
        const int size = static_cast<int>(bytes.size() - skip);
        // MultiByteToWideChar fails for a length of zero, so an empty file, or one with just the
        // mark, bypasses it and gives empty text.
        if (size > 0) {
            const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data() + skip, size, nullptr, 0);
            if (length <= 0)
                return false;
            wide.resize(static_cast<size_t>(length));
            ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data() + skip, size, wide.data(), length);
        }
    }
    // A NUL is no character of a text file (a UTF-16 file without its mark has many).
    if (wide.find(L'\0') != std::wstring::npos)
        return false;
    // The output is first touched here, after the checks, so a false return leaves the caller's
    // text as it was.
    text.clear();
    text.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i)
        if (!(wide[i] == L'\r' && i + 1 < wide.size() && wide[i + 1] == L'\n'))
            text += wide[i];
    return true;
}

// For "10;1\n20;2" the first record reads 10, then "1\n20" up to the next ";", which gives 1. The
// position then moves behind the line break, and the last record reads 20 and 2. Each pass either
// moves past a line break or ends the loop.
std::vector<CsvIdPair> gvParseCsvIdPairs(const std::wstring& text)
{
    std::vector<CsvIdPair> pairs;
    size_t pos = 0;
    while (pos < text.size()) {
        CsvIdPair pair;
        // The first field ends at the first ";"; without one it is empty and
        // the content stays where it is.
        const size_t semicolon = text.find(L';', pos);
        size_t second = pos;
        if (semicolon != std::wstring::npos) {
            pair.first = Number(text, pos, semicolon);
            second = semicolon + 1;
        }
        // The second field is not taken off the content: the next record
        // begins after the line break that follows the first field.
        const size_t next = text.find(L';', second);
        if (next == std::wstring::npos) {
            const size_t lineEnd = text.find(L'\n', second);
            pair.second = Number(text, second, lineEnd == std::wstring::npos ? text.size() : lineEnd);
            pairs.push_back(pair);
            break;
        }
        pair.second = Number(text, second, next);
        pairs.push_back(pair);
        const size_t lineEnd = text.find(L'\n', second);
        if (lineEnd == std::wstring::npos)
            break;
        pos = lineEnd + 1;
    }
    return pairs;
}

bool gbGetDataFromCsv(const std::wstring& path, std::vector<CsvIdPair>& pairs)
{
    pairs.clear();
    std::string bytes;
    DWORD error = ERROR_SUCCESS;
    std::wstring text;
    if (!gbReadWholeFile(path, bytes, error) || !gbDecodeCsvText(bytes, text)) {
        giAnalysisMessageBox(nullptr, gsFormat(gsTranslatedFormat(442, L"Could not read file data from '%s' for upgrade.").c_str(),
                                                 path.c_str()),
                             MB_OK | MB_ICONERROR);
        return false;
    }
    pairs = gvParseCsvIdPairs(text);
    return true;
}

// The folders are cleared and the pairs emptied even when reading fails; csvMode and csvPath
// change only on success.
bool gbTakeCsvIdList(const std::wstring& path, SearchCriteria& criteria)
{
    criteria.folders.clear();
    if (!gbGetDataFromCsv(path, criteria.csvIdPairs)) {
        gvShowComFailure(L"mbGetDataFromCSV()", E_UNEXPECTED);
        return false;
    }
    criteria.csvMode = true;
    criteria.csvPath = path;
    return true;
}

std::int32_t giSelectCsvIds(IKvdVault* vault, const std::vector<CsvIdPair>& pairs, CUpgradeMgr& manager)
{
    if (pairs.empty())
        return 0;
    // Set anew before the steps below, so that the catch block can name the one that failed.
    const wchar_t* label = L"";
    try {
        if (!vault)
            throw ComError(E_POINTER, label);
        label = L"CreateSearch()";
        ComPtr<IKvdSearch> search;
        gvThrowIfFailed(vault->CreateSearch(search.Put()), label);
        label = L"IKvdBatchLookup";
        ComPtr<IKvdBatchLookup> lookup = search.QueryTo<IKvdBatchLookup>();
        label = L"Lookup()";
        ComPtr<IRecordInfo> info;
        // A VT_RECORD array needs this record info to know the layout of its KvdLookupItem
        // elements.
        gvThrowIfFailed(::GetRecordInfoFromGuids(LIBID_KorvidVaultLib, 5, 29, 0, __uuidof(KvdLookupItem), info.Put()),
                        label);
        SafeArray items(::SafeArrayCreateVectorEx(VT_RECORD, 0, static_cast<ULONG>(pairs.size()), info.Get()));
        if (!items.Get())
            throw ComError(E_OUTOFMEMORY, label);
        {
            // The inner scope ends the data accessor's life before the array is handed to Lookup.
            SafeArrayData<KvdLookupItem> data(items.Get());
            for (size_t i = 0; i < pairs.size(); ++i)
                data[i] = {pairs[i].first, pairs[i].second, 0, 0};
        }
        SAFEARRAY* input = items.Get();
        ComPtr<IKvdItemEnumerator> found;
        gvThrowIfFailed(lookup->Lookup(&input, found.Put()), label);
        return manager.miProcessSearchResults2(found.Get());
    } catch (const ComError& e) {
        gvShowComFailure(label, e.GetErrorCode());
        return -1;
    }
}
