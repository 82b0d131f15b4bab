// The description of a resize document in the log and its progress caption: the exact texts for
// file sources made with ImageMagick, a source that does not open, the host image, and a German
// locale for the numbers.
#include "documents/document_description.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/log.h>

#include "documents/resize_document_fixture.h"
#include "support/test_support.h"

namespace {

// The strings are copies, so a line stays valid after the log call that delivered it has returned.
struct LoggedLine {
    wxLogLevel level;
    std::string file;
    std::string function;
    std::string text;
};

// Becomes the active log target for its lifetime and hands the previous one back on destruction.
// Instances may be nested only if they end in reverse order, which block scope ensures.
class RecordingLog : public wxLog {
public:
    RecordingLog() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~RecordingLog() override { wxLog::SetActiveTarget(m_previous); }
    const std::vector<LoggedLine>& Lines()
    {
        // Delivers messages that wxWidgets still holds back, such as those logged by other
        // threads, before the lines are read. The reference returned is valid only while this log
        // exists.
        wxLog::FlushActive();
        return m_lines;
    }
    std::vector<std::string> Texts()
    {
        std::vector<std::string> texts;
        for (const LoggedLine& line : Lines())
            texts.push_back(line.text);
        return texts;
    }

protected:
    // Overridden at the record level because the severity and the source tags are still separate
    // here, and the text carries no time stamp or prefix yet. Missing tags become empty strings,
    // since a std::string cannot be built from null.
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info) override
    {
        m_lines.push_back({level, info.filename ? info.filename : "", info.func ? info.func : "",
                           std::string(message.utf8_str())});
    }

private:
    wxLog* m_previous;
    std::vector<LoggedLine> m_lines;
};

class DocumentDescriptionTest : public ResizeDocumentTest {
protected:
    // photo.jpg, 1000 x 500 pixels at 300 pixels per inch.
    void OpenPhoto(FilterDoc& doc) { Open(doc, MakeImage("photo.jpg", 1000, 500, 300)); }

    static std::string Title(const FilterDoc& doc) { return std::string(GetProgressTitle(doc).utf8_str()); }

    // This helper hides the free function of the same name, so the call below needs the leading
    // ::; without it the helper would call itself. The texts are copied out before the log is
    // destroyed.
    static std::vector<std::string> Describe(const FilterDoc& doc, SizeUnit lengthUnit, SizeUnit resolutionUnit)
    {
        RecordingLog log;
        ::Describe(doc, lengthUnit, resolutionUnit);
        return log.Texts();
    }
};

// One call of SetValue: which dimension, in which unit, and the amount.
struct SizeValue {
    SizeDimension dimension;
    SizeUnit unit;
    double value;
};

// The values are applied in the order listed and the mode after them.
struct TitleCase {
    const char* what;
    AspectMode mode;
    std::vector<SizeValue> values;
    const char* title;
};

