// The settings text: what the writer gives in both forms, how the parser clamps, skips and refuses,
// and that every registered preset's text reads back into the same values and the same text.
#include "methods/method_settings.h"

#include "fake_methods.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace fakes;

// The value is compared exactly, without a tolerance, so the cases use numbers that a float holds
// exactly.
struct Expect {
    int64_t index;
    int32_t state;
    float value;
};

// A fresh preset of the method: every state 1, every value 0.
std::unique_ptr<mnMethodPreset> NewPreset(const Filter& method)
{
    return std::make_unique<mnMethodPreset>(method, "scratch");
}

TEST(SettingsTextTest, WriterGivesShortAndLongForms)
{
    // The presets below are plain pointers obtained through this registry, so it is declared first
    // and stays alive until the test ends.
    ScopedFakeRegistry registry;
    const mnMethodPreset* generic = registry.Detail().FindPreset("Generic", false);
    ASSERT_NE(generic, nullptr);
    // A switch that is off comes first as a bare option, then the numbers in setting order,
    // without trailing zeros: 2.5 and 90, not 2.5000 and 90.0000.
    EXPECT_EQ(generic->GetSettingsText(false), "-nousm -in 1 -ra 2.5 -sh 90 -de 20 -eb 40 -db 30");
    EXPECT_EQ(generic->GetSettingsText(true),
              "--disable-unsharpmasking --intensity=1 --radius=2.5 --sharpness=90 --detail=20 --edgeboost=40 "
              "--detailboost=30");
    const mnMethodPreset* soft = registry.Detail().FindPreset("Photo - Soft", false);
    EXPECT_EQ(soft->GetSettingsText(false), "-in 1 -ra 2.5 -sh 75 -de 20 -eb 10 -db 10") << "a switch that is on is not written";
    const mnMethodPreset* smooth = registry.Toggle().FindPreset("Smooth", false);
    EXPECT_EQ(smooth->GetSettingsText(false), "-in 1.5 -ra 1 -aa 1 -sm -12.25");
    EXPECT_EQ(smooth->GetSettingsText(true), "--intensity=1.5 --radius=1 --antialiasing=1 --smoothness=-12.25");

    // The settings part is always the short form, and it stands in quotes because it contains
    // spaces.
    EXPECT_EQ(registry.Detail().GetCommandLineText(),
              "-m fakedetail -s \"-nousm -in 1 -ra 2.5 -sh 90 -de 20 -eb 40 -db 30\"");
    // Clone makes a filter without setting values, unlike CloneWithSettings, so there is nothing
    // to write.
    std::unique_ptr<Filter> empty(registry.Detail().Clone());
    EXPECT_EQ(empty->GetSettingsText(false), "");
}

