// Presets and the registry: list order and flags, lookups, the default preset and default method,
// and user presets in the product's settings file, including names that must never become a path
// into another settings group.
#include "methods/method_preset.h"

#include "appframe/language.h"
#include "appframe/settings_store.h"
#include "appframe/translation.h"
#include "fake_methods.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <wx/fileconf.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace fakes;
using testsupport::ReadFileBytes;

// Must be an id for which SetLanguage picks a catalogue that translates "Close"; with any other id
// the display-name test below has nothing to tell apart.
constexpr int kGerman = 7;

// Turns the pointers into plain UTF-8 names, so that list contents and order can be compared with
// a literal in one step and a failure prints readable text.
std::vector<std::string> Names(const std::vector<mnMethodPreset*>& presets)
{
    std::vector<std::string> names;
    for (const mnMethodPreset* preset : presets)
        names.push_back(preset->GetName().utf8_string());
    return names;
}

TEST(MethodRegistryTest, RegistrationBuildsThePresetList)
{
    ScopedFakeRegistry registry;
    ASSERT_EQ(GetMethodCount(), 3u);
    EXPECT_EQ(GetMethod(3), nullptr);
    // Registration order decides the index: Detail is 0 and Kernel is 2, which leaves 1 for
    // Toggle. Other tests rely on these numbers when they call CreateMethod(0) or CreateMethod(2).
    Filter& method = registry.Detail();
    EXPECT_EQ(method.GetMethodIndex(), 0u);
    EXPECT_EQ(registry.Kernel().GetMethodIndex(), 2u);

    const std::vector<mnMethodPreset*> all = method.GetAllPresets();
    EXPECT_EQ(Names(all),
              (std::vector<std::string>{"Generic", "Photo - Soft", "Graphics", "Text", "Downsize", "Custom-made"}));
    // Stops one short of the end because "Custom-made" has different flags. Writing i + 1 < size()
    // instead of i < size() - 1 also avoids unsigned wrap-around if the list is empty.
    for (size_t i = 0; i + 1 < all.size(); ++i) {
        EXPECT_EQ(all[i]->GetFlags(), kPresetListed | kPresetTranslated) << all[i]->GetName();
        EXPECT_EQ(all[i]->GetMethodIndex(), 0u);
    }
    const mnMethodPreset* customMade = all.back();
    EXPECT_EQ(customMade->GetFlags(), kPresetUserMade | kPresetListed | kPresetTranslated);
    // "Custom-made" begins as a copy of the first preset, "Generic", so text, values and states
    // must all agree with it until something edits it.
    EXPECT_EQ(customMade->GetSettingsText(false), all.front()->GetSettingsText(false));
    EXPECT_TRUE(customMade->HasSameValues(all.front()->GetSettingValues()));
    EXPECT_EQ(customMade->GetSettingState(kIntensity), 0) << "a copy of states too";

    // The prototype starts from its default preset, the first one.
    EXPECT_TRUE(method.HasSameValues(all.front()->GetSettingValues()));
    EXPECT_EQ(method.GetSettingCount(), std::size(kDetailInfos));

    // The same object a second time changes nothing.
    RegisterMethod(&method, nullptr);
    // Registering a known pointer again must neither add a fourth method nor build the six presets
    // a second time.
    EXPECT_EQ(GetMethodCount(), 3u);
    EXPECT_EQ(method.GetAllPresets().size(), all.size());
}

TEST(MethodRegistryTest, PresetSelectionsFollowTheFlags)
{
    ScopedFakeRegistry registry;
    Filter& method = registry.Detail();
    EXPECT_EQ(Names(method.GetBuiltInPresets()),
              (std::vector<std::string>{"Generic", "Photo - Soft", "Graphics", "Text", "Downsize"}));
    // SetFlags replaces the whole set of flags, so passing only kPresetTranslated is what clears
    // kPresetListed.
    method.FindPreset("Graphics", false)->SetFlags(kPresetTranslated);  // hidden by the user
    EXPECT_EQ(Names(method.GetListedPresets()),
              (std::vector<std::string>{"Generic", "Photo - Soft", "Text", "Downsize", "Custom-made"}));
    // "Custom-made" carries kPresetListed as well. Reading the first argument as the mask and the
    // second as the wanted bits would therefore give an empty list; the single hit fits wanted
    // bits first, then the mask of bits that count.
    EXPECT_EQ(Names(method.SelectPresets(kPresetUserMade | kPresetListed, kPresetUserMade)),
              (std::vector<std::string>{"Custom-made"}));
    // Hiding only affects the listed lookup: the preset is still part of the method, and
    // FindPreset still reaches it.
    EXPECT_EQ(method.FindListedPreset("graphics", false), nullptr);
    EXPECT_NE(method.FindPreset("graphics", false), nullptr);
}

