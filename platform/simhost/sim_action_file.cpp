/*
 * Turns a tracked set of keyed values into a text file and back, one value per line: a quoted
 * four-character key, a type word, then the value in the form that type asks for. An optional play
 * line has to stand before the first value. Reading collects the values in an object of its own
 * and hands it out after the last line has parsed, so a bad line yields no partial result. Writing
 * composes the whole text in memory before it opens the target, so a value without a written form
 * leaves an existing file as it was.
 */
#include "platform/simhost/sim_host.h"
#include "platform/simhost/sim_objects.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace simhost {
namespace {

// A four-character code written in single quotes; `pos` moves past it and the blanks after it.
bool ReadCode(const std::string& line, size_t& pos, HostKey& code)
{
    // Six characters are needed: a quote, four bytes and a quote. On failure neither `pos` nor
    // `code` has changed.
    if (pos + 6 > line.size() || line[pos] != '\'' || line[pos + 5] != '\'')
        return false;
    // The first character ends up in the highest byte, so 'long' gives 0x6C6F6E67. The cast to
    // uint8_t keeps a byte above 127 from sign-extending over the characters already shifted in.
    code = 0;
    for (size_t i = 1; i <= 4; ++i)
        code = (code << 8) | uint8_t(line[pos + i]);
    pos += 6;
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    return true;
}

// Gives an empty word at the end of the line; blanks after the word are passed too, so the value
// begins at `pos`.
std::string ReadWord(const std::string& line, size_t& pos)
{
    const size_t start = pos;
    while (pos < line.size() && line[pos] != ' ')
        ++pos;
    std::string word = line.substr(start, pos - start);
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    return word;
}

// The whole text has to be the number: "12x", "12 " and an empty text all fail, and so does a
// number too large for T.
template <typename T>
bool ToNumber(const std::string& text, T& value)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end;
}

std::string Quote(HostKey code)
{
    return "'" + CodeText(code) + "'";
}

// Without a precision, to_chars writes the shortest text that from_chars reads back as the same
// double, whatever the locale. That takes at most 24 characters, so the buffer is large enough.
std::string NumberText(double value)
{
    char buffer[64];
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, ptr);
}

}  // namespace

// Both results are reset first, so after a failure `descriptor` is null. A `playInfo` of -1 after
// success means the file held no play line.
bool ReadActionFile(const std::string& path, HostDescriptor& descriptor, int& playInfo, std::string& error)
{
    descriptor = nullptr;
    playInfo = -1;
    bool valuesSeen = false;
    SimHost* host = SimHost::Current();
    std::ifstream file(path);
    if (!host || !file) {
        error = "cannot open " + path;
        return false;
    }
    auto values = std::make_unique<HostDescriptorObject>();
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        // A file saved with CRLF line ends leaves the '\r' on the line, where it would spoil the
        // number and closing quote tests.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t pos = line.find_first_not_of(' ');
        if (pos == std::string::npos || line[pos] == '#')
            continue;
        // A second play line, one after a value, or an option outside 0 to 2 is an error rather
        // than being ignored.
        if (line.compare(pos, 5, "play ") == 0) {
            int option = -1;
            if (valuesSeen || playInfo != -1 || !ToNumber(line.substr(pos + 5), option) || option < 0 || option > 2) {
                error = path + ":" + std::to_string(number) + ": cannot read \"" + line + "\"";
                return false;
            }
            playInfo = option;
            continue;
        }
        valuesSeen = true;
        HostKey key = 0;
        SimValue value;
        bool ok = ReadCode(line, pos, key);
        const std::string type = ok ? ReadWord(line, pos) : std::string();
        const std::string rest = line.substr(std::min(pos, line.size()));
        // A type word of another length gets 0 here and is refused by the last branch below.
        value.type = type.size() == 4 ? HostCode({type[0], type[1], type[2], type[3], 0}) : 0;
        // A line without a readable key goes straight to the error below; the empty branch keeps
        // the type tests from replacing `ok`.
        if (!ok) {
        } else if (type == "long" || type == "comp") {
            // A long must also fit 32 bits, so 2147483648 is refused here.
            ok = ToNumber(rest, value.integer) && (type == "comp" || (value.integer >= INT32_MIN && value.integer <= INT32_MAX));
        } else if (type == "doub") {
            ok = ToNumber(rest, value.number);
        } else if (type == "bool") {
            ok = rest == "yes" || rest == "no";
            value.integer = rest == "yes";
        } else if (type == "TEXT") {
            // The length test stops a lone quote from counting as both the opening and the closing
            // one. Quotes inside the text are kept as they stand, since there is no escaping.
            ok = rest.size() >= 2 && rest.front() == '"' && rest.back() == '"';
            if (ok)
                value.bytes = rest.substr(1, rest.size() - 2);
        } else if (type == "enum" || type == "UntF") {
            // An enum is two codes with nothing after them; UntF is one code followed by a number.
            ok = ReadCode(line, pos, value.first);
            if (ok && type == "enum")
                ok = ReadCode(line, pos, value.second) && pos == line.size();
            else if (ok)
                ok = ToNumber(line.substr(pos), value.number);
        } else {
            ok = false;
        }
        if (!ok) {
            error = path + ":" + std::to_string(number) + ": cannot read \"" + line + "\"";
            return false;
        }
        values->Put(key, value);
    }
    descriptor = values.release();
    host->Track("descriptor", descriptor);
    return true;
}

// A negative `playInfo` writes no play line, and a null descriptor writes no values; neither is an
// error.
bool WriteActionFile(const std::string& path, HostDescriptor descriptor, int playInfo, std::string& error)
{
    std::ostringstream out;
    out << "# parameters recorded by the plug-in\n";
    if (playInfo >= 0)
        out << "play " << playInfo << '\n';
    if (descriptor) {
        for (const auto& [key, value] : descriptor->entries) {
            const std::string type = CodeText(value.type);
            out << Quote(key) << ' ' << type << ' ';
            if (type == "long" || type == "comp")
                out << value.integer;
            else if (type == "doub")
                out << NumberText(value.number);
            else if (type == "bool")
                out << (value.integer ? "yes" : "no");
            else if (type == "TEXT")
                out << '"' << value.bytes << '"';
            else if (type == "enum")
                out << Quote(value.first) << ' ' << Quote(value.second);
            else if (type == "UntF")
                out << Quote(value.first) << ' ' << NumberText(value.number);
            else {
                error = "a value of type " + type + " has no written form";
                return false;
            }
            out << '\n';
        }
    }
    // A failed open leaves the stream failed through the write as well, so the one test below
    // covers it.
    std::ofstream file(path, std::ios::trunc);
    file << out.str();
    if (!file) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace simhost
