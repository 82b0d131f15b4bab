// Resize methods for the settings-model tests: descriptor tables shaped like the shipped families
// (a switch with its group, a header with numbers, a boolean), built-in presets, and a Process that
// only records what it was given and polls the abort test once per destination row.
#pragma once

#include "filters/ixa_image_accessor.h"
#include "foundation/geometry.h"
#include "methods/method_job.h"
#include "methods/method_preset.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fakes {

// Packs a four-letter code into 32 bits with the first letter in the highest byte, so "fkdt"
// becomes 0x666B6474. The reference to an array of five takes exactly four characters and the
// terminator; a literal of another length does not compile.
constexpr uint32_t Code(const char (&c)[5])
{
    // Each character goes through uint8_t first, because a negative plain char would sign-extend
    // and set the bits of the letters above it.
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) | (uint32_t(uint8_t(c[2])) << 8) |
           uint32_t(uint8_t(c[3]));
}

// Indexes into kDetailInfos.
enum DetailSetting { kUsm, kIntensity, kRadius, kFineTuning, kSharpness, kDetail, kEdgeBoost, kDetailBoost };

// The order must match DetailSetting. The switch and the header take nothing from a preset row, so
// a row for this table carries six values.
inline const FilterSettingInfo kDetailInfos[] = {
    {1, "Unsharp masking", kSettingSwitch, -1, 1, L"nousm", L"disable-unsharpmasking"},
    {1, "Intensity", kSettingNumber, 0, 5, L"in", L"intensity"},
    {1, "Radius", kSettingNumber, 0, 10, L"ra", L"radius"},
    {1, "Fine-tuning", kSettingGroup, -1, 1, L"", L""},
    {1, "Sharpness", kSettingNumber, 0, 100, L"sh", L"sharpness"},
    {1, "Artificial Detail", kSettingNumber, 0, 100, L"de", L"detail"},
    {1, "Edge Boost", kSettingNumber, 0, 100, L"eb", L"edgeboost"},
    {1, "Detail Boost", kSettingNumber, 0, 100, L"db", L"detailboost"},
};

// Indexes into kToggleInfos.
enum ToggleSetting { kToggleUsm, kToggleIntensity, kToggleRadius, kToggleHeader, kAntiAlias, kSmoothness };

// The boolean takes its value from the preset row just as a number does, so a row here has four
// values: intensity, radius, anti-aliasing and smoothness.
inline const FilterSettingInfo kToggleInfos[] = {
    {1, "Unsharp masking", kSettingSwitch, -1, 1, L"nousm", L"disable-unsharpmasking"},
    {1, "Intensity", kSettingNumber, 0, 5, L"in", L"intensity"},
    {1, "Radius", kSettingNumber, 0, 10, L"ra", L"radius"},
    {1, "Fine-tuning", kSettingGroup, -1, 1, L"", L""},
    {1, "Use anti-aliasing", kSettingBoolean, 0, 1, L"aa", L"antialiasing"},
    {1, "Smoothness", kSettingNumber, -50, 50, L"sm", L"smoothness"},
};

inline const FilterSettingInfo kKernelInfos[] = {
    {1, "Unsharp masking", kSettingSwitch, -1, 1, L"nousm", L"disable-unsharpmasking"},
    {1, "Intensity", kSettingNumber, 0, 5, L"in", L"intensity"},
    {1, "Radius", kSettingNumber, 0, 10, L"ra", L"radius"},
};

// A preset row: the switch's state (its value is always 1), then the values after it in order; the
// switch's group follows its state and everything else is enabled.
struct PresetRow {
    const char* name;
    int usm;
    // Counts only settings that are neither switch nor header. Values missing at the end become 0,
    // and surplus ones are ignored.
    std::vector<float> values;
};

// What the fakes' Process saw, for the tests to read.
struct ProcessLog {
    // Adds up over all runs, while the other fields describe the latest run only.
    int calls = 0;
    bool usePreviewCache = false;
    uint32_t previewKey = 0;
    int rowsDone = 0;
};

class FakeMethod : public Filter {
public:
    // The descriptor table is kept by pointer and not copied, so it must outlive the method and
    // its new instances. A null log is replaced by a fresh one, which lets the other methods use
    // m_log unchecked.
    FakeMethod(uint32_t code, const char* id, const char* name, const FilterSettingInfo* infos, uint64_t infoCount,
               std::vector<PresetRow> presets, std::shared_ptr<ProcessLog> log)
        : m_code(code), m_id(id), m_name(name), m_infos(infos), m_infoCount(infoCount),
          m_presets(std::move(presets)), m_log(log ? std::move(log) : std::make_shared<ProcessLog>())
    {}

