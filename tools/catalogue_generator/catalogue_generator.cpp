// Builds the C++ source of the translation catalogue from the translation folder:
//   languages.txt  the language codes in index order, English first;
//   magnora.pot    the English texts, the catalogue's keys, in ascending byte order;
//   <code>.po      translations of one language (optional; missing texts stay English).
// Usage: catalogue_generator <translation folder> <output .cpp>
// Every fault in the sources is reported as "file:line: reason" and the program exits with 1 without
// touching the output, so a bad entry fails the build instead of crashing a formatter at run time.

#include "appframe/format_specifiers.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kKeysFile = "magnora.pot";
constexpr const char* kLanguagesFile = "languages.txt";

struct PoEntry {
    std::string msgid;
    std::string msgstr;
    // Counted from 1 and naming the msgid line; a msgstr fault is reported at line + 1.
    int line = 0;
};

class Problems {
public:
    void Add(const fs::path& file, int line, const std::string& why)
    {
        std::cerr << file.string() << ":" << line << ": " << why << "\n";
        ++m_count;
    }
    bool Any() const { return m_count > 0; }

private:
    int m_count = 0;
};

bool ReadLines(const fs::path& path, std::vector<std::string>& lines)
{
    // Read as bytes, with a trailing carriage return and a leading byte order mark taken off by
    // hand, so files with either line ending give the same texts.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    if (!lines.empty() && lines[0].compare(0, 3, "\xEF\xBB\xBF") == 0)
        lines[0].erase(0, 3);
    return !in.bad();
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int extra = 0;
        uint32_t cp = 0;
        // The lead byte settles the length and its payload bits. 0xC0 and 0xC1 could only start
        // overlong forms and 0xF5 upward lies past U+10FFFF, so both fall to the refusal.
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte would sit at i + extra, so that index has to exist: a
        // two-byte lead as the final character is refused here, before anything is read past it.
        if (i + extra >= text.size())
            return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: C3 BC gives 0x03 first, then 0x03 * 64 + 0x3C
            // = 0xFC, which is U+00FC.
            cp = (cp << 6) | (d & 0x3F);
        }
        // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, which needs one byte,
        // and ED A0 80 to the surrogate 0xD800.
        const bool overlongOrSurrogate = extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF));
        // F4 90 80 80 decodes to 0x110000, one past the last code point.
        const bool outOfRange = extra == 3 && (cp < 0x10000 || cp > 0x10FFFF);
        if (overlongOrSurrogate || outOfRange)
            return false;
        i += extra + 1;
    }
    return true;
}

// Reads `keyword "text"` with the escapes \n \t \" \\; false with a reason otherwise.
bool ReadQuoted(const std::string& line, const std::string& keyword, std::string& text, std::string& why)
{
    const std::string prefix = keyword + " \"";
    if (line.compare(0, prefix.size(), prefix) != 0) {
        why = "expected " + keyword + " \"...\"";
        return false;
    }
    text.clear();
    size_t i = prefix.size();
    for (; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] != '\\') {
            text += line[i];
            continue;
        }
        // A backslash as the last character leaves i at the end, and the check after the loop
        // reports the unclosed string.
        if (++i == line.size())
            break;
        switch (line[i]) {
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case '"': text += '"'; break;
        case '\\': text += '\\'; break;
        default:
            why = std::string("unknown escape \\") + line[i];
            return false;
        }
    }
    // The quote that ended the loop must be the last character, so text after it, even a space, is
    // refused.
    if (i >= line.size() || i + 1 != line.size()) {
        why = "the string must close with \" at the end of the line";
        return false;
    }
    return true;
}

bool IsCommentOrBlank(const std::string& line)
{
    // A '#' counts only in the first column; an indented one is taken as content and refused by
    // the callers.
    return line.empty() || line[0] == '#' || line.find_first_not_of(" \t") == std::string::npos;
}

// A subset of the PO format: entries of one "msgid" line and one "msgstr" line; comments and blank
// lines between entries. Continuation lines, contexts and plurals are refused rather than misread.
bool ReadPoFile(const fs::path& path, std::vector<PoEntry>& entries, Problems& problems)
{
    std::vector<std::string> lines;
    if (!ReadLines(path, lines)) {
        problems.Add(path, 0, "cannot be read");
        return false;
    }
    bool ok = true;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (IsCommentOrBlank(lines[i]))
            continue;
        PoEntry entry;
        entry.line = static_cast<int>(i + 1);
        std::string why;
        if (!ReadQuoted(lines[i], "msgid", entry.msgid, why)) {
            problems.Add(path, entry.line, why);
            ok = false;
            continue;
        }
        if (i + 1 >= lines.size() || !ReadQuoted(lines[i + 1], "msgstr", entry.msgstr, why)) {
            problems.Add(path, entry.line + 1, i + 1 >= lines.size() ? "msgstr missing" : why);
            ok = false;
            // Passes over the faulty line, which would otherwise be reported again for not being a
            // msgid.
            ++i;
            continue;
        }
        ++i;
        entries.push_back(entry);
    }
    return ok;
}

