#include "foundation/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Values that only rounding noise keeps away from zero print as 0; everything else is pushed a hair
// away from zero so that 2.675 stored as 2.67499999... still rounds the way the user typed it.
double NudgeAwayFromZero(double value)
{
    if (std::fabs(value) <= 1e-12)
        return 0.0;
    return value < 0 ? value - 1e-12 : value + 1e-12;
}

std::string PrintFixedInLocale(int decimals, double value)
{
    char format[32];
    std::snprintf(format, sizeof format, "%%.%if", decimals);
    const int length = std::snprintf(nullptr, 0, format, value);
    if (length <= 0)
        return std::string();
    std::vector<char> buffer(size_t(length) + 1);
    std::snprintf(buffer.data(), buffer.size(), format, value);
    return std::string(buffer.data(), size_t(length));
}

std::string PrintFixedC(int decimals, double value)
{
    // 309 integer digits, a sign and a point are the most a double needs before its decimals.
    std::vector<char> buffer(size_t(decimals) + 320);
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return std::string();
    return std::string(buffer.data(), result.ptr);
}

// Shapes the printed text: pads the integer part, trims surplus decimal zeros, keeps the sign.
wxString ShapeNumberText(const std::string& printed, int minIntegerDigits, int minDecimals)
{
    std::string text = printed;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.erase(0, 1);

    size_t integerDigits = text.find_first_of(",.");
    if (integerDigits == std::string::npos)
        integerDigits = text.size();
    if (integerDigits < size_t(minIntegerDigits))
        text.insert(0, size_t(minIntegerDigits) - integerDigits, '0');

    const size_t separator = text.find_first_of(",.");
    if (separator != std::string::npos) {
        size_t end = text.size();
        while (end - separator - 1 > size_t(minDecimals) && text[end - 1] == '0')
            --end;
        if (end == separator + 1)
            end = separator;
        text.resize(end);
    }
    if (negative)
        text.insert(0, 1, '-');
    return wxString::FromUTF8(text.c_str());
}

int NonNegative(int count)
{
    return count < 0 ? 0 : count;
}

}  // namespace

wxString FormatNumber(int minIntegerDigits, int minDecimals, int maxDecimals, double value)
{
    const std::string printed = PrintFixedInLocale(NonNegative(maxDecimals), NudgeAwayFromZero(value));
    return ShapeNumberText(printed, NonNegative(minIntegerDigits), NonNegative(minDecimals));
}

wxString FormatNumberC(int minIntegerDigits, int minDecimals, int maxDecimals, double value)
{
    const std::string printed = PrintFixedC(NonNegative(maxDecimals), NudgeAwayFromZero(value));
    return ShapeNumberText(printed, NonNegative(minIntegerDigits), NonNegative(minDecimals));
}

bool ParseDouble(const wxString& text, double* value)
{
    double parsed = 0.0;
    if (text.ToCDouble(&parsed) || text.ToDouble(&parsed)) {
        if (value)
            *value = parsed;
        return true;
    }
    return false;
}
