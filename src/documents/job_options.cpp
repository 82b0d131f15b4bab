/*
 * Declares the options of job texts on a wxCmdLineParser and brings argument lists into a form the
 * parser takes. AddJobOptions adds two constant tables with the size options between them, then
 * format, method and settings, the first two with help texts built from the codec and method
 * registries at that moment. SetJobArguments hands over arguments that are already split;
 * ReadUtf8Arguments makes such a list from a program's char** without touching a parser. Parsing
 * is left to the caller, once options and arguments are both in place.
 */
#include "documents/job_options.h"

#include "documents/output_size_settings.h"
#include "foundation/text.h"
#include "foundation/text_list.h"
#include "image/codec.h"
#include "image/codec_registry.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"

#include <wx/cmdline.h>

namespace {

struct JobOption {
    bool isSwitch;
    const char* shortName;  // null: only the long name
    const char* longName;
    int flags;
    const char* description;
};

// wx treats an option as optional unless it is flagged mandatory, so flags of 0 leave it optional
// as well.
const JobOption kFixedJobOptions[] = {
    {true, "?", "help", wxCMD_LINE_OPTION_HELP, "Show this help message"},
    {true, "test", "test", wxCMD_LINE_PARAM_OPTIONAL,
     "Go into test mode. This merely shows output information given the input. It doesn't perform the resizing"},
    {false, "i", "input", wxCMD_LINE_PARAM_OPTIONAL, "Input file"},
    {false, nullptr, "rootdir", wxCMD_LINE_PARAM_OPTIONAL, "Root directory"},
    {false, "o", "output", wxCMD_LINE_PARAM_OPTIONAL, "Output file"},
    {false, "d", "directory", wxCMD_LINE_PARAM_OPTIONAL, "Output directory"},
    {true, "ow", "overwrite", 0, "Overwrite existing files. (Default is to not overwrite existing files)"},
};

// After the size options, which the size settings declare (mnSizeSettings::AddSizeOptions).
const JobOption kTransformJobOptions[] = {
    {false, nullptr, "crop", 0, "Cropping rectangle (in the format \"x;y;w;h\", with values in range [0,1]"},
    {true, nullptr, "fliphorz", 0, "Flip the image horizontally"},
    {false, nullptr, "rotate", 0, "Rotate the image"},
};

// The parser is handed the texts directly rather than through its description table, which would pass
// every description through the toolkit's own translations.
void AddJobOption(wxCmdLineParser& parser, const JobOption& option)
{
    // An empty short name tells wx that only the long name exists.
    const wxString shortName = option.shortName ? wxString(option.shortName) : wxString();
    if (option.isSwitch)
        parser.AddSwitch(shortName, option.longName, option.description, option.flags);
    else
        parser.AddOption(shortName, option.longName, option.description, wxCMD_LINE_VAL_STRING, option.flags);
}

}  // namespace

wxString BuildFormatOptionText()
{
    wxString text = "Output format. Can be:\n";
    for (uint64_t i = 0; i < CodecRegistry.Count(); ++i) {
        const FormatCodec* codec = CodecRegistry[i];
        if (codec->IsInternal() || !codec->CanWrite())
            continue;
        text << "\t\t\t" << wxString::FromUTF8(GetExtensionList(codec).Join(", ").c_str()) << "\n";
    }
    return text;
}

wxString BuildMethodOptionText()
{
    wxString text = "Resizing method that will be used. Can be:\n";
    // A negative index would become a huge unsigned number here, match no method and leave the
    // list without a default mark.
    const uint64_t defaultIndex = static_cast<uint64_t>(GetDefaultMethodIndex());
    for (uint64_t i = 0; i < GetMethodCount(); ++i) {
        const Filter* method = GetMethod(i);
        text << "\t\t\t" << method->GetId() << " (" << method->GetDisplayName() << ")";
        if (i == defaultIndex)
            text << " [Default]";
        text << "\n";
    }
    return text;
}

void AddJobOptions(wxCmdLineParser& parser)
{
    for (const JobOption& option : kFixedJobOptions)
        AddJobOption(parser, option);
    mnSizeSettings::AddSizeOptions(parser);
    for (const JobOption& option : kTransformJobOptions)
        AddJobOption(parser, option);
    parser.AddOption("f", "format", BuildFormatOptionText(), wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
    parser.AddOption("m", "method", BuildMethodOptionText(), wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL);
    parser.AddOption("s", "settings", "Resize method specific settings", wxCMD_LINE_VAL_STRING,
                     wxCMD_LINE_PARAM_OPTIONAL);
}

void SetJobArguments(wxCmdLineParser& parser, const std::vector<wxString>& arguments)
{
    // The parser copies the texts; these buffers only need to live through the call. Its first
    // argument is taken as the program's name and skipped.
    std::vector<std::wstring> texts;
    texts.reserve(arguments.size() + 1);
    // The empty text fills the place of the program's name, so two arguments give a count of 3.
    texts.emplace_back();
    for (const wxString& argument : arguments)
        texts.push_back(argument.ToStdWstring());
    // The pointers are taken only once texts is complete: a reallocation would move short strings,
    // whose characters can live inside the string object, and leave earlier pointers dangling.
    std::vector<wxChar*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::wstring& text : texts)
        pointers.push_back(text.data());
    // The closing null follows the argv convention and is not part of the count.
    pointers.push_back(nullptr);
    parser.SetCmdLine(static_cast<int>(texts.size()), pointers.data());
}

bool ReadUtf8Arguments(int argc, char** argv, std::vector<wxString>& arguments, int& index)
{
    arguments.clear();
    for (int i = 1; i < argc; ++i) {
        const wxString argument = wxString::FromUTF8(argv[i]);
        // FromUTF8 answers invalid bytes with an empty string, so an empty result from a non-empty
        // argument means bad text, while a truly empty argument is kept.
        if (argument.empty() && argv[i][0] != '\0') {
            // The index counts as argv does, from 1; `arguments` keeps those read before it.
            index = i;
            return false;
        }
        arguments.push_back(argument);
    }
    return true;
}
