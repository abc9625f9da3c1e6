#pragma once
// The CAD stand-in's document format: a small UTF-8 text file that holds a
// document's type, release history, references, configurations, sheets,
// properties and the directives that make the stand-in misbehave on purpose.
// Read by the CAD stand-in, the vault generator and the file-format library;
// written by the CAD stand-in when it saves and by test fixtures.
//
// File layout: the first line is "VORTAN DOCUMENT 1"; each further line is
// "Key=Value" (blank lines and lines starting with '#' are ignored):
//   Type=Part|Assembly|Drawing
//   Release=<text>            one per saved format, oldest first ("17000")
//   Reference=<path>          referenced document; relative to the document's folder
//   Configuration=<name>|<rebuild mark 0/1>|<display data mark 0/1>
//   ActiveConfiguration=<name>
//   Sheet=<name>              drawings
//   ActiveSheet=<name>
//   Property=<name>|<value>
//   Toggle=<number>|<0/1>     document user preference toggles
//   CustomPropertiesUpgraded=0/1, CosmeticThreadsUpgraded=0/1, BomDataMissing=0/1
//   LastRebuild=None|Plain|Forced
//   Directive=<key>=<value>   misbehaviour (see CadDirectives.h)
#include <windows.h>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class CadDocType { None = 0, Part = 1, Assembly = 2, Drawing = 3 };

struct CadConfiguration {
    std::wstring msName;
    bool mbRebuildMark = false;
    bool mbDisplayDataMark = false;
};

struct CadDocument {
    CadDocType meType = CadDocType::Part;
    std::vector<std::wstring> mvHistory;
    std::vector<std::wstring> mvReferences;
    std::vector<CadConfiguration> mvConfigurations;
    std::wstring msActiveConfiguration;
    std::vector<std::wstring> mvSheets;
    std::wstring msActiveSheet;
    std::vector<std::pair<std::wstring, std::wstring>> mvProperties;
    std::map<int, bool> mmToggles;
    bool mbCustomPropertiesUpgraded = false;
    bool mbCosmeticThreadsUpgraded = false;
    bool mbBomDataMissing = false;
    std::wstring msLastRebuild = L"None";
    std::vector<std::pair<std::wstring, std::wstring>> mvDirectives;

    // The configuration of that name (case-insensitive), or null.
    CadConfiguration* mpoFindConfiguration(const std::wstring& name);
    // The first directive value of key, if any.
    std::optional<std::wstring> moGetDirective(const std::wstring& key) const;
    // The highest leading decimal number of the history texts (0 when empty).
    int miHighestRelease() const;
    // The leading number of the last history text (0 when empty).
    int miLastRelease() const;
};

// Parses the file; false with a reason in error (when given) when the file
// cannot be read or is not a document of this format.
bool gbReadCadDocument(const std::wstring& path, CadDocument& doc, std::wstring* error = nullptr);
bool gbParseCadDocument(const std::string& utf8, CadDocument& doc, std::wstring* error = nullptr);
// Writes the whole file through a temporary file beside it that replaces the
// old one, so a failed write leaves the old document untouched. False with the
// Win32 error in GetLastError() on failure.
bool gbWriteCadDocument(const std::wstring& path, const CadDocument& doc);
std::string gsFormatCadDocument(const CadDocument& doc);

// Version history value that saving in a release writes, the threshold of its
// format: 2008 3800, 2009 4100, 2010 4400, 2011 4700, 2012 5000, from 2013 on
// 6000 + 1000 x (year - 2013). 0 for years before 2008.
int giCadReleaseValue(int year);
// Document type from the file extension (".vtnprt"/".prt" part and so on).
CadDocType geCadDocTypeFromPath(const std::wstring& path);
// The leading decimal digits of a history text as a number (0 without digits).
int giLeadingNumber(const std::wstring& text);
// A referenced path resolved against the folder of the referencing document.
std::wstring gsResolveReference(const std::wstring& docPath, const std::wstring& ref);
