#pragma once
// The line-based blocks of a work instruction file: the Users block and the
// Files blocks, read from the file's bytes (narrow code page) apart from the
// manager, and the text rules shared by writer and reader.
#include <windows.h>
#include <string>
#include <vector>

// One line of a Files block: "doc folder version processed=flags".
struct WifFileLine {
    int documentId = 0;
    int folderId = 0;
    int version = 0;
    bool processed = false;
    int flags = 0;
    int line = 0;  // its number in the file, counted from 1
};

enum class WifFilesResult {
    Read,            // every block read
    MalformedLine,   // a line inside a block is not five numbers in their ranges (see geParseWifFiles)
    ForeignSection,  // a section other than "Files"/"End_Files" inside an open block
    Unclosed,        // the file ends inside a block
};

enum class WifUsersResult {
    Read,            // the block read up to its "End Users"
    Missing,         // no "Users" section
    ForeignSection,  // another section inside the block
    Unclosed,        // the file ends inside the block
    BadNumber,       // a line inside the block is not a user id
};

// Where a block reader stopped short: the line (counted from 1) and its
// trimmed text; line 0 when the reader reached the end of the file.
struct WifBlockFault {
    int line = 0;
    std::string text;
};

// The user ids between "Users" and "End Users", appended to users; a line
// that is not a number (see gbWifParseNumber) ends the reading. Another
// section inside the block ends the reading. fault (optional) tells where a
// reading that is not Read stopped.
WifUsersResult geParseWifUsers(const std::string& bytes, std::vector<int>& users, WifBlockFault* fault = nullptr);

// The complete Files blocks in file order. A file line is exactly as the
// writer makes it: five numbers (see gbWifParseNumber) "doc folder version
// processed=flags" with single separators, from the start of its line, right
// after the previous line of the block; version 1 to 32767, processed 0 or 1,
// flags 0 to 3. A "Files" section inside an open
// block drops that block. A block still open at the end of the file is
// dropped and the result is Unclosed. On a failure the blocks read so far
// stay in batches; fault (optional) tells where the reading stopped.
WifFilesResult geParseWifFiles(const std::string& bytes, std::vector<std::vector<WifFileLine>>& batches,
                               WifBlockFault* fault = nullptr);

// A number as the writer puts it: decimal digits only (no sign, no blanks,
// nothing after them) with a value from 0 to max.
bool gbWifParseNumber(const char* begin, const char* end, long long max, long long& value);
bool gbWifParseNumber(const std::wstring& text, long long max, long long& value);

// A text value as the writer puts it on its key line: each line break
// (CR LF, CR or LF) becomes one blank, so a value cannot add lines.
std::wstring gsWifOneLine(const std::wstring& text);

// The bytes of a one-line text value in the file: the text in the narrow code
// page, and in one more pair of double quotes when it begins and ends with
// the same quote character, which the reader removes (as the profile-string
// functions do). False when a character has no form in the code page.
bool gbWifValueBytes(const std::wstring& text, std::string& bytes);
