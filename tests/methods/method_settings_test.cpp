// The settings model and the method interface: value comparison, lookups by index and name, groups,
// the settings hash, clones, and how Run hands the preview cache and the abort test to Process.
#include "methods/method_settings.h"

#include "fake_methods.h"
#include "foundation/hash.h"
#include "methods/hash_mix.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using namespace fakes;

// A value that counts its notifications, as the method panel's controls would see them.
class CountingValue : public mnMethodSettingValue {
public:
    // The counter is borrowed, and several values may share it: in the notification test below,
    // three of them add to the same number.
    CountingValue(const FilterSettingInfo* info, int32_t state, float value, int* counter)
        : mnMethodSettingValue(info, state, value), m_counter(counter)
    {}
    void OnChanged() override { ++*m_counter; }

private:
    int* m_counter;
};

TEST(MethodSettingValueTest, EqualsComparesWhatTakesPart)
{
    const FilterSettingInfo& switchInfo = kDetailInfos[kUsm];
    const FilterSettingInfo& headerInfo = kDetailInfos[kFineTuning];
    const FilterSettingInfo& numberInfo = kDetailInfos[kSharpness];
    // States have to match first, and a disabled pair is equal whatever its values. For enabled
    // switches and headers the state decides alone, so 1/1 equals 1/0; for numbers the value
    // counts too, so 20 and 20.5 differ. Without a descriptor the kind is unknown and values are
    // compared.
    const struct {
        const char* what;
        const FilterSettingInfo* info;
        int32_t stateA;
        float valueA;
        int32_t stateB;
        float valueB;
        bool equal;
    } cases[] = {
        {"two disabled numbers differ in value", &numberInfo, 0, 20, 0, 99, true},
        {"two disabled switches", &switchInfo, 0, 1, 0, 0, true},
        {"enabled switches with other values", &switchInfo, 1, 1, 1, 0, true},
        {"enabled headers with other values", &headerInfo, 1, 1, 1, 0, true},
        {"switches with other states", &switchInfo, 1, 1, 0, 1, false},
        {"enabled numbers 20 and 20.5", &numberInfo, 1, 20, 1, 20.5f, false},
        {"enabled numbers alike", &numberInfo, 1, 20.5f, 1, 20.5f, true},
        {"number enabled and disabled", &numberInfo, 1, 20, 0, 20, false},
        {"panel state beyond 1, same value", &numberInfo, 2, 20, 2, 20, true},
        {"no descriptor compares values", nullptr, 1, 1, 1, 0, false},
    };
    for (const auto& c : cases) {
        const mnMethodSettingValue a(c.info, c.stateA, c.valueA);
        const mnMethodSettingValue b(c.info, c.stateB, c.valueB);
        EXPECT_EQ(a.Equals(b), c.equal) << c.what;
        // Equality has to give the same answer from both sides, which matters most where just one
        // side is disabled.
        EXPECT_EQ(b.Equals(a), c.equal) << c.what << " (swapped)";
    }
}

TEST(MethodSettingValueTest, CopyIsPlainAndOnlySetNotifies)
{
    int changes = 0;
    CountingValue counting(&kDetailInfos[kIntensity], 1, 2.5f, &changes);
    // Copying into the base type takes state, value and descriptor pointer but not the counter, so
    // the copy has nothing to report to.
    const mnMethodSettingValue copy(counting);
    EXPECT_EQ(copy.GetState(), 1);
    EXPECT_EQ(copy.GetValue(), 2.5f);
    EXPECT_EQ(copy.GetDescriptor(), &kDetailInfos[kIntensity]);

    // On a single value, SetValue and SetState are silent, and only Set calls OnChanged. The
    // settings object behaves differently: its SetSettingState does notify, as the next test
    // shows.
    EXPECT_EQ(counting.SetValue(3.0f), 3.0f);
    counting.SetState(0);
    EXPECT_EQ(changes, 0);
    counting.Set(1, 4.0f);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(counting.GetValue(), 4.0f);
}

