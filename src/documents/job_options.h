// The option set through which job texts are parsed (batch items, replayed parameters, the job runner's
// lines): a fixed list of switches and options followed by "format", "method" and "settings", whose
// first two describe what is registered at the moment they are added.
// Main thread, after the codecs and the methods are registered (the texts read both registries). The
// caller owns the parser. Nothing fails here; unknown options are the parser's to report on Parse.
#pragma once

#include <wx/string.h>

#include <vector>

class wxCmdLineParser;

// Adds every option of the job set to `parser`, in order; call once per parser.
void AddJobOptions(wxCmdLineParser& parser);

// "Output format. Can be:\n" and a line "\t\t\t<ext>, <ext>...\n" per registered codec that can write
// and is not internal, in registration order.
wxString BuildFormatOptionText();
// "Resizing method that will be used. Can be:\n" and a line "\t\t\t<id> (<display name>)\n" per
// registered method in index order, the default method's line ending in " [Default]" before "\n".
wxString BuildMethodOptionText();

// Hands already split job arguments (SplitJobCommandLine's, without a program name) to the parser as
// they are. The parser's own char** entry would convert bytes with the C library's locale and garble
// names beyond ASCII in the C locale that services run in.
void SetJobArguments(wxCmdLineParser& parser, const std::vector<wxString>& arguments);

// A program's arguments after its name, read as UTF-8 whatever the C library's locale (the toolkit's
// own reading would garble names beyond ASCII in the C locale that scripts and services run in).
// False, with `index` the first argument that is not UTF-8 text, when one is not.
bool ReadUtf8Arguments(int argc, char** argv, std::vector<wxString>& arguments, int& index);
