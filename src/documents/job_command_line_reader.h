// Reading job command lines into resize documents: the text a batch item or a replayed host action
// hands over is split the way the writer quotes it (documents/job_command_line.h), the arguments of a
// program (the job runner, the preview) are taken as they stand; both are parsed with the job option set and applied to a FilterDoc: source, output file and format, the
// file-exists action, the output size, the method with its settings and the source's transform.
// Main thread only (the parser, the registries and the named sizes are main-thread state). The
// document is borrowed. Failure is a negative code (below); what was applied before the failing step
// stays applied. The parser's own messages never reach the terminal or a window: they are handed back
// through `message` when the caller asks for them, as is a sentence naming the option for the codes
// of a refused format, transform or settings text.
#pragma once

#include <wx/string.h>

#include <vector>

class FilterDoc;
class wxCmdLineParser;

// Results besides 0 (applied) and the size option codes of mnSizeSettings::FromCmdLine
// (kSizeOption...Failed, documents/output_size_settings.h).
constexpr int kJobNoInput = -65536;        // no "-i"
constexpr int kJobBadSettings = -65525;    // the method refuses the "-s" text
constexpr int kJobBadFormat = -65524;      // "-f" names no format a file codec writes
constexpr int kJobUnknownMethod = -65523;  // "-m" names no registered method
constexpr int kJobParseError = -65522;     // the text does not split or the parser refuses it
constexpr int kJobHelpRequested = -65521;  // "-?" / "--help"
constexpr int kJobOverDetermined = -65520; // pixel width, pixel height, print width and print height all given
constexpr int kJobBadTransform = -65519;   // "--crop" describes no rectangle, or "--rotate" is no finite angle

// How the input path of a job is written: the toolkit's path formats (0 native, 1 Unix, 2 classic
// Mac, 3 DOS, 4 VMS); any other number reads as native. With the classic Mac form the path names a
// mounted volume, so "/Volumes" and the volume's name are put in front of its folders.
// Parses what was last handed to `parser` and applies it to `document`.
int ParseJobCommandLine(wxCmdLineParser& parser, FilterDoc& document, int pathFormat, wxString* message = nullptr);
// The same on the application's job parser (documents/job_parser.h).
int ParseJobCommandLine(FilterDoc& document, int pathFormat, wxString* message = nullptr);
// Splits `text` (SplitJobCommandLine), hands the arguments to the application's job parser and
// applies them. A text that does not split (an open quote, a lone final backslash) is a parse error.
int ApplyJobCommandLine(const wxString& text, FilterDoc& document, int pathFormat, wxString* message = nullptr);
// Hands arguments that are already split (a program's own, without its name) to the application's job
// parser as they stand and applies them.
int ApplyJobArguments(const std::vector<wxString>& arguments, FilterDoc& document, int pathFormat,
                      wxString* message = nullptr);
// The same as ApplyJobCommandLine on a parser of the caller's, which must hold the job option set
// (AddJobOptions).
int ApplyJobCommandLine(wxCmdLineParser& parser, const wxString& text, FilterDoc& document, int pathFormat,
                        wxString* message = nullptr);