    // Walks the descriptors once per row, with next pointing at the row's next unused value and
    // groupLeft counting the settings still governed by the last switch. With the kernel table and
    // the row {0, {1, 2.5f}}, the switch gets state 0 and value 1 and its group size is 2, so
    // Intensity becomes 1 and Radius 2.5, both with state 0.
    void RegisterBuiltInPresets() override
    {
        // The descriptors go in before the presets, which are built on this method and asked for a
        // group size below.
        AddSettingInfos(m_infos, m_infoCount);
        for (const PresetRow& row : m_presets) {
            auto* preset = new mnMethodPreset(*this, row.name);
            uint64_t next = 0;
            int groupState = 1;
            uint64_t groupLeft = 0;
            for (uint64_t i = 0; i < m_infoCount; ++i) {
                const int64_t index = static_cast<int64_t>(i);
                if (m_infos[i].kind == kSettingSwitch) {
                    preset->SetSettingState(index, row.usm);
                    preset->SetSettingValue(index, 1);
                    groupState = row.usm;
                    groupLeft = preset->GetSettingGroupSize(index);
                } else if (m_infos[i].kind == kSettingGroup) {
                    // A header leaves next and groupLeft alone, so the values after it stay
                    // aligned with their settings.
                    preset->SetSettingState(index, 1);
                    preset->SetSettingValue(index, 1);
                } else {
                    preset->SetSettingState(index, groupLeft > 0 ? groupState : 1);
                    preset->SetSettingValue(index, next < row.values.size() ? row.values[next] : 0.0f);
                    ++next;
                    // The count is unsigned; without this test it would wrap past 0 and later
                    // settings would wrongly follow the switch.
                    if (groupLeft > 0)
                        --groupLeft;
                }
            }
            InsertPreset(preset, -1);
        }
    }
    uint32_t GetCode() const override { return m_code; }
    float GetPassProgress() override { return 0.25f; }
    // The new instance shares the log, so a run on it also shows in this object's Log().
    Filter* NewInstance() const override
    {
        return new FakeMethod(m_code, m_id.c_str(), m_name.c_str(), m_infos, m_infoCount, m_presets, m_log);
    }
    void Process(ImageAccessor&, const IxaRectF&, ImageAccessor&, const IxaRect& destRect, mnMethodJob& job,
                 bool usePreviewCache, uint32_t previewKey) override
    {
        ++m_log->calls;
        m_log->usePreviewCache = usePreviewCache;
        m_log->previewKey = previewKey;
        // Reset on each run, so an aborted run leaves its own row count and not a sum.
        m_log->rowsDone = 0;
        for (int y = 0; y < destRect.height; ++y) {
            // The poll comes before the row is counted: an abort on the third look leaves rowsDone
            // at 2. A height of 0 or less polls nothing.
            if (job.TestAbort())
                return;
            ++m_log->rowsDone;
        }
    }
    wxString GetDisplayName() const override { return m_name; }
    wxString GetId() const override { return m_id; }

    const ProcessLog& Log() const { return *m_log; }

private:
    uint32_t m_code;
    std::string m_id;
    std::string m_name;
    const FilterSettingInfo* m_infos;
    uint64_t m_infoCount;
    std::vector<PresetRow> m_presets;
    std::shared_ptr<ProcessLog> m_log;
};

// Shaped like the engine-based methods: seven numbers behind a switch and a header.
inline FakeMethod* NewDetailMethod(uint32_t code = Code("fkdt"))
{
    // "Generic" reads as Intensity 1, Radius 2.5, Sharpness 90, Artificial Detail 20, Edge Boost
    // 40 and Detail Boost 30, with unsharp masking off.
    return new FakeMethod(code, "fakedetail", "Fake Detail", kDetailInfos, std::size(kDetailInfos),
                          {
                              {"Generic", 0, {1, 2.5f, 90, 20, 40, 30}},
                              {"Photo - Soft", 1, {1, 2.5f, 75, 20, 10, 10}},
                              {"Graphics", 0, {1, 2.5f, 100, 0, 80, 10}},
                              {"Text", 0, {1, 2.5f, 100, 0, 100, 0}},
                              {"Downsize", 0, {1, 2.5f, 10, 0, 0, 0}},
                          },
                          nullptr);
}

// With a boolean and a number whose range includes negative values.
inline FakeMethod* NewToggleMethod(uint32_t code = Code("fktg"))
{
    return new FakeMethod(code, "faketoggle", "Fake Toggle", kToggleInfos, std::size(kToggleInfos),
                          {
                              {"Smooth", 1, {1.5f, 1, 1, -12.25f}},
                              {"Sharp", 0, {1, 2.5f, 0, 33.3333f}},
                          },
                          nullptr);
}

// Shaped like the kernel methods: the switch and its two numbers only.
inline FakeMethod* NewKernelMethod(uint32_t code = Code("fkkn"), const char* id = "fakekernel")
{
    return new FakeMethod(code, id, "Fake Kernel", kKernelInfos, std::size(kKernelInfos),
                          {
                              {"With Unsharp masking", 1, {1, 2.5f}},
                              {"Without Unsharp masking", 0, {1, 2.5f}},
                          },
                          nullptr);
}

// Registers the three fakes (indexes 0, 1, 2) and empties the registry afterwards.
class ScopedFakeRegistry {
public:
    explicit ScopedFakeRegistry(wxConfigBase* settings = nullptr)
    {
        // The order of these calls fixes the indexes that Detail(), Toggle() and Kernel() use, so
        // the registry must be empty beforehand.
        RegisterMethod(NewDetailMethod(), settings);
        RegisterMethod(NewToggleMethod(), settings);
        RegisterMethod(NewKernelMethod(), settings);
    }
    ~ScopedFakeRegistry() { UnregisterAllMethods(); }
    // A copy's destructor would empty the registry while the first object is still in use.
    ScopedFakeRegistry(const ScopedFakeRegistry&) = delete;
    ScopedFakeRegistry& operator=(const ScopedFakeRegistry&) = delete;

    Filter& Detail() const { return *GetMethod(0); }
    Filter& Toggle() const { return *GetMethod(1); }
    Filter& Kernel() const { return *GetMethod(2); }
};

}  // namespace fakes