// Expected numbers follow from the photo's 1000 x 500 pixels at 300 per inch. A print width of 10
// inches needs 3000 pixels, hence 300%, although the same row also sets 2000 pixels. 5 cm is
// 590.55 pixels, shown as 59.1%, and 100 pixels per cm is 254 per inch, which is 84.7% of 300.
TEST_F(DocumentDescriptionTest, ProgressTitleShowsTheAbsoluteSizeAskedForAndTheScale)
{
    const TitleCase cases[] = {
        {"pixel width drives", AspectWidthDrives, {{DimPixelWidth, UnitPixels, 2000}},
         "Resizing 'photo.jpg' to 2000 x 1000 (200%)"},
        {"a percentage has no size text", AspectWidthDrives, {{DimPixelWidth, UnitPixelPercent, 150}},
         "Resizing 'photo.jpg' 150%"},
        {"print size wins over pixel size, resolution appended", AspectWidthDrives,
         {{DimPixelWidth, UnitPixels, 2000}, {DimPrintWidth, UnitInch, 10}, {DimResolutionX, UnitPixelsPerInch, 300}},
         "Resizing 'photo.jpg' to 10 x 5 inch @ 300 dpi (300%)"},
        {"unequal scales show both", AspectStretch,
         {{DimPixelWidth, UnitPixelPercent, 150}, {DimPixelHeight, UnitPixelPercent, 100}},
         "Resizing 'photo.jpg' 150% x 100%"},
        {"print size in cm, scale to one decimal", AspectWidthDrives, {{DimPrintWidth, UnitCentimetre, 5}},
         "Resizing 'photo.jpg' to 5 x 2.5 cm (59.1%)"},
        {"a resolution alone", AspectInitial, {{DimResolutionX, UnitPixelsPerInch, 150}},
         "Resizing 'photo.jpg' to 150 dpi (50%)"},
        {"a resolution in pixels per cm", AspectInitial, {{DimResolutionX, UnitPixelsPerCm, 100}},
         "Resizing 'photo.jpg' to 100 dpcm (84.7%)"},
        {"a percent resolution is no absolute size", AspectInitial, {{DimResolutionX, UnitResolutionPercent, 200}},
         "Resizing 'photo.jpg' 200%"},
        {"the height's unit when only the height is absolute", AspectStretch,
         {{DimPixelWidth, UnitPixelPercent, 50}, {DimPixelHeight, UnitPixels, 1000}},
         "Resizing 'photo.jpg' to 500 x 1000 (50% x 200%)"},
        {"nothing set", AspectInitial, {}, "Resizing 'photo.jpg' 100%"},
    };
    // Opened once and reused by all rows, as none of them alters the source.
    FilterDoc doc;
    OpenPhoto(doc);
    for (const TitleCase& c : cases) {
        // Drops the previous row's sizes but keeps the source, which the title still names.
        doc.Clear();
        for (const SizeValue& v : c.values)
            doc.SetValue(v.dimension, v.unit, v.value);
        // Set in every row, so that none inherits the mode of the row before.
        doc.SetSizeMode(c.mode);
        EXPECT_EQ(Title(doc), c.title) << c.what;
    }
}

// The size texts of a resize profile's name, read from the document on its own source.
TEST_F(DocumentDescriptionTest, SizeTextsDescribeTheDocumentsOutputOnItsSource)
{
    // Pins number formatting, whatever locale the test process was started in.
    testsupport::ScopedLocale scoped("C");
    const struct {
        // Width and height are checked apart from the combined text because they can be empty when
        // that is not: with nothing set both are "" and the size is "100%", and a driving width of
        // 150% leaves only the height empty.
        const char* what;
        AspectMode mode;
        std::vector<SizeValue> values;
        const char* width;
        const char* height;
        const char* size;
    } cases[] = {
        {"nothing set", AspectInitial, {}, "", "", "100%"},
        {"the height follows the source's proportions", AspectWidthDrives, {{DimPixelWidth, UnitPixels, 2000}},
         "2000 pixels", "1000 pixels", "2000 pixels x 1000 pixels"},
        {"print width with a resolution", AspectWidthDrives,
         {{DimPrintWidth, UnitInch, 10}, {DimResolutionX, UnitPixelsPerInch, 300}}, "10 inch", "5 inch",
         "10 inch x 5 inch @ 300 pixels/inch"},
        {"a percentage stays one", AspectWidthDrives, {{DimPixelWidth, UnitPixelPercent, 150}}, "150%", "",
         "150%"},
    };
    FilterDoc doc;
    OpenPhoto(doc);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        doc.Clear();
        for (const SizeValue& v : c.values)
            doc.SetValue(v.dimension, v.unit, v.value);
        doc.SetSizeMode(c.mode);
        EXPECT_EQ(doc.GetDimensionText(true), c.width);
        EXPECT_EQ(doc.GetDimensionText(false), c.height);
        EXPECT_EQ(doc.GetSizeText(), c.size);
    }

    // A quarter turn makes the 1000 x 500 source 500 x 1000: the height follows the turned source.
    doc.Clear();
    // Twice the turned width of 500, so the height is 2 * 1000 = 2000; the unturned source would
    // give 500. The turn comes after the sizes are set, which shows that the text is worked out
    // when it is asked for.
    doc.SetValue(DimPixelWidth, UnitPixels, 1000);
    doc.SetSizeMode(AspectWidthDrives);
    doc.GetSourceImage().GetTransform().Rotate(1, false);
    EXPECT_EQ(doc.GetSizeText(), "1000 pixels x 2000 pixels");
}

