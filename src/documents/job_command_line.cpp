/*
 * Writes a job document as one line of text and cuts such a line back into its arguments.
 * ToCommandLine sends its paths through QuoteCommandLineArgument, and SplitJobCommandLine undoes
 * exactly those escapes inside double quotes, so the two must change together. The splitter is one
 * pass that collects characters in a buffer until an unquoted blank ends the argument.
 */
#include "documents/job_command_line.h"

#include "documents/resize_document.h"
#include "methods/resize_method.h"

wxString GetOptionPrefix(const wxString& name)
{
    return "-" + name;
}

wxString QuoteCommandLineArgument(const wxString& text)
{
    // Backslashes are escaped too: otherwise a path ending in one would escape the closing quote, and
    // a backslash before a quote in the path could not be told from the escape of that quote.
    wxString quoted = "\"";
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const wxUniChar c = *it;
        if (c == '\\' || c == '"')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

bool SplitJobCommandLine(const wxString& line, std::vector<wxString>& args)
{
    wxString current;
    bool inArgument = false;  // "" must give an empty argument, so emptiness alone cannot tell
    for (wxString::const_iterator it = line.begin(); it != line.end(); ++it) {
        const wxUniChar c = *it;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // A run of blanks stores nothing, since only a blank after a started argument ends
            // one.
            if (inArgument)
                args.push_back(current);
            current.clear();
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c == '\\') {
            if (++it == line.end())
                return false;
            current += *it;
        } else if (c == '"') {
            for (++it;; ++it) {
                if (it == line.end())
                    return false;
                if (*it == '"')
                    break;
                // The increment steps onto the escaped character, so an escaped quote is appended
                // below and does not close the argument.
                if (*it == '\\' && ++it == line.end())
                    return false;
                current += *it;
            }
        } else if (c == '\'') {
            for (++it;; ++it) {
                if (it == line.end())
                    return false;
                if (*it == '\'')
                    break;
                current += *it;
            }
        } else {
            current += c;
        }
    }
    // The last argument has no blank after it to store it.
    if (inArgument)
        args.push_back(current);
    return true;
}

wxString FilterDoc::ToCommandLine() const
{
    wxString line;
    // With a root folder the input is written relative to it; the reader joins the two again.
    if (!m_rootFolder.GetFullPath().empty()) {
        line << "--rootdir=" << QuoteCommandLineArgument(m_rootFolder.GetPath(wxPATH_GET_VOLUME)) << " ";
        line << GetOptionPrefix("i") << " " << QuoteCommandLineArgument(GetPathRelativeToRoot().GetFullPath()) << " ";
    } else {
        line << GetOptionPrefix("i") << " " << QuoteCommandLineArgument(GetFilename()) << " ";
    }
    line << GetSourceImage().GetTransform().GetOptionText();
    line << mnSizeSettings::ToCommandLine();
    if (m_method)
        line << m_method->GetCommandLineText();
    // Drops the separating blank left after the last option.
    line.Trim(true);
    return line;
}