TEST(MethodRegistryTest, FindPresetIgnoresCaseAndCanUseDisplayNames)
{
    ScopedFakeRegistry registry;
    Filter& method = registry.Kernel();
    EXPECT_EQ(method.FindPreset("WITH UNSHARP MASKING", false), method.GetAllPresets()[0]);
    EXPECT_EQ(method.FindPreset("no such preset", false), nullptr);

    // A built-in preset whose English name the German catalogue translates.
    auto* close = new mnMethodPreset(method, "Close");
    // The built-in preset goes to index 0 and the user's one of the same name to index 1. That
    // order matters below, where a search by display name has to pass over the first to reach the
    // second.
    ASSERT_TRUE(method.InsertPreset(close, 0));
    auto* mine = new mnMethodPreset(method, "Close");
    // Without kPresetTranslated the display name is the stored name, whatever the language.
    mine->SetFlags(kPresetUserMade | kPresetListed);
    ASSERT_TRUE(method.InsertPreset(mine, 1));

    // The language is switched only after the ASSERT lines, so an early return from one of them
    // cannot leave German active for later tests.
    SetLanguage(kGerman);
    const wxString translated = GetTranslation("Close");
    EXPECT_NE(translated, "Close");
    EXPECT_EQ(close->GetDisplayName(), translated);
    EXPECT_EQ(mine->GetDisplayName(), "Close") << "user names are shown as they are";
    EXPECT_EQ(method.FindPreset(translated.Upper(), true), close);
    // In German the built-in preset shows its translated name, so "close" matches only the user's
    // preset, although it stands second in the list.
    EXPECT_EQ(method.FindPreset("close", true), mine);
    // With false the search compares stored names, and no preset is stored under the German word.
    EXPECT_EQ(method.FindPreset(translated, false), nullptr);
    // Later tests in the same process compare English text, such as the message for an invalid
    // preset name, so the language has to be put back.
    SetLanguage(0);
    DeleteLocale();
}

TEST(MethodRegistryTest, CustomPresetsGoBeforeCustomMade)
{
    ScopedFakeRegistry registry;
    Filter& method = registry.Kernel();
    // AddCustomPreset keeps kPresetListed as it was, sets kPresetUserMade and drops
    // kPresetTranslated. Listed plus translated becomes user-made plus listed, while a preset with
    // no flags ends as user-made only.
    const struct {
        int32_t flags;
        int32_t expected;
    } cases[] = {
        {kPresetListed | kPresetTranslated, kPresetUserMade | kPresetListed},
        {kPresetTranslated, kPresetUserMade},
        {0, kPresetUserMade},
    };
    // Runs on through the cases because they share one registry. Kernel starts with 3 presets, so
    // after the first addition the count is 4, the new preset is at index 2 and "Custom-made" at
    // 3. The repeated name "Mine" is no obstacle to adding.
    size_t count = method.GetAllPresets().size();
    for (const auto& c : cases) {
        auto* preset = new mnMethodPreset(method, "Mine");
        preset->SetFlags(c.flags);
        ASSERT_TRUE(method.AddCustomPreset(preset));
        const std::vector<mnMethodPreset*> all = method.GetAllPresets();
        ASSERT_EQ(all.size(), ++count);
        EXPECT_EQ(all[count - 2], preset);
        EXPECT_EQ(all.back()->GetName(), kCustomMadePresetName);
        EXPECT_EQ(preset->GetFlags(), c.expected) << c.flags;
    }
}

