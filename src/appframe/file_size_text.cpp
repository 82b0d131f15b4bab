#include "appframe/file_size_text.h"

#include "appframe/translation.h"
#include "foundation/number_format.h"

wxString FormatFileSize(int64_t bytes)
{
    struct SizeStep {
        double divisor;
        const char* label;
    };
    static const SizeStep kSteps[] = {
        {1099511627776.0, "TB"},
        {1073741824.0, "GB"},
        {1048576.0, "MB"},
        {1024.0, "KB"},
        {1.0, "bytes"},
    };

    const double size = static_cast<double>(bytes);
    // Below 1024, zero and negative counts all fall through to the last step.
    const SizeStep* step = &kSteps[4];
    for (const SizeStep& candidate : kSteps) {
        if (candidate.divisor <= size) {
            step = &candidate;
            break;
        }
    }
    const wxString number = FormatNumber(0, 0, 2, size / step->divisor);
    return number + " " + GetTranslation(wxString(step->label));
}