TEST_F(DocumentDescriptionTest, MethodTextNamesThePresetOrTheChangedSettings)
{
    // The settings text below contains "2.5", which a locale with a decimal comma would write
    // differently.
    testsupport::ScopedLocale scoped("C");
    FilterDoc doc;
    EXPECT_EQ(doc.GetMethodText(), "") << "no method yet";
    OpenPhoto(doc);
    // The method is looked up by its id, so the test does not depend on the order of the methods.
    // -1 means not found and stops the test before it is used as an index.
    int64_t lanczos = -1;
    for (uint64_t i = 0; i < GetMethodCount(); ++i) {
        if (GetMethod(i)->GetId() == "lanczos")
            lanczos = int64_t(i);
    }
    ASSERT_GE(lanczos, 0);
    // Freshly selected, the method's settings match a preset, so the text shows that preset's
    // name.
    doc.SetMethodByIndex(lanczos);
    EXPECT_EQ(doc.GetMethodText(), "Lanczos (With Unsharp masking)");
    doc.GetMethod()->SetSettingValue(1, 2.0f);  // an intensity no preset holds
    // One changed setting is enough to replace the preset's name by a list of settings; "ra" is
    // listed too, although this test never set it.
    EXPECT_EQ(doc.GetMethodText(), "Lanczos(in:2, ra:2.5)");
}

// The output is 2000 x 1000 pixels at 150 per inch, so 13.33 x 6.67 inches, while the input is
// 1000/300 = 3.33 inches wide. In metric units 300 per inch is 118.11 per cm and 150 is 59.055.
// Lengths show at most two decimals and resolutions three.
TEST_F(DocumentDescriptionTest, DescribeWritesInputResizeAndOutputSections)
{
    FilterDoc doc;
    OpenPhoto(doc);
    const std::string source = m_dir.File("photo.jpg");
    const std::string output = m_dir.File("out.png");
    doc.SetOutputFile(wxFileName(wxString::FromUTF8(output)));
    doc.SetOutputFormat("png");
    doc.SetFileExistsAction(FileExistsOverwrite);
    doc.SetValue(DimPixelWidth, UnitPixels, 2000);
    doc.SetValue(DimResolutionX, UnitPixelsPerInch, 150);
    doc.SetSizeMode(AspectWidthDrives);

    struct Case {
        // The units the caller asks for; they affect only the two "Print size" lines.
        SizeUnit lengthUnit, resolutionUnit;
        const char* inputPrint;
        const char* outputPrint;
    };
    const Case cases[] = {
        {UnitInch, UnitPixelsPerInch, "\tPrint size: 3.33 x 1.67 inch @ 300 pixels/inch",
         "\tPrint size: 13.33 x 6.67 inch @ 150 pixels/inch"},
        {UnitMillimetre, UnitPixelsPerCm, "\tPrint size: 84.67 x 42.33 mm @ 118.11 pixels/cm",
         "\tPrint size: 338.67 x 169.33 mm @ 59.055 pixels/cm"},
        // Units the caller may pass "unset": inch and pixels per inch.
        {UnitNone, UnitNone, "\tPrint size: 3.33 x 1.67 inch @ 300 pixels/inch",
         "\tPrint size: 13.33 x 6.67 inch @ 150 pixels/inch"},
        // Not a length and not an absolute resolution: shown as inch and pixels per inch rather than
        // inches labelled "percent".
        {UnitPrintPercent, UnitResolutionPercent, "\tPrint size: 3.33 x 1.67 inch @ 300 pixels/inch",
         "\tPrint size: 13.33 x 6.67 inch @ 150 pixels/inch"},
    };
    for (const Case& c : cases) {
        // The resize section repeats the values as they were stored, so "150 pixels/inch" stays
        // the same when the caller asks for pixels per cm. Dimensions that were not set have no
        // line.
        const std::vector<std::string> expected = {
            "Input Information",
            "\tName: '" + source + "'",
            "\tPixel size: 1000 x 500",
            c.inputPrint,
            "\tColor-mode: Gray/8",
            "Resize information",
            "\tWhen file exists: Overwrite existing file",
            "\tPixel width: 2000 pixels",
            "\tResolution width: 150 pixels/inch",
            "Output Information",
            "\tName: '" + output + "'",
            "\tPixel size: 2000 x 1000",
            c.outputPrint,
            "\tFormat: png",
        };
        EXPECT_EQ(Describe(doc, c.lengthUnit, c.resolutionUnit), expected) << c.lengthUnit << " " << c.resolutionUnit;
    }
}

