// The two texts that describe a resize document to the user while a batch saves: the multi-line
// description of one job (input, resize settings, output) written to the toolkit's log, and the
// one-line caption of the progress dialog (source name, output size, scale).
// Main thread (translation lookups; the document has no lock). Both read the document's source,
// opening it when needed, and its output geometry; they change nothing else. Nothing fails: a source
// that does not open is described as 0 x 0 pixels with no output, never with a quotient of zeros.
// Labels are translated; numbers follow the current locale, since they are only ever shown.
#pragma once

#include <wx/string.h>

#include "foundation/size_units.h"

class FilterDoc;

// Writes the description of `doc` line by line to the active log, each line one message at the
// message level, tagged with the source file "common/resamplejob" and the function "Describe".
// Print lengths are shown in `lengthUnit` (a unit that is not a length, 3 to 7, means inch) and
// resolutions in `resolutionUnit` (a unit that is not 8 or 9 means pixels per inch). Writes nothing
// when the log does not take messages of that level.
void Describe(const FilterDoc& doc, SizeUnit lengthUnit, SizeUnit resolutionUnit);

// "Resizing 'photo.jpg' to 2000 x 1000 (200%)": the source name (quoted for file input), the size the
// user asked for in absolute units (print size before pixel size, then " @ " and a resolution) and
// the output scale; "Resizing 'photo.jpg' 150%" when no size was asked for in absolute units.
wxString GetProgressTitle(const FilterDoc& doc);
