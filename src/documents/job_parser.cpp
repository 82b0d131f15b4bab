/*
 * Keeps one lazily built parser for job texts; ReleaseJobParser destroys it, so references taken
 * earlier from GetJobParser must not be used afterwards.
 */
#include "documents/job_parser.h"

#include "documents/job_options.h"

#include <wx/cmdline.h>

#include <memory>

namespace {

std::unique_ptr<wxCmdLineParser> s_jobParser;

}  // namespace

wxCmdLineParser& GetJobParser()
{
    if (!s_jobParser) {
        s_jobParser = std::make_unique<wxCmdLineParser>();
        AddJobOptions(*s_jobParser);
    }
    return *s_jobParser;
}

void ReleaseJobParser()
{
    s_jobParser.reset();
}