TEST(MethodRegistryTest, BuiltInPresetsCannotBeDeleted)
{
    ScopedFakeRegistry registry;
    Filter& method = registry.Detail();
    const std::vector<std::string> before = Names(method.GetAllPresets());
    // Covers both sides of the range and its inside: -1 and 100 lie far out, 6 is one past the
    // last entry, and 0 and 4 are the first and last built-in presets. The casts give the list a
    // single element type.
    for (int64_t index : {int64_t(-1), int64_t(0), int64_t(4), int64_t(6), int64_t(100)}) {
        EXPECT_FALSE(method.DeleteCustomPresetEntry(index)) << index;
        EXPECT_FALSE(method.DeleteCustomPreset(index)) << index;
    }
    // A refused deletion must leave the list as it was, in content and in order.
    EXPECT_EQ(Names(method.GetAllPresets()), before);
}

TEST(MethodRegistryTest, DefaultPresetIsTheRememberedListedOneOrTheFirst)
{
    ScopedFakeRegistry registry;
    Filter& method = registry.Detail();
    const struct {
        const char* remembered;
        const char* expected;
    } cases[] = {
        {"", "Generic"},
        {"Graphics", "Graphics"},
        {"gRAPHICS", "Graphics"},
        {"forgotten preset", "Generic"},
        {"Hidden", "Generic"},
    };
    // Placed at index 0 without kPresetListed, so the first preset and the first listed preset
    // differ. The fallback to "Generic" then proves that unlisted entries are passed over, and the
    // "Hidden" row proves the same for a remembered name.
    auto* hidden = new mnMethodPreset(method, "Hidden");
    hidden->SetFlags(kPresetTranslated);
    method.InsertPreset(hidden, 0);
    for (const auto& c : cases) {
        method.SetDefaultPresetName(c.remembered);
        // The remembered name is kept exactly as given, even if its case differs from the preset's
        // or no such preset exists. Only GetDefaultPreset resolves it.
        EXPECT_EQ(method.GetDefaultPresetName(), c.remembered);
        ASSERT_NE(method.GetDefaultPreset(), nullptr) << c.remembered;
        EXPECT_EQ(method.GetDefaultPreset()->GetName(), c.expected) << c.remembered;
    }

    // A working copy starts from the default preset, not from the prototype's current values.
    method.SetDefaultPresetName("Text");
    // Makes the prototype differ from "Text", so a copy taken from its current values would fail
    // the comparison below.
    method.SetSettingValue(kSharpness, 1);
    std::unique_ptr<Filter> copy(CreateMethod(0));
    EXPECT_TRUE(copy->HasSameValues(method.FindPreset("Text", false)->GetSettingValues()));
    // Index 3 is one past the last method. Among negative numbers only -1 has a meaning, the
    // default method, so -2 gives null as well.
    EXPECT_EQ(CreateMethod(3), nullptr);
    EXPECT_EQ(CreateMethod(-2), nullptr);

    // Without a listed preset there is no default and nothing to apply.
    for (mnMethodPreset* preset : method.GetAllPresets())
        preset->SetFlags(preset->GetFlags() & ~kPresetListed);
    // "Text" is still remembered and still exists, but it is no longer listed, and there is no
    // first listed preset to fall back on.
    EXPECT_EQ(method.GetDefaultPreset(), nullptr);
    std::unique_ptr<Filter> bare(CreateMethod(0));
    // The method is still created, but with no values at all; it does not borrow those of the
    // prototype.
    EXPECT_EQ(bare->GetSettingCount(), 0u);
}