TEST_F(DocumentDescriptionTest, DescribeListsEverySetValueAndTheFileExistsAction)
{
    FilterDoc doc;
    OpenPhoto(doc);
    struct Case {
        int action;
        const char* text;
    };
    // The numbers are cast to the enum below; 7 matches none of the named actions and must still
    // give a readable text.
    const Case actions[] = {{0, "Skip file"}, {1, "Create unique name"}, {2, "Overwrite existing file"}, {7, "Unknown"}};
    for (const Case& c : actions) {
        doc.SetFileExistsAction(FileExistsAction(c.action));
        const std::vector<std::string> lines = Describe(doc, UnitInch, UnitPixelsPerInch);
        // Five input lines, two resize lines and five output lines. The fixed indices below rely
        // on this count, so a different one stops the test.
        ASSERT_EQ(lines.size(), 12u);
        // With nothing set the resize section is its heading and the file-exists line.
        EXPECT_EQ(lines[5], "Resize information");
        EXPECT_EQ(lines[6], std::string("\tWhen file exists: ") + c.text);
        EXPECT_EQ(lines[7], "Output Information");
        EXPECT_EQ(lines[11], "\tFormat: Same as input format");
    }

    // Every dimension in order, stored values and units, at most 3 decimals.
    doc.SetValue(DimResolutionY, UnitPixelsPerCm, 40.12345);
    // The vertical resolution was set first but is expected last: the listing follows the order of
    // the dimensions, not of the calls. The print height of 0 further down is listed as well,
    // because a stored zero differs from a value that is not set.
    doc.SetValue(DimPixelWidth, UnitPixelPercent, 150);
    doc.SetValue(DimPixelHeight, UnitPixels, 777);
    doc.SetValue(DimPrintWidth, UnitMillimetre, 210.5);
    doc.SetValue(DimPrintHeight, UnitPoint, 0);
    doc.SetValue(DimResolutionX, UnitResolutionPercent, 50);
    const std::vector<std::string> lines = Describe(doc, UnitInch, UnitPixelsPerInch);
    // The 12 lines of an empty description plus one for each of the six values.
    ASSERT_EQ(lines.size(), 18u);
    // The values start after the section's heading and its file-exists line, at index 7, and end
    // before "Output Information" at index 13.
    const std::vector<std::string> values(lines.begin() + 7, lines.begin() + 13);
    const std::vector<std::string> expected = {
        "\tPixel width: 150 percent",      "\tPixel height: 777 pixels",
        "\tPrint width: 210.5 mm",         "\tPrint height: 0 point",
        "\tResolution width: 50 percent", "\tResolution height: 40.123 pixels/cm",
    };
    EXPECT_EQ(values, expected);
}

