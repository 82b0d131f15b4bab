// What the update tests share: a clock the test sets, a fresh settings folder per case, the toolkit's
// log captured with its levels, and wx/testing.h expectations that answer and record message boxes
// and the update dialogs without showing them.
#pragma once

#include "support/test_support.h"
#include "support/window_test.h"
#include "update/update_clock.h"
#include "update/update_reminders.h"

#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace updatetest {

constexpr int64_t kDaySeconds = 86400;
// 2026-12-01 00:00:00 UTC, in seconds.
constexpr int64_t kSomeDay = 1796083200;

// The update clock reads `nowSeconds` (whole seconds) while the object lives; a fresh product settings
// folder comes with it, and the kept reminder interval is forgotten.
class UpdateWorld {
public:
    explicit UpdateWorld(int64_t nowSeconds = kSomeDay) : m_now(nowSeconds * 1000)
    {
        SetUpdateClock([this] { return m_now; });
        ForgetCheckForUpdateReminderFreq();
    }
    ~UpdateWorld()
    {
        SetUpdateClock({});
        ForgetCheckForUpdateReminderFreq();
    }
    UpdateWorld(const UpdateWorld&) = delete;
    UpdateWorld& operator=(const UpdateWorld&) = delete;

    int64_t now() const { return m_now / 1000; }
    void SetNow(int64_t seconds) { m_now = seconds * 1000; }

private:
    testsupport::ScopedConfigHome m_settings;
    int64_t m_now;
};

// Every log record while the object lives, with its level; nothing reaches the user.
class CapturedLog : public wxLog {
public:
    struct Record {
        wxLogLevel level;
        wxString text;
        bool operator==(const Record& other) const { return level == other.level && text == other.text; }
    };

    CapturedLog() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~CapturedLog() override { wxLog::SetActiveTarget(m_previous); }
    const std::vector<Record>& records() const { return m_records; }

protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& text) override { m_records.push_back({level, text}); }
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo&) override
    {
        m_records.push_back({level, text});
    }

private:
    wxLog* m_previous;
    std::vector<Record> m_records;
};

// A message box seen by the script: what it said and how.
struct SeenMessageBox {
    wxString message;
    wxString caption;
    long style = 0;
    int shown = 0;
};

// Answers a message box with `id` (wxID_OK, wxID_YES, wxID_NO) and records it.
class ExpectMessageBox : public wxExpectModalBase<wxMessageDialog, ExpectMessageBox> {
public:
    ExpectMessageBox(int id, SeenMessageBox& seen) : m_id(id), m_seen(&seen) {}

protected:
    int OnInvoked(wxMessageDialog* dialog) const override
    {
        m_seen->message = dialog->GetMessage();
        m_seen->caption = dialog->GetTitle();
        m_seen->style = dialog->GetMessageDialogStyle();
        ++m_seen->shown;
        return m_id;
    }

private:
    int m_id;
    SeenMessageBox* m_seen;
};

// Hands a dialog of type T to `inspect`, then answers it with `id`, unshown.
template <class T>
class ExpectDialog : public wxExpectModalBase<T, ExpectDialog<T>> {
public:
    ExpectDialog(int id, std::function<void(T*)> inspect = {}) : m_id(id), m_inspect(std::move(inspect)) {}

protected:
    int OnInvoked(T* dialog) const override
    {
        if (m_inspect)
            m_inspect(dialog);
        return m_id;
    }

private:
    int m_id;
    std::function<void(T*)> m_inspect;
};

// A net under the wx/testing.h hook: a dialog that no expectation took is a failure and is answered
// with Cancel, unshown, instead of waiting on screen for a click that never comes. Make it before the
// expectations' hook, which is then asked first.
class RefuseUnexpectedDialogs : public testsupport::ModalDialogScript {
public:
    RefuseUnexpectedDialogs()
        : ModalDialogScript([](wxDialog* dialog) {
              ADD_FAILURE() << "unexpected dialog \"" << dialog->GetTitle().utf8_string() << "\"";
              return static_cast<int>(wxID_CANCEL);
          })
    {
    }
};

}  // namespace updatetest