TEST(MethodRegistryTest, DefaultMethodPrefersTheKnownCodesFromTheLast)
{
    // A position in codes is also the method index, since each case starts with an empty registry.
    // With no preferred code the answer is 0. In the third row "vtxl" at 0 wins over "vltr" at 2,
    // so the rule is not simply the last method registered; where "vtxl" occurs twice, at 0 and 2,
    // the later one is taken.
    const struct {
        const char* what;
        std::vector<uint32_t> codes;
        int64_t expected;
    } cases[] = {
        {"none of the codes", {Code("bili"), Code("nn  ")}, 0},
        {"the engine method", {Code("bili"), Code("vltr"), Code("vtxl"), Code("vtmx")}, 3},
        {"without the engine method", {Code("vtxl"), Code("bili"), Code("vltr")}, 0},
        {"from the last", {Code("vtxl"), Code("bili"), Code("vtxl")}, 2},
        {"the successor first", {Code("vtmx"), Code("vtx2")}, 1},
    };
    for (const auto& c : cases) {
        for (uint32_t code : c.codes)
            RegisterMethod(NewKernelMethod(code), nullptr);
        EXPECT_EQ(GetDefaultMethodIndex(), c.expected) << c.what;
        std::unique_ptr<Filter> method(CreateMethod(-1));
        ASSERT_NE(method, nullptr);
        EXPECT_EQ(method->GetMethodIndex(), static_cast<uint64_t>(c.expected)) << c.what;
        // Empties the registry so that the next case counts its indexes from 0 again.
        UnregisterAllMethods();
    }
    EXPECT_EQ(GetMethodCount(), 0u);
    EXPECT_EQ(CreateMethod(-1), nullptr) << "an empty registry has no default method";
}

// User presets in the product's settings file of a temporary configuration folder.
class CustomPresetTest : public ::testing::Test {
protected:
    CustomPresetTest() : m_keys(nullptr, 0, "Magnora Test", wxEmptyString) {}

    std::string SettingsFile() const { return GetConfigFilePath(GetProductSettingsName()).utf8_string(); }
    std::string SettingsText() const
    {
        // A file that does not exist yet reads as empty text. A check that some text is absent
        // therefore also passes when nothing was ever written.
        return std::filesystem::exists(SettingsFile()) ? ReadFileBytes(SettingsFile()) : std::string();
    }

    // Unregisters and registers the fakes again, reading the settings file as start-up does.
    void Restart()
    {
        // The old registry must be gone before the new one is built. Plain assignment would
        // construct the new one first and destroy the old one afterwards. References and preset
        // pointers taken before a restart are dead after it, so tests fetch them again.
        m_registry.reset();
        // Lives only until the end of this function, so the registry may read from it during
        // construction but must not keep the pointer.
        std::unique_ptr<wxFileConfig> config(OpenAppConfig());
        m_registry = std::make_unique<ScopedFakeRegistry>(config.get());
    }

    // The order of these members matters. They are built from top to bottom and destroyed in
    // reverse, so the registry goes first and the configuration folder last.
    testsupport::ScopedConfigHome m_config;
    AppSettingKeys m_keys;
    std::unique_ptr<ScopedFakeRegistry> m_registry = std::make_unique<ScopedFakeRegistry>();
};

TEST_F(CustomPresetTest, SaveLoadAndDeleteRoundTrip)
{
    Filter& method = m_registry->Toggle();
    auto* preset = new mnMethodPreset(method, "My preset");
    // The last value begins with a dash just as options do, so the parser has to take -7.5 as the
    // number belonging to -sm.
    ASSERT_TRUE(preset->SetSettingsFromText("-nousm -in 2 -ra 3.5 -aa 1 -sm -7.5"));
    ASSERT_TRUE(method.AddCustomPreset(preset));
    ASSERT_TRUE(method.SaveCustomPreset(*preset));
    const std::string text = preset->GetSettingsText(false).utf8_string();
    // The group path is made of the fixed prefix, the method's id and the preset name.
    // wxFileConfig escapes the spaces in group names with a backslash, written doubled in this
    // literal. Finding the text here also shows that saving reaches the disk at once.
    EXPECT_NE(SettingsText().find("[Custom\\ presets/faketoggle/My\\ preset]\nSettings=" + text), std::string::npos)
        << SettingsText();

    Restart();
    Filter& again = m_registry->Toggle();
    EXPECT_EQ(Names(again.GetAllPresets()), (std::vector<std::string>{"Smooth", "Sharp", "My preset", "Custom-made"}));
    const mnMethodPreset* loaded = again.FindPreset("my preset", false);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetFlags(), kPresetUserMade | kPresetListed);
    EXPECT_EQ(loaded->GetSettingsText(false), text);
    // The text gives intensity a value, yet its state is 0 after loading: -nousm has to switch off
    // the numbers that belong to that switch, also when the text comes from the file.
    EXPECT_EQ(loaded->GetSettingState(kToggleIntensity), 0);
    EXPECT_EQ(m_registry->Detail().GetAllPresets().size(), 6u) << "other methods get none";

    // Index 2 follows "Smooth" and "Sharp". The call removes both the preset and its stored group,
    // so loaded must not be used from here on.
    EXPECT_TRUE(again.DeleteCustomPreset(2));
    EXPECT_EQ(Names(again.GetAllPresets()), (std::vector<std::string>{"Smooth", "Sharp", "Custom-made"}));
    EXPECT_EQ(SettingsText().find("My\\ preset"), std::string::npos) << SettingsText();
    EXPECT_FALSE(again.DeleteCustomPresetEntry(2)) << "\"Custom-made\" is user-made but has no group";

    // Shows that the preset is gone from what start-up reads, not just from the list in memory.
    Restart();
    EXPECT_EQ(m_registry->Toggle().FindPreset("My preset", false), nullptr);
}