bool ReadLanguages(const fs::path& path, std::vector<std::string>& codes, Problems& problems)
{
    std::vector<std::string> lines;
    if (!ReadLines(path, lines)) {
        problems.Add(path, 0, "cannot be read");
        return false;
    }
    bool ok = true;
    std::set<std::string> seen;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& code = lines[i];
        if (IsCommentOrBlank(code))
            continue;
        const int line = static_cast<int>(i + 1);
        const bool wellFormed = code.size() <= 16 && std::all_of(code.begin(), code.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        });
        if (!wellFormed) {
            problems.Add(path, line, "a language code is letters and '_' only, at most 16 of them");
            ok = false;
        } else if (!seen.insert(code).second) {
            problems.Add(path, line, "language " + code + " is listed twice");
            ok = false;
        } else {
            // Position is meaning: the order kept here becomes the language index in the generated
            // tables, with entry 0 taken as English.
            codes.push_back(code);
        }
    }
    // main reads codes[0] without a check of its own and relies on this fault to stop it first.
    if (codes.empty()) {
        problems.Add(path, 0, "lists no language");
        ok = false;
    }
    return ok;
}

bool CheckKeys(const fs::path& path, const std::vector<PoEntry>& keys, Problems& problems)
{
    bool ok = true;
    if (keys.empty()) {
        problems.Add(path, 0, "holds no text");
        return false;
    }
    // Strict ascending order is checked between neighbours only, which is enough: a duplicate
    // anywhere breaks it somewhere. With "Open" before "Close" the fault is reported at "Close".
    for (size_t i = 0; i < keys.size(); ++i) {
        const PoEntry& key = keys[i];
        std::string why;
        FormatArgumentKinds kinds;
        if (key.msgid.empty()) {
            problems.Add(path, key.line, "an English text may not be empty");
            ok = false;
        } else if (!IsValidUtf8(key.msgid)) {
            problems.Add(path, key.line, "not valid UTF-8");
            ok = false;
        } else if (!ReadFormatArguments(key.msgid, kinds, &why)) {
            problems.Add(path, key.line, "placeholders: " + why);
            ok = false;
        }
        if (!key.msgstr.empty()) {
            problems.Add(path, key.line, "the English texts file leaves msgstr empty");
            ok = false;
        }
        // std::string compares bytes as unsigned, which for UTF-8 is code-point order.
        if (i > 0 && !(keys[i - 1].msgid < key.msgid)) {
            problems.Add(path, key.line, keys[i - 1].msgid == key.msgid ? "this text is listed twice"
                                                                        : "out of order: must sort after the text above it");
            ok = false;
        }
    }
    return ok;
}

// Checks one language's entries against the keys; fills `row` (one text per key, empty = untranslated).
bool ReadTranslations(const fs::path& path, const std::vector<PoEntry>& keys, std::vector<std::string>& row,
                      Problems& problems)
{
    std::vector<PoEntry> entries;
    // Faulty entries are already reported and left out; the rest are still checked, so one run
    // shows their faults too.
    bool ok = ReadPoFile(path, entries, problems);
    std::map<std::string, size_t> index;
    for (size_t i = 0; i < keys.size(); ++i)
        index.emplace(keys[i].msgid, i);
    // Maps a key's index to the line that first translated it. Empty translations are entered too,
    // so an empty entry and a filled one for the same text clash.
    std::map<size_t, int> firstLine;
    for (const PoEntry& entry : entries) {
        auto found = index.find(entry.msgid);
        if (found == index.end()) {
            problems.Add(path, entry.line, "not one of the English texts in " + std::string(kKeysFile));
            ok = false;
            continue;
        }
        if (!firstLine.emplace(found->second, entry.line).second) {
            problems.Add(path, entry.line, "translated twice (first at line " + std::to_string(firstLine[found->second]) + ")");
            ok = false;
            continue;
        }
        // Leaves the row's text empty, which GenerateSource writes as nullptr.
        if (entry.msgstr.empty())
            continue;
        std::string why;
        // Faults from here on lie in the msgstr, hence line + 1; the row is filled only by a text
        // that passes both checks.
        if (!IsValidUtf8(entry.msgstr)) {
            problems.Add(path, entry.line + 1, "not valid UTF-8");
            ok = false;
        } else if (!FormatSpecifiersMatch(entry.msgid, entry.msgstr, &why)) {
            problems.Add(path, entry.line + 1, "placeholders differ from the English text: " + why);
            ok = false;
        } else {
            row[found->second] = entry.msgstr;
        }
    }
    return ok;
}

