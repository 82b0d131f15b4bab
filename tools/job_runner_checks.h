// What magnora-job holds a job to beyond what batch items and replayed parameters are held to. The
// runner's arguments are a shell user's: relative names are taken from the current folder and the
// input is never replaced. Each check reads the options the reader parsed last (the job parser) and the document
// the reader filled; it answers the sentence to print, or an empty text when the job passes.
// Main thread only.
#pragma once

#include <wx/string.h>

class FilterDoc;
class wxCmdLineParser;

// A bare -o name (no folder part) lands in the current folder rather than beside the input.
void PlaceBareOutputNameInWorkingFolder(const wxCmdLineParser& parser, FilterDoc& document);

// The output must not be the input, by any path or link that leads to it.
wxString CheckOutputIsNotInput(const FilterDoc& document);