TEST_F(CustomPresetTest, DefaultPresetNamesSurviveARestart)
{
    m_registry->Detail().SetDefaultPresetName("Graphics");
    m_registry->Kernel().SetDefaultPresetName("Without Unsharp masking");
    SaveDefaultPresets();
    Restart();
    EXPECT_EQ(m_registry->Detail().GetDefaultPresetName(), "Graphics");
    EXPECT_EQ(m_registry->Toggle().GetDefaultPresetName(), "");
    // The prototype itself takes on the remembered preset during registration, not only the
    // working copies made from it.
    EXPECT_TRUE(m_registry->Detail().HasSameValues(m_registry->Detail().FindPreset("Graphics", false)->GetSettingValues()));
    std::unique_ptr<Filter> copy(CreateMethod(2));
    EXPECT_FALSE(copy->IsSettingOn(0)) << "new working copies start from the remembered preset";

    // An empty name removes the entry, and the group with it.
    m_registry->Detail().SetDefaultPresetName("");
    SaveDefaultPresets();
    EXPECT_EQ(SettingsText().find("fakedetail"), std::string::npos) << SettingsText();
    // Clearing one method's entry leaves the others alone. Spaces in a value are written as they
    // are, unlike those in group names.
    EXPECT_NE(SettingsText().find("DefaultPreset=Without Unsharp masking"), std::string::npos) << SettingsText();
}

TEST_F(CustomPresetTest, StoredTextsThatDoNotParseKeepNewPresetValues)
{
    {
        // The block ends the config's life before Restart, because wxFileConfig writes pending
        // changes to disk when it is destroyed.
        std::unique_ptr<wxFileConfig> config(OpenAppConfig());
        config->Write("/Custom presets/fakekernel/Broken/Settings", "-in 2 -bogus");
        config->Write("/Custom presets/fakekernel/Good/Settings", "-in 2");
        config->Write("/Custom presets/fakekernel/No settings/Other", "-in 2");
    }
    Restart();
    const Filter& method = m_registry->Kernel();
    // A text that fails to parse still yields a preset, but a group without a Settings entry
    // yields none, so "No settings" is missing here.
    EXPECT_EQ(Names(method.GetAllPresets()),
              (std::vector<std::string>{"With Unsharp masking", "Without Unsharp masking", "Broken", "Good",
                                        "Custom-made"}));
    const mnMethodPreset* broken = method.FindPreset("Broken", false);
    // The valid "-in 2" in front of the unknown option must not stick: value 1 is 0 here, but 2 in
    // "Good". Parsing is all or nothing, and a new preset has state 1 and value 0 throughout.
    for (int64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(broken->GetSettingState(i), 1);
        EXPECT_EQ(broken->GetSettingValue(i), 0.0f);
    }
    EXPECT_EQ(method.FindPreset("Good", false)->GetSettingValue(1), 2.0f);
}

