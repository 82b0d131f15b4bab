#include "documents/job_command_line_reader.h"

#include "documents/job_command_line.h"
#include "documents/job_options.h"
#include "documents/job_parser.h"
#include "documents/resize_document.h"
#include "documents/size_value_text.h"
#include "foundation/number_format.h"
#include "image/codec_registry.h"
#include "methods/resize_method.h"

#include <wx/cmdline.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgout.h>

#include <cmath>
#include <vector>

namespace {

// Takes what the parser would print: in a console program it goes to standard error, in a windowed
// one into a message box, and neither belongs to a batch item or a silent replay.
class CollectedMessageOutput : public wxMessageOutput {
public:
    void Output(const wxString& text) override { m_text += text; }
    const wxString& GetText() const { return m_text; }

private:
    wxString m_text;
};

int ParseQuietly(wxCmdLineParser& parser, wxString* message)
{
    CollectedMessageOutput collected;
    wxMessageOutput* previous = wxMessageOutput::Set(&collected);
    int result;
    {
        wxLogNull quiet;
        result = parser.Parse(false);
    }
    wxMessageOutput::Set(previous);
    if (message)
        *message = collected.GetText().Strip(wxString::both);
    return result;
}

wxPathFormat ToPathFormat(int pathFormat)
{
    return pathFormat >= wxPATH_NATIVE && pathFormat <= wxPATH_VMS ? static_cast<wxPathFormat>(pathFormat)
                                                                   : wxPATH_NATIVE;
}

// The input's full path: below the root folder when there is one, else as given.
wxString ResolveInputPath(const wxString& given, const wxFileName& rootFolder, wxPathFormat format)
{
    const wxFileName path(given, format);
    if (!rootFolder.GetFullPath().empty()) {
        wxFileName input(rootFolder);
        for (const wxString& dir : path.GetDirs())
            input.AppendDir(dir);
        input.SetFullName(path.GetFullName());
        return input.GetFullPath();
    }
    if (format != wxPATH_MAC)
        return path.GetFullPath();
    // A classic Mac path starts with the volume's name; here volumes are mounted under /Volumes.
    wxFileName input;
    input.AssignDir("/Volumes");
    if (!path.GetVolume().empty())
        input.AppendDir(path.GetVolume());
    for (const wxString& dir : path.GetDirs())
        input.AppendDir(dir);
    input.SetFullName(path.GetFullName());
    return input.GetFullPath();
}

// Only a codec that writes files can stand behind an output format: the internal ones (the host
// document, the printer, the in-memory image) accept rows and leave the target file empty.
bool IsWrittenFileFormat(const wxString& extension)
{
    return !extension.empty() && GetWritableIndex(extension.utf8_str()) >= 0;
}

int Refuse(int code, wxString* message, const wxString& text)
{
    if (message)
        *message = text;
    return code;
}

}  // namespace