TEST(MethodSettingsTest, StateChangesNotifyValueChangesDoNot)
{
    ScopedFakeRegistry registry;
    mnMethodSettings settings;
    // This object is built by hand, not cloned, so it has to be told which registered method its
    // values belong to.
    settings.SetMethodIndex(registry.Kernel().GetMethodIndex());
    int changes = 0;
    for (const FilterSettingInfo& info : kKernelInfos)
        ASSERT_TRUE(settings.AddSetting(new CountingValue(&info, 1, 1, &changes)));

    // The settings object stays silent for a changed value, so code that needs a notification has
    // to go through SetSettingState or SetSetting.
    settings.SetSettingValue(1, 3.5f);
    EXPECT_EQ(changes, 0);
    settings.SetSettingState(1, 0);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(settings.GetSettingValue(1), 3.5f) << "a state change keeps the value";
    // State and value are copied into the object already in the list. Had the temporary taken its
    // place, the counter would have stayed at 1.
    settings.SetSetting(2, mnMethodSettingValue(&kKernelInfos[2], 0, 7));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(settings.GetSettingState(2), 0);
    EXPECT_EQ(settings.GetSettingValue(2), 7.0f);
}

TEST(MethodSettingsTest, IndexesOutOfRangeAnswerNothing)
{
    ScopedFakeRegistry registry;
    // Clone gives the class and method index without values; CloneWithSettings or CreateMethod is
    // the way to get a filled copy.
    std::unique_ptr<Filter> clone(registry.Detail().Clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetSettingCount(), 0u) << "a plain clone has no values";
    EXPECT_EQ(clone->GetSettingValue(0), 0.0f);
    EXPECT_FALSE(clone->IsSettingOn(0));

    Filter& method = registry.Detail();
    // The hash serves as a fingerprint: if one of the setters below touched an enabled value, it
    // would change.
    const uint32_t hash = method.GetSettingsHash();
    // Detail has 8 settings, so 8 is the first index past the end. The low 32 bits of 1 << 40 are
    // all zero, so an index cut to 32 bits would wrongly reach setting 0.
    for (int64_t index : {int64_t(-1), int64_t(8), int64_t(1) << 40}) {
        EXPECT_EQ(method.GetSettingState(index), 0) << index;
        EXPECT_EQ(method.GetSettingValue(index), 0.0f) << index;
        EXPECT_FALSE(method.IsSettingOn(index)) << index;
        EXPECT_EQ(method.GetSettingGroupSize(index), 0u) << index;
        // The setter returns its argument even when there is nothing to store it in, so the result
        // does not tell whether the index was valid.
        EXPECT_EQ(method.SetSettingValue(index, 3.0f), 3.0f) << index;
        method.SetSettingState(index, 0);
        method.SetSetting(index, mnMethodSettingValue(nullptr, 0, 0));
    }
    EXPECT_EQ(method.GetSettingsHash(), hash) << "nothing changed";
}

TEST(MethodSettingsTest, SwitchesReadAsOnOnlyWhenEnabledWithValueOne)
{
    ScopedFakeRegistry registry;
    Filter& method = registry.Detail();
    // A switch is on when its state is not 0 and its value is exactly 1. State 2 passes, whereas
    // 0.5 does not count as on.
    const struct {
        int32_t state;
        float value;
        bool on;
    } cases[] = {{0, 1, false}, {1, 0, false}, {1, 1, true}, {2, 1, true}, {1, 0.5f, false}};
    for (const auto& c : cases) {
        method.SetSettingState(kUsm, c.state);
        method.SetSettingValue(kUsm, c.value);
        EXPECT_EQ(method.IsSettingOn(kUsm), c.on) << c.state << "/" << c.value;
        // "nousm" is just the short name of this switch. The lookup gives the same answer as
        // IsSettingOn and does not negate it, despite how the name reads.
        EXPECT_EQ(method.GetSwitchByName("nousm"), c.on);
        EXPECT_EQ(method.GetSwitchByName("NoUsM"), c.on) << "names match without regard to case";
    }
}

