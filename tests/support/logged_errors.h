// Collects the error texts the toolkit log receives while it exists, in place of the active target.
// Test code only; main thread.
#pragma once

#include <wx/log.h>

#include <string>
#include <vector>

class LoggedErrors : public wxLog {
public:
    LoggedErrors() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~LoggedErrors() override { wxLog::SetActiveTarget(m_previous); }
    LoggedErrors(const LoggedErrors&) = delete;
    LoggedErrors& operator=(const LoggedErrors&) = delete;

    std::vector<std::string> errors;
    std::string Joined() const
    {
        std::string all;
        for (const std::string& text : errors)
            all += text + "\n";
        return all;
    }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) override
    {
        if (level <= wxLOG_Error)
            errors.push_back(message.utf8_string());
    }

private:
    wxLog* m_previous;
};