TEST(SettingsTextTest, WriterUsesAPointInEveryLocale)
{
    // German uses a comma as its decimal mark, so a writer or parser that followed the C locale
    // would show it here. The object limits the change to this test.
    testsupport::ScopedLocale german("de_DE.UTF-8");
    if (!german.ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    ScopedFakeRegistry registry;
    auto preset = NewPreset(registry.Detail());
    // One text mixes both marks, so the parser has to take the point and the comma while the same
    // locale is set.
    ASSERT_TRUE(preset->SetSettingsFromText("-ra 2.75 -in 0,5"));
    EXPECT_EQ(preset->GetSettingValue(kRadius), 2.75f);
    EXPECT_EQ(preset->GetSettingValue(kIntensity), 0.5f) << "what the user typed in the locale still reads";
    // The options missing from the text keep the 0 of a fresh preset and are written all the same.
    EXPECT_EQ(preset->GetSettingsText(false), "-in 0.5 -ra 2.75 -sh 0 -de 0 -eb 0 -db 0");
}

TEST(SettingsTextTest, ParserClampsConvertsAndSkips)
{
    ScopedFakeRegistry registry;
    const struct {
        const char* what;
        int method;  // 0 detail, 1 toggle
        const char* text;
        std::vector<Expect> expect;
    } cases[] = {
        {"above the maximum", 0, "-sh 150", {{kSharpness, 1, 100}}},
        {"below the minimum, long form", 0, "--sharpness=-5", {{kSharpness, 1, 0}}},
        {"negative value in the short form", 0, "-sh -5", {{kSharpness, 1, 0}}},
        {"minimum below zero", 1, "-sm -80", {{kSmoothness, 1, -50}}},
        {"negative within range", 1, "--smoothness=-12.5", {{kSmoothness, 1, -12.5f}}},
        {"boolean below one", 1, "-aa 0.7", {{kAntiAlias, 1, 0}}},
        {"boolean above one", 1, "-aa 2", {{kAntiAlias, 1, 1}}},
        {"boolean negative", 1, "-aa -3", {{kAntiAlias, 1, 0}}},
        {"boolean one, long form", 1, "--antialiasing=1", {{kAntiAlias, 1, 1}}},
        {"not a number keeps the value", 0, "-sh abc -de 7", {{kSharpness, 1, 33}, {kDetail, 1, 7}}},
        {"NaN keeps the value", 0, "-sh nan", {{kSharpness, 1, 33}}},
        {"infinity clamps", 0, "-sh inf -de -inf", {{kSharpness, 1, 100}, {kDetail, 1, 0}}},
        {"absent options keep their values", 0, "-in 2", {{kIntensity, 1, 2}, {kRadius, 1, 33}, {kSharpness, 1, 33}}},
        {"empty text: switch on, header 1, numbers kept", 0, "",
         {{kUsm, 1, 1}, {kFineTuning, 1, 1}, {kIntensity, 1, 33}, {kDetailBoost, 1, 33}}},
        {"-nousm turns the switch and its group off", 0, "-nousm -in 3",
         {{kUsm, 0, 0}, {kIntensity, 0, 3}, {kRadius, 0, 33}, {kFineTuning, 1, 1}, {kSharpness, 1, 33}}},
        {"long switch", 0, "--disable-unsharpmasking", {{kUsm, 0, 0}, {kIntensity, 0, 33}}},
        {"quoted value", 0, "-sh \"12.5\"", {{kSharpness, 1, 12.5f}}},
    };
    for (const auto& c : cases) {
        Filter& method = c.method == 0 ? registry.Detail() : registry.Toggle();
        auto preset = NewPreset(method);
        for (uint64_t i = 0; i < preset->GetSettingCount(); ++i) {
            // No text in the table contains 33 or leaves a setting at state 0 except by -nousm, so
            // a value that was kept and a state that the parser set can both be told from what was
            // there before.
            preset->SetSettingValue(static_cast<int64_t>(i), 33);
            preset->SetSettingState(static_cast<int64_t>(i), 0);
        }
        // Out-of-range and unreadable numbers do not make the parse fail. "-sh abc -de 7"
        // succeeds, leaves sharpness at 33 and still sets detail to 7.
        ASSERT_TRUE(preset->SetSettingsFromText(c.text)) << c.what;
        for (const Expect& e : c.expect) {
            // State and value are independent: after "-nousm -in 3" the intensity has state 0 and
            // yet the value 3, so turning the group off does not discard its numbers.
            EXPECT_EQ(preset->GetSettingState(e.index), e.state) << c.what << ", setting " << e.index;
            EXPECT_EQ(preset->GetSettingValue(e.index), e.value) << c.what << ", setting " << e.index;
        }
    }
}

TEST(SettingsTextTest, NumbersKeepTheirFloatAndWriteFourDecimals)
{
    ScopedFakeRegistry registry;
    auto preset = NewPreset(registry.Detail());
    ASSERT_TRUE(preset->SetSettingsFromText("-ra 2.123456 -in 0.00004 -sh 99.99996"));
    // Rounding belongs to the writer alone. The setting keeps the float nearest to 2.123456, while
    // the text says 2.1235.
    EXPECT_EQ(preset->GetSettingValue(kRadius), 2.123456f);
    // With four decimals 0.00004 becomes 0.0000 and is written as 0, and 99.99996 becomes 100.0000
    // and is written as 100.
    EXPECT_EQ(preset->GetSettingsText(false), "-in 0 -ra 2.1235 -sh 100 -de 0 -eb 0 -db 0");
    ASSERT_TRUE(preset->SetSettingsFromText("-in -0"));
    // Negative zero compares equal to zero, so only the sign bit can show that the parser dropped
    // the minus.
    EXPECT_FALSE(std::signbit(preset->GetSettingValue(kIntensity))) << "no \"-0\" in the text";
}

TEST(SettingsTextTest, RejectedTextsChangeNothing)
{
    ScopedFakeRegistry registry;
    const char* texts[] = {
        "-xx 1",                 // an option the method does not have
        "-sh 10 -xx 1",          // ... even behind a good one
        "--unknown=3",
        "-in",                   // an option without its value
        "stray",                 // a parameter
        "-sh 10 stray",
        "-nousm -sh 10 \"unterminated",
    };
    for (const char* text : texts) {
        // This is the registered filter itself and not a copy, so whatever one text left behind
        // would carry over to the next.
        Filter& method = registry.Detail();
        std::unique_ptr<Filter> before(method.CloneWithSettings());
        method.SetSettingState(kSharpness, 0);  // the parser would set every state to 1
        // The copy gets the same state, so that any later difference between the two comes from
        // the parser.
        before->SetSettingState(kSharpness, 0);
        // In "-sh 10 -xx 1" the valid option comes first. Nothing may therefore be stored until
        // the whole text has been accepted, or sharpness would already be 10 when the unknown
        // option is met.
        EXPECT_FALSE(method.SetSettingsFromText(text)) << text;
        EXPECT_TRUE(method.HasSameValues(before->GetSettingValues())) << text;
        EXPECT_EQ(method.GetSettingState(kSharpness), 0) << text;
        EXPECT_EQ(method.GetSettingValue(kSharpness), before->GetSettingValue(kSharpness)) << text;
        // Puts the state back for the next text, since the loop keeps working on the same filter.
        method.SetSettingState(kSharpness, 1);
    }
    std::unique_ptr<Filter> empty(registry.Detail().Clone());
    // An empty text is valid for a preset that has values, as the parser test shows; here it fails
    // because this clone has none.
    EXPECT_FALSE(empty->SetSettingsFromText("")) << "no values to set";
}

// Every preset of every registered method, in both forms: the text reads back into the same values
// and writes back as the same text.
TEST(SettingsTextTest, EveryRegisteredPresetRoundTrips)
{
    ScopedFakeRegistry registry;
    // Counts the presets visited, because the loops below would also pass if the registry or a
    // preset list were empty.
    int presets = 0;
    for (uint64_t m = 0; m < GetMethodCount(); ++m) {
        const Filter& method = *GetMethod(m);
        for (const mnMethodPreset* preset : method.GetAllPresets()) {
            const std::string what = method.GetId().utf8_string() + " / " + preset->GetName().utf8_string();
            const wxString shortText = preset->GetSettingsText(false);
            const wxString longText = preset->GetSettingsText(true);
            for (const wxString& text : {shortText, longText}) {
                // The new preset starts with every value 0 and every state 1, so the values, and
                // the states that -nousm turns off, must come from the text.
                auto parsed = NewPreset(method);
                ASSERT_TRUE(parsed->SetSettingsFromText(text)) << what << ": " << text;
                // The text has four decimals at most, so a registered preset with a finer value
                // could fail here although writer and parser both work.
                EXPECT_TRUE(parsed->HasSameValues(preset->GetSettingValues())) << what << ": " << text;
                // Both forms are written from either parse, so the long text has to lead back to
                // the short one and the other way round.
                EXPECT_EQ(parsed->GetSettingsText(false), shortText) << what;
                EXPECT_EQ(parsed->GetSettingsText(true), longText) << what;
            }
            ++presets;
        }
    }
    // Five, two and two built-in presets and a "Custom-made" each.
    EXPECT_EQ(presets, 12);
}

}  // namespace
