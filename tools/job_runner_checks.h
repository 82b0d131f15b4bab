// What magnora-job holds a job to beyond what batch items and replayed parameters are held to. The
// runner's arguments are a shell user's: relative names are taken from the current folder, the input
// is never replaced, and a value the shared reader would pass over, clamp or give way is refused by
// name instead. Each check reads the options the reader parsed last (the job parser) and the document
// the reader filled; it answers the sentence to print, or an empty text when the job passes.
// Main thread only.
#pragma once

#include <wx/string.h>

class FilterDoc;
class wxCmdLineParser;

// A bare -o name (no folder part) lands in the current folder rather than beside the input.
void PlaceBareOutputNameInWorkingFolder(const wxCmdLineParser& parser, FilterDoc& document);

// Why the input could not be opened: missing, a folder, not a regular file, unreadable, empty, a BMP
// whose header kind is not read, or not an image of a readable format.
wxString ExplainUnopenableInput(const wxString& path);
// Why the value of a size option (-w, -h, -printw, -printh, -res) does not read.
wxString ExplainUnreadableSize(const wxCmdLineParser& parser, const wxString& option);

wxString CheckMethodSettings(const wxCmdLineParser& parser, const FilterDoc& document);
wxString CheckRotation(const wxCmdLineParser& parser);
wxString CheckCrop(const wxCmdLineParser& parser);
// Every size option given must hold in the output; one that another overrides is a conflict.
wxString CheckSizeOptionsAgree(const wxCmdLineParser& parser, const FilterDoc& document);
// The output name's extension and the written format must agree.
wxString CheckOutputNameAndFormat(const FilterDoc& document);
// The output's sides against the limit of the format written (only formats that have one).
wxString CheckOutputSizeFitsFormat(const FilterDoc& document);
// The output must not be the input, by any path or link that leads to it.
wxString CheckOutputIsNotInput(const FilterDoc& document);
