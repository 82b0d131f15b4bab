// Number texts of `string`: hexadecimal, pattern-shaped decimals and the positional formatter.
// All of them print with std::to_chars and their own digit loops, so stored parameter texts read the
// same under every locale (a comma decimal separator never leaks in).

#include "foundation/memory.h"
#include "foundation/text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Integer value of a double: rounded toward zero, NaN as 0, clamped to the 64-bit range.
int64_t ClampToInt64(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

struct NumberPattern {
    int plus = 0;  // 1: "+" before values > 0; 2: "+" before values >= 0
    int minIntegerDigits = 1;
    int minDecimals = 0;
    int maxDecimals = 5;
};

NumberPattern ReadPattern(const char* pattern)
{
    NumberPattern result;
    const char* p = pattern ? pattern : "";
    if (*p == '+') {
        result.plus = 1;
        if (*++p == '+') {
            result.plus = 2;
            ++p;
        }
    }
    int numbers[3] = {0, 0, 0};
    bool present[3] = {false, false, false};
    int position = 0;
    for (; *p; ++p) {
        if (*p >= '0' && *p <= '9') {
            // Each number is one digit; of two digits in a row the later one stands.
            numbers[position] = *p - '0';
            present[position] = true;
        } else if (*p == '.') {
            if (++position == 3)
                break;
        }
    }
    if (present[0])
        result.minIntegerDigits = numbers[0];
    // A lone decimal number, in either position, is the maximum.
    if (present[1] && present[2]) {
        result.minDecimals = numbers[1];
        result.maxDecimals = numbers[2];
    } else if (present[1]) {
        result.maxDecimals = numbers[1];
    } else if (present[2]) {
        result.maxDecimals = numbers[2];
    }
    return result;
}

bool WantsPlus(int plus, bool positive, bool zero)
{
    return (plus == 1 && positive) || (plus == 2 && (positive || zero));
}

}  // namespace

string string::Hex(uint64_t value, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char text[17];
    int at = 16;
    text[at] = 0;
    do {
        text[--at] = digits[value & 15];
        value >>= 4;
    } while (value);
    return string(text + at);
}

// Pattern ["+" | "++"] D["." m["." M]]: at least D integer digits (zeros in front; D 0 turns 0.25
// into .25), decimals trimmed of trailing zeros down to m, printed with max(m, M). A lone decimal
// number is the maximum. Without decimals the value is rounded half away from zero. "+" puts a plus
// before values above zero, "++" before zero too. NaN and infinities print as "nan", "inf", "-inf".
string string::FromDouble(const char* pattern, double value)
{
    const NumberPattern shape = ReadPattern(pattern);
    const int decimals = shape.minDecimals > shape.maxDecimals ? shape.minDecimals : shape.maxDecimals;

    string result;
    if (!std::isfinite(value)) {
        // Digit padding means nothing here; keep the conventional words.
        if (std::isnan(value))
            return string("nan");
        if (value > 0 && shape.plus)
            result.AppendChar('+');
        result += value < 0 ? "-inf" : "inf";
        return result;
    }

    if (decimals == 0) {
        const int64_t rounded = ClampToInt64(value >= 0 ? value + 0.5 : value - 0.5);
        if (WantsPlus(shape.plus, rounded > 0, rounded == 0))
            result.AppendChar('+');
        if (rounded < 0)
            result.AppendChar('-');
        const uint64_t magnitude = rounded < 0 ? 0 - uint64_t(rounded) : uint64_t(rounded);
        const string digits = DecimalText(magnitude, false);
        for (int64_t i = digits.Length(); i < shape.minIntegerDigits; ++i)
            result.AppendChar('0');
        result += digits.c_str();
        return result;
    }

    // Nudge away from zero so a decimal that binary stores just below a half (1.005) rounds the way
    // it reads.
    double adjusted = value;
    if (std::fabs(adjusted) < 1e-10)
        adjusted = 0;
    else
        adjusted += adjusted > 0 ? 1e-10 : -1e-10;

    // The largest double has 309 integer digits; nine decimals, a sign and a point fit beside them.
    char printed[16 + 309 + 16];
    const std::to_chars_result end =
        std::to_chars(printed, printed + sizeof(printed) - 1, adjusted, std::chars_format::fixed, decimals);
    *end.ptr = 0;

    const char* body = printed;
    const bool negative = *body == '-';
    if (negative)
        ++body;
    const int64_t integerDigits = string(body).FindChar('.');

    string number;
    for (int64_t i = integerDigits; i < shape.minIntegerDigits; ++i)
        number.AppendChar('0');
    int64_t surplus = integerDigits - shape.minIntegerDigits;
    while (surplus > 0 && body[0] == '0' && body[1]) {
        ++body;
        --surplus;
    }
    number += body;

    int64_t length = number.Length();
    int64_t decimalsLeft = decimals;
    while (decimalsLeft > shape.minDecimals && number[length - 1] == '0') {
        number[--length] = 0;
        --decimalsLeft;
    }
    if (length > 0 && number[length - 1] == '.')
        number[--length] = 0;
    // With no integer digit asked for, a zero would otherwise vanish altogether.
    if (length == 0)
        number = "0";

    if (WantsPlus(shape.plus, adjusted > 0, adjusted == 0))
        result.AppendChar('+');
    if (negative)
        result.AppendChar('-');
    result += number.c_str();
    return result;
}

