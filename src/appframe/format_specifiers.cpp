#include "appframe/format_specifiers.h"

#include <cstring>

namespace {

// Beyond any real catalogue text, and far below where the number could overflow.
constexpr int kMaxArgumentNumber = 999;

bool Fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

bool IsOneOf(char c, const char* set)
{
    return c != '\0' && std::strchr(set, c) != nullptr;
}

std::string Kind(const std::string& length, const char* base)
{
    return length.empty() ? std::string(base) : length + " " + base;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads a decimal number at `i`; false when there is none or it is out of range.
bool ReadNumber(const std::string& s, size_t& i, int& value)
{
    if (i >= s.size() || !IsDigit(s[i]))
        return false;
    value = 0;
    while (i < s.size() && IsDigit(s[i])) {
        value = value * 10 + (s[i] - '0');
        if (value > kMaxArgumentNumber * 10)
            return false;
        ++i;
    }
    return true;
}

// Reads "N$" at `i` when it is there; `i` is left alone otherwise.
bool ReadArgumentNumber(const std::string& s, size_t& i, int& number)
{
    size_t at = i;
    int value = 0;
    if (!ReadNumber(s, at, value) || at >= s.size() || s[at] != '$')
        return false;
    number = value;
    i = at + 1;
    return true;
}

class FormatReader {
public:
    FormatReader(const std::string& format, FormatArgumentKinds& kinds, std::string* error)
        : m_format(format), m_kinds(kinds), m_error(error)
    {
    }

    bool Read()
    {
        m_kinds.clear();
        size_t i = 0;
        while (i < m_format.size()) {
            if (m_format[i] != '%') {
                ++i;
                continue;
            }
            if (!ReadPlaceholder(i))
                return false;
        }
        if (m_positional) {
            // Every argument from the first to the highest has to be named, or the C library cannot
            // know where the later ones sit on the stack.
            int expected = 1;
            for (const auto& entry : m_kinds) {
                if (entry.first != expected)
                    return Fail(m_error, "argument " + std::to_string(expected) + " is never used");
                ++expected;
            }
        }
        return true;
    }

private:
    bool ReadPlaceholder(size_t& i)
    {
        const size_t start = i;
        ++i;  // the '%'
        if (i < m_format.size() && m_format[i] == '%') {
            ++i;
            return true;
        }
        int number = 0;
        const bool numbered = ReadArgumentNumber(m_format, i, number);
        if (!SetMode(numbered, start))
            return false;

        while (i < m_format.size() && IsOneOf(m_format[i], "-+ #0'I"))
            ++i;
        if (!ReadWidthOrPrecision(i, start))
            return false;
        if (i < m_format.size() && m_format[i] == '.') {
            ++i;
            if (!ReadWidthOrPrecision(i, start))
                return false;
        }

        std::string length;
        if (m_format.compare(i, 2, "hh") == 0 || m_format.compare(i, 2, "ll") == 0) {
            length = m_format.substr(i, 2);
            i += 2;
        } else if (i < m_format.size() && IsOneOf(m_format[i], "hlLqjzZt")) {
            length = m_format.substr(i, 1);
            ++i;
        }
        if (length == "q")
            length = "ll";
        else if (length == "Z")
            length = "z";
        if (i >= m_format.size())
            return Fail(m_error, "placeholder at " + std::to_string(start) + " has no conversion");

        const char conversion = m_format[i++];
        std::string kind;
        if (IsOneOf(conversion, "diouxX")) {
            if (length == "L")
                return BadPlaceholder(start);
            kind = Kind(length, "int");
        } else if (IsOneOf(conversion, "eEfFgGaA")) {
            if (length != "" && length != "l" && length != "L")
                return BadPlaceholder(start);
            // "%lf" reads a double just as "%f" does.
            kind = Kind(length == "L" ? "L" : "", "double");
        } else if (conversion == 'c' || conversion == 's') {
            if (length != "" && length != "l" && length != "h")
                return BadPlaceholder(start);
            kind = Kind(length, conversion == 'c' ? "char" : "string");
        } else if (conversion == 'C' || conversion == 'S') {
            if (!length.empty())
                return BadPlaceholder(start);
            kind = conversion == 'C' ? "l char" : "l string";
        } else if (conversion == 'p') {
            if (!length.empty())
                return BadPlaceholder(start);
            kind = "pointer";
        } else if (conversion == 'n') {
            // Writes through its argument: never acceptable in a text a translator supplies.
            return Fail(m_error, "placeholder at " + std::to_string(start) + " is %n");
        } else {
            return BadPlaceholder(start);
        }
        return Use(numbered ? number : NextSequential(), kind);
    }

    // A width or precision: digits, "*" (sequential) or "*N$" (positional).
    bool ReadWidthOrPrecision(size_t& i, size_t start)
    {
        if (i < m_format.size() && m_format[i] == '*') {
            ++i;
            int number = 0;
            const bool numbered = ReadArgumentNumber(m_format, i, number);
            if (numbered != m_positional)
                return Fail(m_error, "placeholder at " + std::to_string(start) +
                                         " mixes numbered and unnumbered arguments");
            return Use(numbered ? number : NextSequential(), "int");
        }
        int ignored = 0;
        ReadNumber(m_format, i, ignored);
        return true;
    }

    bool SetMode(bool numbered, size_t start)
    {
        if (!m_modeKnown) {
            m_modeKnown = true;
            m_positional = numbered;
            return true;
        }
        if (numbered != m_positional)
            return Fail(m_error, "placeholder at " + std::to_string(start) +
                                     " mixes numbered and unnumbered arguments");
        return true;
    }

    int NextSequential() { return ++m_sequential; }

    bool Use(int number, const std::string& kind)
    {
        if (number < 1 || number > kMaxArgumentNumber)
            return Fail(m_error, "argument number " + std::to_string(number) + " is out of range");
        auto found = m_kinds.find(number);
        if (found == m_kinds.end()) {
            m_kinds.emplace(number, kind);
            return true;
        }
        if (found->second != kind)
            return Fail(m_error, "argument " + std::to_string(number) + " is read both as " + found->second +
                                     " and as " + kind);
        return true;
    }

    bool BadPlaceholder(size_t start)
    {
        return Fail(m_error, "placeholder at " + std::to_string(start) + " is not a valid conversion");
    }

    const std::string& m_format;
    FormatArgumentKinds& m_kinds;
    std::string* m_error;
    bool m_modeKnown = false;
    bool m_positional = false;
    int m_sequential = 0;
};

std::string DescribeArguments(const FormatArgumentKinds& kinds)
{
    if (kinds.empty())
        return "no arguments";
    std::string text;
    for (const auto& entry : kinds) {
        if (!text.empty())
            text += ",";
        text += " " + std::to_string(entry.first) + ":" + entry.second;
    }
    return text.substr(1);
}

}  // namespace

bool ReadFormatArguments(const std::string& format, FormatArgumentKinds& kinds, std::string* error)
{
    return FormatReader(format, kinds, error).Read();
}

bool FormatSpecifiersMatch(const std::string& english, const std::string& translation, std::string* error)
{
    FormatArgumentKinds englishKinds;
    FormatArgumentKinds translationKinds;
    std::string why;
    if (!ReadFormatArguments(english, englishKinds, &why))
        return Fail(error, "English text: " + why);
    if (!ReadFormatArguments(translation, translationKinds, &why))
        return Fail(error, "translation: " + why);
    if (englishKinds != translationKinds)
        return Fail(error, "translation reads " + DescribeArguments(translationKinds) + " where the English text reads " +
                               DescribeArguments(englishKinds));
    return true;
}
