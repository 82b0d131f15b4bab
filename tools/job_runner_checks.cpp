/*
 * Turns unusable command lines into messages that say what is wrong. The Check functions return an
 * empty string when they have no objection, while the Explain functions assume a failure has
 * already happened and always return text. Functions that take the document read what it made of
 * the options, so the options must have been applied to it first.
 * PlaceBareOutputNameInWorkingFolder is the one that sets something in the document, and it
 * matters to the later checks of the output file. Several checks stay silent on a value that does
 * not parse, leaving that complaint to the option's own reader.
 */
#include "job_runner_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <wx/cmdline.h>
#include <wx/filename.h>
#include <wx/tokenzr.h>

#include "documents/output_size_settings.h"
#include "documents/resize_document.h"
#include "documents/size_value_text.h"
#include "foundation/number_format.h"
#include "foundation/size_units.h"
#include "image/codec.h"
#include "image/codec_registry.h"
#include "methods/resize_method.h"

namespace {

// The result is a copy, because the converted buffer may be gone once this function returns.
std::string Utf8(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

wxString Quoted(const wxString& text)
{
    return "'" + text + "'";
}

// The little-endian 32-bit number at `offset` of `bytes`.
uint32_t ReadLe32(const unsigned char* bytes, size_t offset)
{
    // Each byte is widened before its shift, since a plain int shifted by 24 would run into the
    // sign bit for bytes from 0x80 up. Bytes 28 00 00 00 (hexadecimal) give 40. The caller
    // guarantees four readable bytes from `offset`.
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
           uint32_t(bytes[offset + 3]) << 24;
}

// The size of a BMP file's information header, or 0 when the file does not start as a BMP.
uint32_t BmpHeaderSize(const std::string& path)
{
    // A BMP has a 14-byte file header, and the information header after it begins with its own
    // size in four bytes. That makes 18 bytes to read and offset 14 for the size. A file shorter
    // than this also answers 0.
    unsigned char head[18] = {};
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return 0;
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    if (got != sizeof head || head[0] != 'B' || head[1] != 'M')
        return 0;
    return ReadLe32(head, 14);
}

// A size option's value as its own reader takes it.
struct SizeOption {
    const char* name;
    UnitGroup group;
};

// The order matters: CheckSizeOptionsAgree takes entries 0 and 2 as the starts of width and height
// pairs, and tells a width from a height by the last letter of the name.
const SizeOption kSideOptions[] = {
    {"w", GroupPixel},
    {"h", GroupPixel},
    {"printw", GroupLength},
    {"printh", GroupLength},
};

// The output's value of a side option in the unit it was given in.
bool OutputSide(const FilterDoc& document, const wxString& option, SizeUnit unit, double& value)
{
    // The option's name decides which one of the four pointers is aimed at `value`; the others
    // stay null. That is why the same unit can be passed for all four sides.
    double* w = option == "w" ? &value : nullptr;
    double* h = option == "h" ? &value : nullptr;
    double* pw = option == "printw" ? &value : nullptr;
    double* ph = option == "printh" ? &value : nullptr;
    return document.GetOutputValues(w, unit, h, unit, pw, unit, ph, unit, nullptr, UnitNone);
}

}  // namespace

void PlaceBareOutputNameInWorkingFolder(const wxCmdLineParser& parser, FilterDoc& document)
{
    wxString name;
    // With -d the folder is named; a name with a folder part is already taken from the current folder.
    if (!parser.Found("o", &name) || parser.Found("d"))
        return;
    const wxFileName named(name);
    // Both tests are needed: "sub/out.png" has a folder part, while "/out.png" has none and is
    // recognised only as absolute.
    if (named.GetDirCount() > 0 || named.IsAbsolute())
        return;
    // Starts from the document's output file and replaces just its folder, so the name and
    // extension the document settled on are kept.
    wxFileName output = document.GetOutputFile();
    output.SetPath(wxFileName::GetCwd());
    document.SetOutputFile(output);
}

wxString ExplainUnopenableInput(const wxString& path)
{
    const std::string name = Utf8(path);
    struct stat info;
    // stat follows links, so a link whose target is gone is reported as not existing.
    if (::stat(name.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return "the input " + Quoted(path) + " does not exist";
        return "the input " + Quoted(path) + " cannot be read: " + wxString::FromUTF8(std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode))
        return "the input " + Quoted(path) + " is a folder, not an image file";
    if (S_ISFIFO(info.st_mode))
        return "the input " + Quoted(path) + " is a FIFO (a named pipe), not an image file";
    if (!S_ISREG(info.st_mode))
        return "the input " + Quoted(path) + " is a device or socket, not an image file";
    if (::access(name.c_str(), R_OK) != 0)
        return "the input " + Quoted(path) + " cannot be read: " + wxString::FromUTF8(std::strerror(errno));
    if (info.st_size == 0)
        return "the input " + Quoted(path) + " is empty";
    // The file is opened only here, after the type tests above: opening a FIFO for reading would
    // wait until something writes to it.
    const uint32_t bmpHeader = BmpHeaderSize(name);
    // 0 means no BMP header was found, and 40 and 56 are sizes that can be read, so these fall
    // through to the general message. A 12-byte header, for example, is named in its own message.
    if (bmpHeader != 0 && bmpHeader != 40 && bmpHeader != 56)
        return wxString::Format("the input %s is a BMP with a %u-byte header, which is not read (only BMPs "
                                "with the 40- and 56-byte headers are)",
                                Quoted(path), bmpHeader);
    return "the input " + Quoted(path) + " is not an image in a format that can be read, or is damaged";
}

// Works through the possible reasons from the simplest to the most specific and returns the first
// that fits. The order keeps the messages accurate: a negative or zero value is named as such
// before its unit is looked at.
wxString ExplainUnreadableSize(const wxCmdLineParser& parser, const wxString& option)
{
    wxString text;
    if (!parser.Found(option, &text))
        return "the value of -" + option + " does not read as a size";
    const wxString head = "the value of -" + option + " (" + Quoted(text) + ") ";
    const wxString trimmed = wxString(text).Strip(wxString::both);
    if (trimmed.empty())
        return head + "is empty";
    if (trimmed.StartsWith("-"))
        return head + "is negative; a size is more than 0";
    double value = 0.0;
    wxString unitWord;
    // This first read accepts zero so that 0 gets its own message below, and it keeps the unit
    // word for the message about units.
    if (!ParseSizeText(trimmed, &value, &unitWord, kSizeTextAllowZero))
        return head + "does not begin with a number";
    if (value == 0.0)
        return head + "is 0; a size is more than 0";
    const bool resolution = option == "res";
    SizeUnit unit = UnitNone;
    // Reads the text again, now with the units this option takes. Only the result code counts from
    // here on; a failure is put down to the unit, because the number itself has already been read.
    const int parsed = resolution ? ParseResolutionValue(trimmed, &value, &unit, kSizeTextAllowNamedSize)
                                  : ParseSizeValue(trimmed, &value, &unit, option == "w" || option == "h" ? GroupPixel
                                                                                                          : GroupLength,
                                                   kSizeTextAllowNamedSize);
    const wxString units = resolution ? "dpi, dpcm or %"
                           : option == "w" || option == "h" ? "pixels or %"
                                                            : "inch, mm, cm, pica, point or %";
    if (parsed != 0)
        return head + "has a unit that is not one of " + units + ": " + Quoted(unitWord);
    return head + "is not a size in " + units;
}

wxString CheckMethodSettings(const wxCmdLineParser& parser, const FilterDoc& document)
{
    wxString text;
    const Filter* method = document.GetMethod();
    // Blank text is accepted without asking only for a method that has no settings. For a method
    // with settings even blank text goes to the method to judge, and the text is passed on
    // untrimmed.
    if (!method || !parser.Found("s", &text) || (method->GetSettingCount() == 0 && text.Strip(wxString::both).empty()))
        return wxString();
    const wxString problem = method->DescribeSettingsTextProblem(text);
    if (problem.empty())
        return wxString();
    return wxString::Format("the value of -s (%s) is not a settings text of the method '%s': %s", Quoted(text),
                            method->GetId(), problem);
}

wxString CheckRotation(const wxCmdLineParser& parser)
{
    wxString text;
    // Infinity has to be excluded here: its remainder below would be NaN, which is not equal to 0,
    // and it would be reported as a wrong angle.
    double angle = 0.0;
    // One that does not read is the reader's to refuse.
    if (!parser.Found("rotate", &text) || !ParseDouble(text, &angle) || !std::isfinite(angle))
        return wxString();
    // The remainder takes the sign of the angle, but -0.0 equals 0.0, so -270 passes just as 0 and
    // 450 do. 45 leaves 45 and is refused.
    if (std::fmod(angle, 90.0) == 0.0)
        return wxString();
    return "the value of --rotate (" + Quoted(text) +
           ") is not a multiple of 90: the image turns by quarter turns only";
}

wxString CheckCrop(const wxCmdLineParser& parser)
{
    wxString text;
    if (!parser.Found("crop", &text))
        return wxString();
    std::vector<double> values;
    wxStringTokenizer tokens(text, ";");
    while (tokens.HasMoreTokens()) {
        double value = 0.0;
        SizeUnit unit = UnitNone;
        if (ParseSizeValue(tokens.GetNextToken(), &value, &unit, GroupPixel, kSizeTextAllowZero) != 0)
            return wxString();  // the reader's to refuse
        values.push_back(value);
    }
    // The four values are x, y, width and height, in that order. Another count is left alone, and
    // the indexing below relies on having exactly four.
    if (values.size() != 4)
        return wxString();
    // The last digits of a fraction written out may carry it a hair past the edge.
    constexpr double kSlack = 1e-6;
    // x = 0.5 with width 0.6 reaches 1.1 and is refused, while 0.6666667 with 0.3333334 reaches
    // 1.0000001 and passes.
    if (values[0] + values[2] <= 1.0 + kSlack && values[1] + values[3] <= 1.0 + kSlack)
        return wxString();
    return "the value of --crop (" + Quoted(text) +
           ") runs past the image: x + width and y + height are at most 1 (fractions of the image)";
}

// Runs from contradictions visible in the options alone to those that show only in the result: a
// side given three ways, then a pair in mixed units, then each option compared with the document's
// output. The earlier tests return first because they can name the conflict more exactly.
wxString CheckSizeOptionsAgree(const wxCmdLineParser& parser, const FilterDoc& document)
{
    // A side in pixels and as a print length, with the resolution too, is given twice.
    for (const char* side : {"w", "h"}) {
        // Each side is tested by itself: -w, -printw and -res together are caught here, but -w,
        // -printh and -res are not.
        wxString pixels, print, resolution;
        if (parser.Found(side, &pixels) && parser.Found(wxString("print") + side, &print) &&
            parser.Found("res", &resolution))
            return wxString::Format("-%s %s, -print%s %s and -res %s contradict each other: any two of them "
                                    "give the third; leave one out",
                                    side, pixels, side, print, resolution);
    }
    // The single-image job takes one unit for both sides of a pair ("-w 300 -h 50%" would be 300%).
    for (const SizeOption* pair : {&kSideOptions[0], &kSideOptions[2]}) {
        wxString first, second;
        double value = 0.0;
        SizeUnit firstUnit = UnitNone, secondUnit = UnitNone;
        // Both values go into the same variable because only the units are compared. A pair with a
        // missing or unreadable value is passed over.
        if (parser.Found(pair[0].name, &first) && parser.Found(pair[1].name, &second) &&
            ParseSizeValue(first, &value, &firstUnit, pair[0].group, kSizeTextAllowNamedSize) == 0 &&
            ParseSizeValue(second, &value, &secondUnit, pair[1].group, kSizeTextAllowNamedSize) == 0 &&
            firstUnit != secondUnit)
            return wxString::Format("-%s %s and -%s %s give the two sides in different units; give both in "
                                    "the same unit",
                                    pair[0].name, first, pair[1].name, second);
    }
    // Options that agree all hold in the output, so one that the output misses reveals a conflict.
    // `overridden` keeps the first such option, while `given` gathers every size option present,
    // including those the loop then skips, so that the message can show the whole set.
    wxString overridden, given;
    for (const SizeOption& option : kSideOptions) {
        wxString text;
        if (!parser.Found(option.name, &text))
            continue;
        given << (given.empty() ? "" : " ") << "-" << option.name << " " << text;
        double value = 0.0, output = 0.0;
        SizeUnit unit = UnitNone;
        if (ParseSizeValue(text, &value, &unit, option.group, kSizeTextAllowNamedSize) != 0 ||
            !OutputSide(document, option.name, unit, output))
            continue;
        // The output holds whole pixels, so a side may miss its value by what one pixel is worth.
        uint32_t width = 0, height = 0;
        document.GetOutputPixelSize(width, height);
        const bool isWidth = option.name[std::strlen(option.name) - 1] == 'w';
        // At least 1, so that an output without pixels does not lead to a division by zero.
        const double pixels = std::max<double>(1.0, isWidth ? width : height);
        // Dividing the side by its pixels gives the worth of one pixel in the option's unit. A
        // print width of 100 mm over 400 pixels makes 0.25 mm a pixel, so a miss of up to 0.2525
        // mm is accepted. The floor of 1e-4 covers values so small that rounding would matter.
        const double tolerance = std::max(1e-4, std::fabs(output) / pixels) * 1.01;
        if (std::fabs(output - value) > tolerance && overridden.empty())
            overridden = "-" + wxString(option.name) + " " + text;
    }
    wxString text;
    if (parser.Found("res", &text)) {
        given << (given.empty() ? "" : " ") << "-res " << text;
        double value = 0.0, output = 0.0;
        SizeUnit unit = UnitNone;
        // The resolution may be off by a thousandth of the value asked for: 300 accepts a
        // difference of 0.3. It is blamed only if no side was already found to miss its value.
        if (ParseResolutionValue(text, &value, &unit, kSizeTextAllowNamedSize) == 0 &&
            document.GetOutputResolution(&output, unit) &&
            std::fabs(output - value) > std::max(1e-4, std::fabs(value) * 1e-3) && overridden.empty())
            overridden = "-res " + text;
    }
    if (overridden.empty())
        return wxString();
    uint32_t width = 0, height = 0;
    document.GetOutputPixelSize(width, height);
    return wxString::Format("the size options %s contradict each other: the others make %u x %u pixels, "
                            "where %s does not hold; leave one out",
                            given, width, height, overridden);
}

wxString CheckOutputNameAndFormat(const FilterDoc& document)
{
    const wxFileName output = document.GetOutputFile();
    const wxString extension = output.GetExt();
    const wxString format = document.GetOutputFormat();
    // Codecs are compared instead of texts, so two different extensions that lead to the same
    // codec count as agreeing.
    const FormatCodec* written = FindCodecByExtension(Utf8(format).c_str());
    const FormatCodec* named = extension.empty() ? nullptr : FindCodecByExtension(Utf8(extension).c_str());
    // `named` must be tested too: if both lookups found nothing, two null pointers would otherwise
    // pass as a match.
    if (named && named == written)
        return wxString();
    if (named)
        return wxString::Format("the output name %s ends in '.%s', but the format written is '%s': name the "
                                "output for its format, or choose the format with -f",
                                Quoted(output.GetFullPath()), extension, format);
    if (!extension.empty())
        return wxString::Format("the output name %s ends in '.%s', which is no format's extension: end it in "
                                "the format's extension, or choose the format with -f",
                                Quoted(output.GetFullPath()), extension);
    return wxString::Format("the output name %s has no extension to tell its format: add one (such as "
                            "'.png'), or choose the format with -f",
                            Quoted(output.GetFullPath()));
}

wxString CheckOutputSizeFitsFormat(const FilterDoc& document)
{
    const wxString format = document.GetOutputFormat();
    // Being too large is an objection only for formats with a limit, so an encoder that accepts
    // any size passes here even then.
    if (!document.IsOutputTooLarge() || EncoderAcceptsAnySize(Utf8(format).c_str()))
        return wxString();
    uint32_t width = 0, height = 0;
    document.GetOutputPixelSize(width, height);
    return wxString::Format("the output (%u x %u pixels) is larger than a %s file can hold (%d pixels a side); "
                            "PNG and TIFF take it",
                            width, height, format.Upper(), FormatEncoder::kMaxLimitedSide);
}

wxString CheckOutputIsNotInput(const FilterDoc& document)
{
    if (!document.IsInputFromFile())
        return wxString();
    const wxString input = const_cast<FilterDoc&>(document).GetSourceImage().GetPath();
    const wxString output = document.GetOutputPath();
    struct stat in, out;
    // An output that does not exist yet fails here, and so cannot be the input.
    if (::stat(Utf8(input).c_str(), &in) != 0 || ::stat(Utf8(output).c_str(), &out) != 0)
        return wxString();
    // Device and inode together identify a file, so the same file is recognised through a link or
    // another spelling of its path, which comparing the path texts would miss. The inode alone is
    // not enough, since numbers repeat between file systems.
    if (in.st_dev != out.st_dev || in.st_ino != out.st_ino)
        return wxString();
    return wxString::Format("the output %s is the input %s: the input is never replaced; choose another "
                            "output with -o NAME or -d FOLDER",
                            Quoted(output), Quoted(input));
}