// ---- Positional formatter -------------------------------------------------------------------------
//
// Each placeholder converts its argument by its letter, whatever the argument's own type:
//   c  the low byte of the integer value (0 appends nothing)
//   f  FromDouble with the options as pattern
//   h  Hex, upper case, of the 64-bit value (narrower signed integers sign-extended), padded with
//      zeros to the width in the options (at most kMaxHexWidth)
//   p  as h, but a signed integer narrower than 64 bits shows only its own bytes (int -1: FFFFFFFF)
//   i, l  decimal text of the integer value (unsigned types as unsigned)
//   s  the text; an integer as with i, a double as with f, a pointer as with p
// Numbers read from a double are rounded toward zero and clamped; a text where a number is expected
// reads as 0. Arguments are converted in index order by repeated scans of the format: during a scan,
// a placeholder whose index equals the number of arguments converted so far converts the next one
// with its own letter, so argument k takes the letter of the first placeholder with index k that a
// scan meets once arguments 0 to k-1 are done ("%1h %0i %1i" with 5 and 255 gives "255 5 255").
// Every placeholder with that index shows the same text. An argument below the highest named index
// that no placeholder names is skipped; an index with no argument shows nothing. A "%" that starts no
// well-formed placeholder (unknown letter, negative index, options over 15 characters) is copied as it
// stands; a placeholder cut off by the end of the format ends the result.

namespace {

constexpr int kMaxOptionsLength = 15;
constexpr int64_t kMaxHexWidth = 256;

enum class PlaceholderKind { kPercent, kValid, kMalformed, kCutOff };

struct Placeholder {
    PlaceholderKind kind = PlaceholderKind::kMalformed;
    int64_t index = 0;
    char letter = 0;
    char options[kMaxOptionsLength + 1] = {};
    const char* next = nullptr;  // first byte after the placeholder
};

bool IsOptionChar(char c)
{
    return c == '+' || c == '.' || (c >= '0' && c <= '9');
}

Placeholder ReadPlaceholder(const char* percent)
{
    Placeholder result;
    const char* p = percent + 1;
    if (*p == '%') {
        result.kind = PlaceholderKind::kPercent;
        result.next = p + 1;
        return result;
    }
    result.index = StrParseInt(p);
    if (*p == ':') {
        ++p;
        int n = 0;
        while (IsOptionChar(*p)) {
            if (n < kMaxOptionsLength)
                result.options[n] = *p;
            ++n;
            ++p;
        }
        if (n > kMaxOptionsLength) {
            result.kind = *p ? PlaceholderKind::kMalformed : PlaceholderKind::kCutOff;
            return result;
        }
    }
    if (*p == 0) {
        result.kind = PlaceholderKind::kCutOff;
        return result;
    }
    char letter = *p;
    if (letter >= 'A' && letter <= 'Z')
        letter = char(letter - 'A' + 'a');
    const bool known = letter == 'c' || letter == 'f' || letter == 'h' || letter == 'i' || letter == 'l' ||
                       letter == 'p' || letter == 's';
    if (!known || result.index < 0)
        return result;
    result.kind = PlaceholderKind::kValid;
    result.letter = letter;
    result.next = p + 1;
    return result;
}

int64_t IntegerOf(const FormatArg& arg)
{
    switch (arg.m_kind) {
    case FormatArg::kSigned:
    case FormatArg::kUnsigned:
    case FormatArg::kPointer:
        return int64_t(arg.m_bits);
    case FormatArg::kDouble:
        return ClampToInt64(arg.m_double);
    default:
        return 0;
    }
}

double DoubleOf(const FormatArg& arg)
{
    switch (arg.m_kind) {
    case FormatArg::kSigned:
        return double(int64_t(arg.m_bits));
    case FormatArg::kUnsigned:
    case FormatArg::kPointer:
        return double(arg.m_bits);
    case FormatArg::kDouble:
        return arg.m_double;
    default:
        return 0;
    }
}

}  // namespace