TEST(MethodSettingsTest, NamesFindTheFirstDescriptorWithThatShortName)
{
    ScopedFakeRegistry registry;
    Filter& method = registry.Detail();
    method.SetSettingValue(kSharpness, 42);
    EXPECT_EQ(method.GetValueByName("sh"), 42.0f);
    EXPECT_EQ(method.GetValueByName("SH"), 42.0f);
    EXPECT_EQ(method.GetValueByName("sharpness"), 0.0f) << "long names are not lookup names";
    // An unknown name answers 0, which cannot be told from a setting whose value really is 0.
    EXPECT_EQ(method.GetValueByName("xx"), 0.0f);
    EXPECT_FALSE(method.GetSwitchByName("xx"));
}

TEST(MethodSettingsTest, GroupSizesCountTheNumbersThatFollow)
{
    ScopedFakeRegistry registry;
    // A switch or header owns the numbers behind it up to the next switch or header. In Detail the
    // switch has 2 and the header 4; a number owns none, so asking for its group gives 0.
    const struct {
        Filter* method;
        int64_t index;
        uint64_t size;
    } cases[] = {
        {&registry.Detail(), kUsm, 2},        {&registry.Detail(), kFineTuning, 4},
        {&registry.Detail(), kIntensity, 0},  {&registry.Detail(), kDetailBoost, 0},
        {&registry.Toggle(), kToggleUsm, 2},  {&registry.Toggle(), kToggleHeader, 2},
        {&registry.Kernel(), 0, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.method->GetSettingGroupSize(c.index), c.size) << c.method->GetId() << " " << c.index;

    // The group ends with the last value even where the method has more descriptors.
    std::unique_ptr<Filter> clone(registry.Detail().Clone());
    // Fills only indexes 0 to 5 of the 8 descriptors. The header is at 3, so just 4 and 5 follow
    // it and the size is 2 instead of 4.
    for (int i = 0; i < 6; ++i)
        clone->AddSetting(new mnMethodSettingValue(&kDetailInfos[i], 1, 1));
    EXPECT_EQ(clone->GetSettingGroupSize(kFineTuning), 2u);
}

TEST(MethodSettingsTest, HashFollowsEnabledValuesOnly)
{
    ScopedFakeRegistry registry;
    Filter& method = registry.Detail();
    method.SetSettingState(kUsm, 1);
    // Switches intensity off before the first hash is taken, so that the value set next has no
    // influence on it.
    method.SetSettingState(kIntensity, 0);
    const uint32_t before = method.GetSettingsHash();
    method.SetSettingValue(kIntensity, 4.0f);
    EXPECT_EQ(method.GetSettingsHash(), before) << "a disabled value does not count";
    method.SetSettingState(kIntensity, 1);
    const uint32_t enabled = method.GetSettingsHash();
    EXPECT_NE(enabled, before);
    method.SetSettingValue(kIntensity, 4.5f);
    EXPECT_NE(method.GetSettingsHash(), enabled);
    method.SetSettingState(kIntensity, 2);
    EXPECT_NE(method.GetSettingsHash(), enabled) << "only state 1 counts";

    // The hash is HashMix over the enabled values' bit patterns, in order.
    mnMethodSettings settings;
    settings.SetMethodIndex(registry.Kernel().GetMethodIndex());
    // The middle value gets state 0 below, so only 1 and 7 go into the hash. The expected result
    // is therefore built from indexes 0 and 2.
    const float values[] = {1, 2.5f, 7};
    for (int i = 0; i < 3; ++i)
        settings.AddSetting(new mnMethodSettingValue(&kKernelInfos[i], i == 1 ? 0 : 1, values[i]));
    uint32_t expected = 0;
    for (int i : {0, 2}) {
        // Each round XORs the hash of the four value bytes with the running result, rotates left
        // by 11 bits and adds 666. As every round feeds on the one before, the same values in
        // another order generally give another hash.
        const uint32_t mixed = HashBytes(&values[i], 4) ^ expected;
        expected = ((mixed << 11) | (mixed >> 21)) + 666;
    }
    EXPECT_EQ(settings.GetSettingsHash(), expected);
}

TEST(MethodSettingsTest, HashMixRotatesAndAdds)
{
    // A start value other than 0 shows that the previous hash really enters the mix; from 0 the
    // XOR would have no effect.
    uint32_t hash = 0x12345678;
    const char bytes[] = "abcd";
    HashMix(hash, bytes, 4);
    const uint32_t mixed = HashBytes(bytes, 4) ^ 0x12345678u;
    EXPECT_EQ(hash, ((mixed << 11) | (mixed >> 21)) + 666u);
    uint32_t empty = 0;
    // The length 99 must be ignored for a null buffer. The empty hash is 0, so XOR and rotation
    // leave 0 and only the added 666 remains.
    HashMix(empty, nullptr, 99);
    EXPECT_EQ(empty, 666u) << "a null buffer reads as empty";
}

TEST(MethodSettingsTest, HasSameValuesComparesCountAndEachValue)
{
    ScopedFakeRegistry registry;
    std::unique_ptr<Filter> copy(registry.Detail().CloneWithSettings());
    EXPECT_TRUE(registry.Detail().HasSameValues(copy->GetSettingValues()));
    copy->SetSettingValue(kEdgeBoost, 41);
    EXPECT_FALSE(registry.Detail().HasSameValues(copy->GetSettingValues()));
    // Nothing to compare must not count as equal: 8 values against none already differ in count.
    std::unique_ptr<Filter> empty(registry.Detail().Clone());
    EXPECT_FALSE(registry.Detail().HasSameValues(empty->GetSettingValues()));
}

TEST(FilterTest, ClonesKeepClassAndIndexAndOwnTheirValues)
{
    ScopedFakeRegistry registry;
    Filter& method = registry.Toggle();
    // Moves the prototype away from its preset, so the 2.5 found in the clone can only come from
    // the current values.
    method.SetSettingValue(kToggleIntensity, 2.5f);

    std::unique_ptr<Filter> clone(method.CloneWithSettings());
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(dynamic_cast<FakeMethod*>(clone.get()), nullptr);
    EXPECT_EQ(clone->GetMethodIndex(), method.GetMethodIndex());
    EXPECT_EQ(clone->GetCode(), method.GetCode());
    EXPECT_EQ(clone->GetSettingCount(), std::size(kToggleInfos));
    EXPECT_EQ(clone->GetSettingValue(kToggleIntensity), 2.5f);
    // The clone owns its values, so this change must not show in the prototype.
    clone->SetSettingValue(kToggleIntensity, 4.0f);
    EXPECT_EQ(method.GetSettingValue(kToggleIntensity), 2.5f);

    // CopySettingsTo appends behind what the target has and gives it the method index.
    mnMethodSettings target;
    // One value is already there, so the copied ones start at index 1. That is why the check below
    // reads 1 + kToggleIntensity.
    target.AddSetting(new mnMethodSettingValue(nullptr, 1, 9));
    method.CopySettingsTo(target);
    EXPECT_EQ(target.GetMethodIndex(), method.GetMethodIndex());
    ASSERT_EQ(target.GetSettingCount(), 1 + std::size(kToggleInfos));
    EXPECT_EQ(target.GetSettingValue(0), 9.0f);
    EXPECT_EQ(target.GetSettingValue(1 + kToggleIntensity), 2.5f);

    Filter* doomed = method.Clone();
    // The pointer is passed by reference and set to null, which makes the second call below a
    // harmless no-op.
    DeleteMethod(doomed);
    EXPECT_EQ(doomed, nullptr);
    DeleteMethod(doomed);
}

TEST(FilterTest, ProgressDefaultsToThePassProgress)
{
    ScopedFakeRegistry registry;
    EXPECT_EQ(registry.Detail().GetProgress(), 0.25f);
}

class FakeDocument : public mnPreviewKeySource {
public:
    uint32_t GetPreviewCacheKey(const IxaRectF& sourceRect, const IxaRect& destRect) const override
    {
        // Keeps the rectangles for the test to inspect. The method is const in the interface,
        // hence the mutable members.
        m_source = sourceRect;
        m_dest = destRect;
        return 0xC0FFEE;
    }
    mutable IxaRectF m_source;
    mutable IxaRect m_dest;
};

class FakeJob : public mnMethodJob {
public:
    // The first m_pollsBeforeAbort polls answer false and later ones true. With 0 the very first
    // poll aborts; the default of 1 << 30 is far more than these tests reach.
    bool TestAbort() override { return ++m_polls > m_pollsBeforeAbort; }
    bool UsePreviewCache() override { return m_preview; }
    const mnPreviewKeySource* GetDocument() const override { return m_document; }

    bool m_preview = false;
    // Borrowed from the test; null stands for a job without a document.
    const mnPreviewKeySource* m_document = nullptr;
    int m_pollsBeforeAbort = 1 << 30;
    int m_polls = 0;
};

TEST(FilterTest, RunHandsTheCacheDecisionAndKeyToProcess)
{
    ScopedFakeRegistry registry;
    FakeDocument document;
    // The cache needs both a preview job and a document to supply the key. If either is missing,
    // Process gets false and key 0, even where the saving job does have a document.
    const struct {
        const char* what;
        bool preview;
        bool withDocument;
        bool expectCache;
        uint32_t expectKey;
    } cases[] = {
        {"saving job", false, true, false, 0},
        {"preview job", true, true, true, 0xC0FFEE},
        {"preview job without document", true, false, false, 0},
    };
    const IxaRectF source(0.5f, 1.25f, 10, 20);
    // The last two numbers are width and height, not right and bottom: 60 rows are expected below,
    // where a bottom edge of 60 would leave 56.
    const IxaRect dest(3, 4, 30, 60);
    for (const auto& c : cases) {
        // A new working copy for each case starts with its own log, so rows and flags of an
        // earlier run cannot mix in.
        std::unique_ptr<Filter> method(CreateMethod(0));
        ASSERT_NE(method, nullptr);
        FakeJob job;
        job.m_preview = c.preview;
        job.m_document = c.withDocument ? &document : nullptr;
        // The accessors have no image attached; the fake only records what it is given and counts
        // rows.
        IxaImageAccessor in, out;
        method->Run(in, source, out, dest, job);
        const ProcessLog& log = static_cast<FakeMethod&>(*method).Log();
        EXPECT_EQ(log.usePreviewCache, c.expectCache) << c.what;
        EXPECT_EQ(log.previewKey, c.expectKey) << c.what;
        EXPECT_EQ(log.rowsDone, 60) << c.what;
        // The document outlives the cases and keeps the last rectangles it was asked about, so
        // they say something about this case only if the key was requested.
        if (c.expectCache) {
            EXPECT_EQ(document.m_source, source);
            EXPECT_EQ(document.m_dest, dest);
        }
    }
}

TEST(FilterTest, AbortAtTheFirstPollReturnsAtOnce)
{
    ScopedFakeRegistry registry;
    std::unique_ptr<Filter> method(CreateMethod(0));
    FakeJob job;
    job.m_pollsBeforeAbort = 0;
    IxaImageAccessor in, out;
    method->Run(in, IxaRectF(0, 0, 10, 10), out, IxaRect(0, 0, 100, 100), job);
    const ProcessLog& log = static_cast<FakeMethod&>(*method).Log();
    // Process is entered once, polls before finishing its first row and stops there. A poll count
    // above 1 would mean that it went on asking after the abort.
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.rowsDone, 0);
    EXPECT_EQ(job.m_polls, 1);
}

}  // namespace