TEST_F(DocumentDescriptionTest, DescribeUsesTheSourceAsTheGeometrySeesIt)
{
    FilterDoc doc;
    OpenPhoto(doc);
    // After a quarter turn input and output both swap their sides: 500/300 = 1.67 and 1000/300 =
    // 3.33 inches. No size is set, so the scale remains 100%.
    doc.GetSourceImage().GetTransform().Rotate(1, false);
    const std::vector<std::string> lines = Describe(doc, UnitInch, UnitPixelsPerInch);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[2], "\tPixel size: 500 x 1000");
    EXPECT_EQ(lines[3], "\tPrint size: 1.67 x 3.33 inch @ 300 pixels/inch");
    EXPECT_EQ(lines[9], "\tPixel size: 500 x 1000");
    EXPECT_EQ(lines[10], "\tPrint size: 1.67 x 3.33 inch @ 300 pixels/inch");
    EXPECT_EQ(Title(doc), "Resizing 'photo.jpg' 100%");
}

TEST_F(DocumentDescriptionTest, DescribeTagsEachLineAndHonoursTheLogLevel)
{
    FilterDoc doc;
    OpenPhoto(doc);
    {
        // The block ends this log before the second one is installed further down.
        RecordingLog log;
        ::Describe(doc, UnitInch, UnitPixelsPerInch);
        ASSERT_EQ(log.Lines().size(), 12u);
        for (const LoggedLine& line : log.Lines()) {
            EXPECT_EQ(line.level, wxLOG_Message);
            // The tag is a fixed text that does not follow the name of the header declaring
            // Describe.
            EXPECT_EQ(line.file, "common/resamplejob");
            EXPECT_EQ(line.function, "Describe");
        }
    }
    // The log level is global to the process and has to be put back, or later tests would record
    // no messages. Only EXPECT is used in between, so a failure cannot skip the restoring line.
    const wxLogLevel previous = wxLog::GetLogLevel();
    wxLog::SetLogLevel(wxLOG_Warning);
    {
        RecordingLog log;
        ::Describe(doc, UnitInch, UnitPixelsPerInch);
        // wxLOG_Message ranks below wxLOG_Warning in severity, so wxWidgets drops the lines before
        // they reach the target.
        EXPECT_TRUE(log.Lines().empty());
    }
    wxLog::SetLogLevel(previous);
}

// A failed open leaves the path in the document, so titles and descriptions still name the file
// while its size counts as 0 x 0.
TEST_F(DocumentDescriptionTest, ASourceThatDoesNotOpenIsDescribedWithoutAnOutput)
{
    const std::string path = m_dir.File("broken.jpg");
    testsupport::WriteFileBytes(path, "not an image at all");
    FilterDoc doc;
    {
        RecordingLog quiet;  // the open failure is reported as an error; not this test's subject
        EXPECT_FALSE(doc.SetSource(wxString::FromUTF8(path), wxString()));
    }
    // With nothing set an open source reads 100%; without pixels there is nothing to scale, hence
    // 0%.
    EXPECT_EQ(Title(doc), "Resizing 'broken.jpg' 0%");
    doc.SetValue(DimPixelWidth, UnitPixels, 2000);
    doc.SetValue(DimPrintWidth, UnitInch, 4);
    doc.SetValue(DimResolutionX, UnitPixelsPerInch, 300);
    doc.SetSizeMode(AspectWidthDrives);
    // Without source pixels every output value is 0, never a quotient of zeros.
    EXPECT_EQ(Title(doc), "Resizing 'broken.jpg' to 0 x 0 inch @ 0 dpi (0%)");

    // Back to no sizes, so the resize section is at its shortest. The input falls back to 96
    // pixels per inch while the output resolution is 0, and the output name is the source's
    // because no output file was set.
    doc.Clear();
    const std::vector<std::string> expected = {
        "Input Information",
        "\tName: '" + path + "'",
        "\tPixel size: 0 x 0",
        "\tPrint size: 0 x 0 inch @ 96 pixels/inch",
        "\tColor-mode: ",
        "Resize information",
        "\tWhen file exists: Skip file",
        "Output Information",
        "\tName: '" + path + "'",
        "\tPixel size: 0 x 0",
        "\tPrint size: 0 x 0 inch @ 0 pixels/inch",
        "\tFormat: Same as input format",
    };
    EXPECT_EQ(Describe(doc, UnitInch, UnitPixelsPerInch), expected);
}