int ParseJobCommandLine(wxCmdLineParser& parser, FilterDoc& document, int pathFormat, wxString* message)
{
    const int parsed = ParseQuietly(parser, message);
    if (parsed == -1)
        return kJobHelpRequested;
    if (parsed != 0)
        return kJobParseError;

    document.SetPixelUnits(UnitPixels);
    document.SetPrintUnits(UnitInch);
    document.SetMethodByIndex(-1);
    document.SetOutputFormat("tif");

    if (parser.Found("test"))
        document.SetTest(true);

    wxString text;
    if (parser.Found("rootdir", &text))
        document.SetRootFolder(wxFileName::DirName(text));

    if (!parser.Found("i", &text))
        return kJobNoInput;
    const wxString inputPath = ResolveInputPath(text, document.GetRootFolder(), ToPathFormat(pathFormat));
    if (inputPath != document.GetFilename()) {
        // A new source, opened now: the transform options below need its size. The host image is
        // bound before its text is applied, under the name the text repeats, and must stay as bound.
        document.SetSource(inputPath, document.GetInputFormat());
    }
    wxFileName output(inputPath);

    wxString format;
    const bool formatGiven = parser.Found("f", &format);
    if (formatGiven) {
        if (format.StartsWith("."))
            format.Remove(0, 1);
        if (!IsWrittenFileFormat(format))
            return Refuse(kJobBadFormat, message, wxString::Format("no codec writes the format '%s'", format));
        output.SetExt(format);
    }
    if (parser.Found("o", &text)) {
        const wxFileName named(text);
        // A name with a folder part names the whole file; a bare name stays beside the input.
        if (named.GetDirCount() > 0 || named.IsAbsolute())
            output = named;
        else
            output.SetFullName(named.GetFullName());
    }
    if (!formatGiven) {
        const wxString extension = output.GetExt();
        format = IsWrittenFileFormat(extension) ? extension : wxString("tif");
    }
    document.SetOutputFormat(format);
    document.SetOutputFile(output);

    if (parser.Found("d", &text))
        document.SetOutputFolder(wxFileName::DirName(text));
    output = document.GetOutputFile();
    // Made absolute against the working folder with "." and ".." and a leading "~" resolved; never
    // case-folded, and no "$NAME" expanded, since such characters are legal in file names.
    output.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_TILDE | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_LONG |
                     wxPATH_NORM_SHORTCUT);
    document.SetOutputFile(output);

    if (parser.Found("ow"))
        document.SetFileExistsAction(FileExistsOverwrite);

    const int sizes = document.FromCmdLine(parser, kSizeTextAllowNamedSize);
    if (sizes < 0)
        return sizes;

    if (parser.Found("m", &text)) {
        const int64_t index = FindMethodIndex(text);
        if (index < 0)
            return kJobUnknownMethod;
        document.SetMethodByIndex(index);
    }
    Filter* method = document.GetMethod();
    if (parser.Found("s", &text) && method) {
        // The writer gives a method without settings an empty text, which the settings parser refuses
        // for want of values; there is nothing in it to apply.
        const bool nothingToApply = method->GetSettingCount() == 0 && text.Strip(wxString::both).empty();
        if (!nothingToApply && !method->SetSettingsFromText(text))
            return Refuse(kJobBadSettings, message,
                          wxString::Format("the value of -s ('%s') is not a settings text of the method '%s'",
                                           text, method->GetId()));
    }

    ImageTransform& transform = document.GetSourceImage().GetTransform();
    if (parser.Found("crop", &text)) {
        bool cropped;
        {
            // The refusal is told once, through the result, rather than also into the log.
            wxLogNull quiet;
            cropped = transform.SetCropRectFromString(text);
        }
        if (!cropped)
            return Refuse(kJobBadTransform, message,
                          wxString::Format("the value of --crop ('%s') does not describe a rectangle "
                                           "x;y;width;height inside the image",
                                           text));
    }
    double angle = 0.0;
    if (parser.Found("rotate", &text)) {
        if (!ParseDouble(text, &angle) || !std::isfinite(angle))
            return Refuse(kJobBadTransform, message,
                          wxString::Format("the value of --rotate ('%s') does not read as an angle in degrees", text));
        // Reduced while still exact: in single precision a large angle has lost its quarter turns.
        angle = std::fmod(angle, 360.0);
    }
    transform.SetFlipRotate(parser.Found("fliphorz"), static_cast<float>(angle));

    if (document.IsSet(DimPixelWidth) && document.IsSet(DimPixelHeight) && document.IsSet(DimPrintWidth) &&
        document.IsSet(DimPrintHeight))
        return kJobOverDetermined;
    document.NormalizeSizeUnits();
    return 0;
}

int ParseJobCommandLine(FilterDoc& document, int pathFormat, wxString* message)
{
    return ParseJobCommandLine(GetJobParser(), document, pathFormat, message);
}

int ApplyJobCommandLine(wxCmdLineParser& parser, const wxString& text, FilterDoc& document, int pathFormat,
                        wxString* message)
{
    std::vector<wxString> arguments;
    if (!SplitJobCommandLine(text, arguments)) {
        if (message)
            *message = "The job text ends inside a quoted value or with a lone backslash.";
        return kJobParseError;
    }
    SetJobArguments(parser, arguments);
    return ParseJobCommandLine(parser, document, pathFormat, message);
}

int ApplyJobArguments(const std::vector<wxString>& arguments, FilterDoc& document, int pathFormat, wxString* message)
{
    SetJobArguments(GetJobParser(), arguments);
    return ParseJobCommandLine(GetJobParser(), document, pathFormat, message);
}

int ApplyJobCommandLine(const wxString& text, FilterDoc& document, int pathFormat, wxString* message)
{
    return ApplyJobCommandLine(GetJobParser(), text, document, pathFormat, message);
}