TEST_F(CustomPresetTest, NamesThatWouldLeaveTheirGroupAreRefused)
{
    // Something the names below would reach if they became a path.
    m_registry->Detail().SetDefaultPresetName("Graphics");
    SaveDefaultPresets();
    const std::string before = SettingsText();
    ASSERT_FALSE(before.empty());

    // Slashes and dots act as path parts in wxFileConfig: from /Custom presets/fakedetail, the
    // fourth name climbs two levels and lands in /Resize Methods/fakedetail. The rest are
    // separators and control characters. The explicit length 5 keeps the embedded null character
    // and the x behind it, which would otherwise be cut off.
    const wxString refused[] = {
        "",
        ".",
        "..",
        "../../Resize Methods/fakedetail",
        "..\\..\\Resize Methods",
        "a/b",
        "/",
        "a\\b",
        "line\nbreak",
        "carriage\rreturn",
        "tab\there",
        wxString("nul\0x", 5),
        wxString::FromUTF8("del\x7f"),
        wxString::FromUTF8("next line \xC2\x85"),
    };
    Filter& method = m_registry->Detail();
    for (const wxString& name : refused) {
        const std::string what = "\"" + name.utf8_string() + "\"";
        EXPECT_FALSE(IsValidPresetName(name)) << what;
        auto* preset = new mnMethodPreset(method, name);
        // Adding to the list in memory accepts such a name; the refusal comes when it is to be
        // stored or deleted.
        ASSERT_TRUE(method.AddCustomPreset(preset));
        EXPECT_FALSE(method.SaveCustomPreset(*preset)) << what;
        // The new preset stands just before "Custom-made". After the first addition there are 7
        // presets, so its index is 5.
        const int64_t index = static_cast<int64_t>(method.GetAllPresets().size()) - 2;
        EXPECT_FALSE(method.DeleteCustomPreset(index)) << what;
        // Compared inside the loop, so a failure names the very preset that altered the file.
        EXPECT_EQ(SettingsText(), before) << what;
    }

    const wxString message = GetInvalidPresetNameMessage("a/b");
    EXPECT_NE(message.Find("a/b"), wxNOT_FOUND);
    EXPECT_EQ(message, "'a/b' is not a valid preset name.");
}

TEST_F(CustomPresetTest, OtherNamesRoundTripAsTheyAre)
{
    // Characters with a meaning in settings files, outer spaces, and dots that do not form "." or
    // ".." alone are all allowed. The UTF-8 literal is split after \x9C because the hex escape
    // would otherwise swallow the letters b and e as further digits.
    const wxString accepted[] = {
        "My [preset] = 1 ; # x", " spaced ", ".hidden", "trailing.", "a..b", "...",
        wxString::FromUTF8("\xC3\x9C" "ber \xE2\x82\xAC"), "quote\"d", "percent %s",
    };
    Filter& method = m_registry->Kernel();
    for (const wxString& name : accepted) {
        EXPECT_TRUE(IsValidPresetName(name)) << name.utf8_string();
        auto* preset = new mnMethodPreset(method, name);
        ASSERT_TRUE(preset->SetSettingsFromText("-nousm -in 4"));
        ASSERT_TRUE(method.AddCustomPreset(preset));
        EXPECT_TRUE(method.SaveCustomPreset(*preset)) << name.utf8_string();
    }
    Restart();
    const Filter& again = m_registry->Kernel();
    for (const wxString& name : accepted) {
        const mnMethodPreset* loaded = again.FindPreset(name, false);
        ASSERT_NE(loaded, nullptr) << name.utf8_string();
        EXPECT_EQ(loaded->GetName(), name);
        // The radius was not given, so it keeps the 0 of a new preset and is still written out.
        EXPECT_EQ(loaded->GetSettingsText(false), "-nousm -in 4 -ra 0");
    }
    // Nine stored names plus the two built-in presets and "Custom-made" make 12.
    EXPECT_EQ(again.GetAllPresets().size(), std::size(accepted) + 3);
    for (const wxString& name : accepted) {
        // Every deletion shifts the presets behind it, so the index is looked up anew each time,
        // by exact name. If a name is missing, index stays -1, which the deletion refuses, and the
        // check fails.
        const std::vector<mnMethodPreset*> all = again.GetAllPresets();
        int64_t index = -1;
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i]->GetName() == name)
                index = static_cast<int64_t>(i);
        }
        EXPECT_TRUE(m_registry->Kernel().DeleteCustomPreset(index)) << name.utf8_string();
    }
    EXPECT_EQ(SettingsText().find("Settings"), std::string::npos) << SettingsText();
}

}  // namespace
