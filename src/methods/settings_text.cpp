// The settings text: the writer and the parser of mnMethodSettings.
#include "methods/method_settings.h"

#include "foundation/number_format.h"

#include <wx/cmdline.h>
#include <wx/msgout.h>

#include <cmath>
#include <vector>

namespace {

wxString OptionName(const FilterSettingInfo* info, bool longForm)
{
    const wchar_t* name = longForm ? info->longName : info->shortName;
    return name ? wxString(name) : wxString();
}

// The parser knows an option by its short name; a descriptor without one goes by its long name, and
// one with neither takes no part.
wxString LookupName(const FilterSettingInfo* info)
{
    const wxString shortName = OptionName(info, false);
    return shortName.empty() ? OptionName(info, true) : shortName;
}

// The parser prints its complaints about a bad text; a rejected settings text is an ordinary answer
// here, so they are only kept, for a caller that asks why, while it runs.
class SilentMessageOutput : public wxMessageOutput {
public:
    SilentMessageOutput() : m_previous(wxMessageOutput::Set(this)) {}
    ~SilentMessageOutput() override { wxMessageOutput::Set(m_previous); }
    SilentMessageOutput(const SilentMessageOutput&) = delete;
    SilentMessageOutput& operator=(const SilentMessageOutput&) = delete;

    const wxString& GetText() const { return m_text; }

protected:
    void Output(const wxString& text) override { m_text += text; }

private:
    wxMessageOutput* m_previous;
    wxString m_text;
};

// The settings that have both a value and a descriptor, in order: only they take part in a text.
std::vector<const FilterSettingInfo*> TextSettingInfos(const mnMethodSettings& settings)
{
    std::vector<const FilterSettingInfo*> infos;
    for (uint64_t i = 0; i < settings.GetSettingCount(); ++i) {
        const FilterSettingInfo* info = settings.GetSettingInfo(static_cast<int64_t>(i));
        if (!info)
            break;
        infos.push_back(info);
    }
    return infos;
}

// Parses `text` with one option per setting; 0 when the parser takes it, with its complaint in
// `complaint` otherwise.
int ParseSettingsText(const std::vector<const FilterSettingInfo*>& infos, const wxString& text,
                      wxCmdLineParser& parser, wxString* complaint)
{
    for (const FilterSettingInfo* info : infos) {
        if (LookupName(info).empty())
            continue;
        if (info->kind == kSettingSwitch) {
            parser.AddSwitch(OptionName(info, false), OptionName(info, true), "Switch");
        } else if (info->kind == kSettingNumber || info->kind == kSettingBoolean) {
            parser.AddOption(OptionName(info, false), OptionName(info, true), "Param", wxCMD_LINE_VAL_STRING,
                             wxCMD_LINE_PARAM_OPTIONAL);
        }
    }
    parser.SetCmdLine(text);
    SilentMessageOutput quiet;
    const int parsed = parser.Parse(false);
    if (complaint)
        *complaint = quiet.GetText().Strip(wxString::both);
    return parsed;
}

bool ReadSettingNumber(const wxString& text, double* value)
{
    // NaN would slip through the range checks, so it counts as "not a number".
    return ParseDouble(text, value) && !std::isnan(*value);
}

}  // namespace

wxString mnMethodSettings::GetSettingsText(bool longForm) const
{
    const char* valuePrefix = longForm ? "--%s=" : "-%s ";
    const char* switchPrefix = longForm ? "--%s " : "-%s ";
    wxString text;
    for (uint64_t i = 0; i < m_settings.Count(); ++i) {
        const mnMethodSettingValue* value = m_settings.Get(i);
        const FilterSettingInfo* info = value->GetDescriptor();
        if (!info)
            continue;
        const wxString name = OptionName(info, longForm);
        switch (info->kind) {
        case kSettingSwitch:
            if (!IsSettingOn(static_cast<int64_t>(i)))
                text += wxString::Format(switchPrefix, name);
            break;
        case kSettingNumber:
            text += wxString::Format(valuePrefix, name);
            text += FormatNumberC(0, 0, 4, value->GetValue());
            text += ' ';
            break;
        case kSettingBoolean:
            text += wxString::Format(valuePrefix, name);
            text += wxString::Format("%d ", IsSettingOn(static_cast<int64_t>(i)) ? 1 : 0);
            break;
        default:
            break;
        }
    }
    text.Trim(true);
    return text;
}

bool mnMethodSettings::SetSettingsFromText(const wxString& text)
{
    const uint64_t count = m_settings.Count();
    if (count == 0)
        return false;
    const std::vector<const FilterSettingInfo*> infos = TextSettingInfos(*this);
    wxCmdLineParser parser;
    if (ParseSettingsText(infos, text, parser, nullptr) != 0)
        return false;

    for (uint64_t i = 0; i < count; ++i)
        SetSettingState(static_cast<int64_t>(i), 1);

    for (uint64_t n = 0; n < infos.size(); ++n) {
        const int64_t i = static_cast<int64_t>(n);
        const FilterSettingInfo* info = infos[n];
        switch (info->kind) {
        case kSettingNumber:
        case kSettingBoolean: {
            wxString valueText;
            double d = 0.0;
            const wxString name = LookupName(info);
            if (name.empty() || !parser.Found(name, &valueText) || !ReadSettingNumber(valueText, &d))
                break;
            if (d < info->min)
                d = info->min;
            if (d > info->max)
                d = info->max;
            if (d == 0.0)
                d = 0.0;  // "-0" would be written back with its sign
            if (info->kind == kSettingBoolean)
                d = std::trunc(d) != 0.0 ? 1.0 : 0.0;
            SetSettingValue(i, static_cast<float>(d));
            break;
        }
        case kSettingSwitch:
            // The switch is named for its off position.
            if (!LookupName(info).empty() && parser.Found(LookupName(info))) {
                SetSettingState(i, 0);
                const uint64_t groupSize = GetSettingGroupSize(i);
                for (uint64_t j = 1; j <= groupSize; ++j)
                    SetSettingState(i + static_cast<int64_t>(j), 0);
                SetSettingValue(i, 0.0f);
            } else {
                SetSettingState(i, 1);
                SetSettingValue(i, 1.0f);
            }
            break;
        case kSettingGroup:
            SetSettingValue(i, 1.0f);
            break;
        default:
            break;
        }
    }
    return true;
}

wxString mnMethodSettings::DescribeSettingsTextProblem(const wxString& text) const
{
    if (m_settings.Count() == 0)
        return "the method has no settings";
    const std::vector<const FilterSettingInfo*> infos = TextSettingInfos(*this);
    wxCmdLineParser parser;
    wxString complaint;
    if (ParseSettingsText(infos, text, parser, &complaint) != 0)
        return complaint.empty() ? wxString("the text does not read as options") : complaint;
    for (const FilterSettingInfo* info : infos) {
        if (info->kind != kSettingNumber && info->kind != kSettingBoolean)
            continue;
        const wxString name = LookupName(info);
        wxString valueText;
        double d = 0.0;
        if (!name.empty() && parser.Found(name, &valueText) && !ReadSettingNumber(valueText, &d))
            return wxString::Format("-%s takes a number, not '%s'", name, valueText);
    }
    return wxString();
}
