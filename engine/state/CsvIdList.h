#pragma once
// The CSV identifier list of the coordinator's search: the Search page reads
// the file into the wizard's identifier pairs, the Files page looks the pairs
// up in the vault and turns what the vault finds into the manager's search
// results. Failures are reported by the selection's message boxes (the
// analysis' hooks); nothing throws.
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>
#include "state/WizardState.h"

struct IKvdVault;

// The file's bytes as Unicode text: a UTF-16LE byte-order mark means
// UTF-16LE, anything else UTF-8 (with or without its mark); CR LF is read as
// LF. False when the bytes are not valid text in that encoding (bytes that no
// UTF-8 sequence makes, an odd UTF-16 length, a lone surrogate, a NUL).
bool gbDecodeCsvText(const std::string& bytes, std::wstring& text);

// The pairs of the text, in file order. Each record is a first field up to
// ";" and a second one up to the next ";" (or, when none follows, up to the
// line break, and that record is the last); each field is read as a C
// decimal number (leading white space skipped; no digits give 0), so blank
// lines, headers and other text give 0 or take the next number. A last
// record without a line break after it counts.
std::vector<CsvIdPair> gvParseCsvIdPairs(const std::wstring& text);

// Reads the file into pairs (emptied first). False, after text 442, when the
// file cannot be read or is not valid text.
bool gbGetDataFromCsv(const std::wstring& path, std::vector<CsvIdPair>& pairs);

// The Search page's Next in CSV mode once the path is checked: reads the
// pairs into the criteria and sets the CSV mode and path. False, after the
// reader's text 442 and text 201, when the file cannot be read.
bool gbTakeCsvIdList(const std::wstring& path, SearchCriteria& criteria);

// The Files page in CSV mode: one batch lookup of the pairs in the vault
// (pairs the vault does not know are left out), then the manager's search
// results from what it found (duplicates dropped). The number of search
// results; 0 without pairs (the previous results stay); -1 after text 201
// when a vault call failed.
std::int32_t giSelectCsvIds(IKvdVault* vault, const std::vector<CsvIdPair>& pairs, CUpgradeMgr& manager);
