#include "job_runner_checks.h"

#include <sys/stat.h>

#include <string>

#include <wx/cmdline.h>
#include <wx/filename.h>

#include "documents/resize_document.h"

namespace {

std::string Utf8(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

wxString Quoted(const wxString& text)
{
    return "'" + text + "'";
}

}  // namespace

void PlaceBareOutputNameInWorkingFolder(const wxCmdLineParser& parser, FilterDoc& document)
{
    wxString name;
    // With -d the folder is named; a name with a folder part is already taken from the current folder.
    if (!parser.Found("o", &name) || parser.Found("d"))
        return;
    const wxFileName named(name);
    if (named.GetDirCount() > 0 || named.IsAbsolute())
        return;
    wxFileName output = document.GetOutputFile();
    output.SetPath(wxFileName::GetCwd());
    document.SetOutputFile(output);
}

wxString CheckOutputIsNotInput(const FilterDoc& document)
{
    if (!document.IsInputFromFile())
        return wxString();
    const wxString input = const_cast<FilterDoc&>(document).GetSourceImage().GetPath();
    const wxString output = document.GetOutputPath();
    struct stat in, out;
    if (::stat(Utf8(input).c_str(), &in) != 0 || ::stat(Utf8(output).c_str(), &out) != 0)
        return wxString();
    if (in.st_dev != out.st_dev || in.st_ino != out.st_ino)
        return wxString();
    return wxString::Format("the output %s is the input %s: the input is never replaced; choose another "
                            "output with -o NAME or -d FOLDER",
                            Quoted(output), Quoted(input));
}
