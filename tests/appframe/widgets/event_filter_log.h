// Test helper: records what the application's event filter answers for the events of chosen types,
// so a test can see that an event reached the filter and was eaten even though no handler ran.
// It is itself an event filter, called before the application's: it asks the application for its
// answer and passes that answer on, so the application filters (and queues) each event once.
// Main thread only; removes itself when destroyed.
#pragma once

#include <wx/app.h>
#include <wx/eventfilter.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace testsupport {

class EventFilterLog : public wxEventFilter {
public:
    struct Entry {
        wxEventType type;
        wxObject* object;
        int answer;  // -1 processed normally, 0 eaten
    };

    explicit EventFilterLog(std::initializer_list<wxEventType> types) : m_types(types)
    {
        wxEvtHandler::AddFilter(this);
    }
    ~EventFilterLog() override { wxEvtHandler::RemoveFilter(this); }
    EventFilterLog(const EventFilterLog&) = delete;
    EventFilterLog& operator=(const EventFilterLog&) = delete;

    int FilterEvent(wxEvent& event) override
    {
        const int answer = wxTheApp ? wxTheApp->FilterEvent(event) : Event_Skip;
        if (std::find(m_types.begin(), m_types.end(), event.GetEventType()) != m_types.end())
            m_entries.push_back({event.GetEventType(), event.GetEventObject(), answer});
        return answer;
    }

    // How many events of the type (from the object, when one is given) got the answer.
    int Count(wxEventType type, int answer, const wxObject* object = nullptr) const
    {
        return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
            return e.type == type && e.answer == answer && (!object || e.object == object);
        }));
    }
    int Eaten(wxEventType type, const wxObject* object = nullptr) const { return Count(type, 0, object); }
    int Passed(wxEventType type, const wxObject* object = nullptr) const { return Count(type, -1, object); }
    void Clear() { m_entries.clear(); }

private:
    std::vector<wxEventType> m_types;
    std::vector<Entry> m_entries;
};

}  // namespace testsupport