TEST_F(DocumentDescriptionTest, SourceWithoutResolutionAndHugeStoredSizesStayReadable)
{
    // A PNG without a density chunk: the geometry's default resolution, also in the input section.
    const std::string path = m_dir.File("plain.png");
    // -strip removes metadata and the "png:" prefix fixes the format written. At the default of 96
    // pixels per inch, 100 x 50 pixels print as 1.04 x 0.52 inches.
    ASSERT_EQ(testsupport::RunTool({"convert", "-size", "100x50", "xc:gray50", "-strip", "png:" + path}).exitCode, 0);
    FilterDoc doc;
    Open(doc, path);
    std::vector<std::string> lines = Describe(doc, UnitInch, UnitPixelsPerInch);
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[3], "\tPrint size: 1.04 x 0.52 inch @ 96 pixels/inch");
    EXPECT_EQ(lines[10], "\tPrint size: 1.04 x 0.52 inch @ 96 pixels/inch");

    // A stored pixel width passes the geometry unclamped and beyond the signed 32-bit range.
    doc.SetValue(DimPixelWidth, UnitPixels, 3e9);
    // The width alone drives, and 3e9 is above the signed 32-bit maximum of 2147483647.
    doc.SetSizeMode(AspectWidthDrives);
    lines = Describe(doc, UnitInch, UnitPixelsPerInch);
    // One line more than before for the stored pixel width, which moves the output's pixel size
    // from index 9 to 10.
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[10], "\tPixel size: 3000000000 x 1000000");
    // The width is shown as stored, but both percentages fit a side of 1000000 pixels: 1000000/100
    // is 1000000% and 1000000/50 is 2000000%.
    EXPECT_EQ(Title(doc), "Resizing 'plain.png' to 3000000000 x 1000000 (1000000% x 2000000%)");
}

TEST_F(DocumentDescriptionTest, HostImageNameStandsWithoutQuotes)
{
    FilterDoc doc;
    {
        RecordingLog quiet;  // the open failure is reported as an error; not this test's subject
        // The second argument is what sets this source apart from broken.jpg, where it is empty
        // and the name is quoted. The result is ignored because only the name matters here.
        doc.SetSource("/host/Layer 1.psd", "plugin");
    }
    EXPECT_EQ(Title(doc), "Resizing Layer 1.psd 0%");
}

TEST_F(DocumentDescriptionTest, NumbersFollowTheLocale)
{
    FilterDoc doc;
    // Opened before the locale changes, so only the text functions under test run with a decimal
    // comma.
    OpenPhoto(doc);
    testsupport::ScopedLocale german("de_DE.UTF-8");
    if (!german.ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not generated";
    doc.SetValue(DimPrintWidth, UnitCentimetre, 5);
    doc.SetSizeMode(AspectWidthDrives);
    EXPECT_EQ(Title(doc), "Resizing 'photo.jpg' to 5 x 2,5 cm (59,1%)");
    // The print width is listed in its stored unit as 5 cm, while the output section converts it
    // to the requested one, 50 x 25 mm. Input and output share 118,11 pixels per cm because only
    // the print size was set.
    const std::vector<std::string> lines = Describe(doc, UnitMillimetre, UnitPixelsPerCm);
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[3], "\tPrint size: 84,67 x 42,33 mm @ 118,11 pixels/cm");
    EXPECT_EQ(lines[7], "\tPrint width: 5 cm");
    EXPECT_EQ(lines[11], "\tPrint size: 50 x 25 mm @ 118,11 pixels/cm");
    // The stored form of the same settings keeps its decimal point.
    EXPECT_EQ(std::string(doc.mnSizeSettings::ToCommandLine().utf8_str()), "-printw 5cm ");
}

}  // namespace