std::string CLiteral(const std::string& text)
{
    std::string out = "\"";
    // Unsigned, because a negative char would be widened and print far more than three octal
    // digits, beyond the five bytes of the buffer.
    for (unsigned char c : text) {
        // A question mark is escaped so that two in a row cannot start a trigraph.
        if (c == '"' || c == '\\' || c == '?') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            // Three octal digits always, so a following digit can never join the escape.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\%03o", c);
            out += escape;
        }
    }
    return out + "\"";
}

std::string GenerateSource(const std::vector<std::string>& codes, const std::vector<PoEntry>& keys,
                           const std::vector<std::vector<std::string>>& rows)
{
    std::ostringstream out;
    out << "// Generated by catalogue_generator from data/translations: edit those files, not this one.\n"
           "#include \"appframe/translation_catalogue.h\"\n\nnamespace {\n\nconst char* const kLanguageCodes[] = {\n";
    for (const std::string& code : codes)
        out << "    " << CLiteral(code) << ",\n";
    out << "    nullptr,\n};\n\nconst char* const kTexts[] = {\n";
    // One flat table: text i of language l stands at l * keys.size() + i, so with 100 keys text 5
    // of language 2 is entry 205. Each language has to write one line per key or all later ones
    // shift.
    for (size_t l = 0; l < codes.size(); ++l) {
        out << "    // " << codes[l] << "\n";
        for (size_t i = 0; i < keys.size(); ++i) {
            // English comes from the keys themselves; rows[0] stays unused.
            const std::string& text = l == 0 ? keys[i].msgid : rows[l][i];
            out << "    " << (text.empty() ? std::string("nullptr") : CLiteral(text)) << ",\n";
        }
    }
    out << "};\n\n}  // namespace\n\nconst TranslationCatalogue& GetTranslationCatalogue()\n{\n"
           "    static const TranslationCatalogue catalogue = {"
        << keys.size() << "u, " << codes.size() << "u, kLanguageCodes, kTexts};\n    return catalogue;\n}\n";
    return out.str();
}

// Through a temporary file, so an interrupted run never leaves half a catalogue for the compiler.
bool WriteOutput(const fs::path& output, const std::string& source)
{
    // Beside the output, so the rename stays within one file system.
    const fs::path temporary = output.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << source;
        // Closed before the check, so that a failure to flush the last bytes is seen.
        out.close();
        if (!out) {
            std::cerr << temporary.string() << ": cannot be written\n";
            return false;
        }
    }
    std::error_code error;
    fs::rename(temporary, output, error);
    if (error) {
        // Printed before the removal, which reuses the same error object and would overwrite the
        // reason.
        std::cerr << output.string() << ": " << error.message() << "\n";
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: catalogue_generator <translation folder> <output .cpp>\n";
        return 2;
    }
    const fs::path folder = argv[1];
    const fs::path output = argv[2];
    Problems problems;

    std::vector<std::string> codes;
    std::vector<PoEntry> keys;
    ReadLanguages(folder / kLanguagesFile, codes, problems);
    if (ReadPoFile(folder / kKeysFile, keys, problems))
        CheckKeys(folder / kKeysFile, keys, problems);
    // What follows depends on this: codes[0] has to exist, and the keys have to be unique for the
    // lookup of translations.
    if (problems.Any())
        return 1;

    // A stray .po (a typo in its name) would otherwise be silently ignored.
    std::error_code error;
    std::set<std::string> poFiles;
    // The error-code forms keep a folder fault from throwing; it ends the loop and is reported
    // after it.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".po")
            poFiles.insert(it->path().stem().string());
    }
    if (error)
        problems.Add(folder, 0, error.message());
    if (poFiles.count(codes[0]))
        problems.Add(folder / (codes[0] + ".po"), 0, "the first language's texts are the English keys themselves");
    for (const std::string& name : poFiles) {
        if (std::find(codes.begin(), codes.end(), name) == codes.end())
            problems.Add(folder / (name + ".po"), 0, "not a language listed in " + std::string(kLanguagesFile));
    }

    // Every text starts empty, so a language without a .po file needs no special handling and
    // comes out as nullptr throughout.
    std::vector<std::vector<std::string>> rows(codes.size(), std::vector<std::string>(keys.size()));
    for (size_t l = 1; l < codes.size(); ++l) {
        if (poFiles.count(codes[l]))
            ReadTranslations(folder / (codes[l] + ".po"), keys, rows[l], problems);
    }
    // Nothing has been written up to here, so a fault leaves the previous output in place.
    if (problems.Any())
        return 1;
    return WriteOutput(output, GenerateSource(codes, keys, rows)) ? 0 : 1;
}