string string::FormatList(const char* format, const FormatArg* args, int64_t count)
{
    if (!args || count < 0)
        count = 0;

    auto hexText = [](uint64_t value, const char* options) {
        const char* cursor = options;
        int64_t width = StrParseInt(cursor);
        if (width > kMaxHexWidth)
            width = kMaxHexWidth;
        return Hex(value, true).PadLeft("0", width);
    };
    auto pointerBits = [](const FormatArg& arg) {
        uint64_t bits = uint64_t(IntegerOf(arg));
        if (arg.m_kind == FormatArg::kSigned && arg.m_width < 8)
            bits &= (uint64_t(1) << (8 * arg.m_width)) - 1;
        return bits;
    };
    auto decimalText = [](const FormatArg& arg) {
        if (arg.m_kind == FormatArg::kUnsigned || arg.m_kind == FormatArg::kPointer)
            return DecimalText(arg.m_bits, false);
        const int64_t value = IntegerOf(arg);
        return DecimalText(value < 0 ? 0 - uint64_t(value) : uint64_t(value), value < 0);
    };
    auto convert = [&](const Placeholder& placeholder, const FormatArg& arg) {
        switch (placeholder.letter) {
        case 'c': {
            string text;
            text.AppendChar(char(uint8_t(IntegerOf(arg))));
            return text;
        }
        case 'f':
            return FromDouble(placeholder.options, DoubleOf(arg));
        case 'h':
            return hexText(uint64_t(IntegerOf(arg)), placeholder.options);
        case 'p':
            return hexText(pointerBits(arg), placeholder.options);
        case 'i':
        case 'l':
            return decimalText(arg);
        default:  // 's'
            switch (arg.m_kind) {
            case FormatArg::kText:
                return string(arg.m_text);
            case FormatArg::kDouble:
                return FromDouble(placeholder.options, arg.m_double);
            case FormatArg::kPointer:
                return hexText(arg.m_bits, placeholder.options);
            default:
                return decimalText(arg);
            }
        }
    };

    // Which placeholder converts each argument depends on the order of the scans, so first collect
    // the well-formed placeholders, then decide, then build the result.
    std::vector<Placeholder> placeholders;
    int64_t highest = -1;
    for (const char* p = format ? format : ""; *p;) {
        if (*p != '%') {
            ++p;
            continue;
        }
        const Placeholder placeholder = ReadPlaceholder(p);
        if (placeholder.kind == PlaceholderKind::kCutOff)
            break;
        if (placeholder.kind == PlaceholderKind::kMalformed) {
            ++p;
            continue;
        }
        if (placeholder.kind == PlaceholderKind::kValid) {
            placeholders.push_back(placeholder);
            if (placeholder.index > highest)
                highest = placeholder.index;
        }
        p = placeholder.next;
    }

    const int64_t used = highest < count ? highest + 1 : count;
    std::vector<string> texts(size_t(used > 0 ? used : 0));
    for (int64_t converted = 0; converted < used;) {
        const int64_t before = converted;
        for (const Placeholder& placeholder : placeholders) {
            if (converted < used && placeholder.index == converted) {
                texts[size_t(converted)] = convert(placeholder, args[converted]);
                ++converted;
            }
        }
        if (converted == before)
            ++converted;  // named by no placeholder: taken, never shown
    }

    string result;
    const char* p = format ? format : "";
    while (*p) {
        if (*p != '%') {
            const char* run = p;
            while (*p && *p != '%')
                ++p;
            result.AppendBytes(run, p - run);
            continue;
        }
        const Placeholder placeholder = ReadPlaceholder(p);
        if (placeholder.kind == PlaceholderKind::kCutOff)
            break;
        if (placeholder.kind == PlaceholderKind::kPercent) {
            result.AppendChar('%');
            p = placeholder.next;
            continue;
        }
        if (placeholder.kind == PlaceholderKind::kMalformed) {
            result.AppendChar('%');
            ++p;
            continue;
        }
        if (placeholder.index < used)
            result += texts[size_t(placeholder.index)].c_str();
        p = placeholder.next;
    }
    return result;
}
