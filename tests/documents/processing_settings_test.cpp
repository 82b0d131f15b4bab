// Processing settings: the priority names, what stored values load as (absent, negative, odd letter
// case, damaged), and that saving writes the whole group as names and numbers that load back.
#include "documents/processing_settings.h"

#include "appframe/product_info.h"
#include "appframe/settings_store.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Checks how the thread counts and priorities for previews and saves pass between the global
// setters and getters, the names stored for priorities and the product's settings file. Set pushes
// a whole bundle in, a load or save runs, and Current reads the bundle back for comparison. The
// values are shared by the whole program, so the fixture puts the defaults back both before and
// after each of its cases.
struct Values {
    int32_t previewThreads, saveThreads, previewPriority, savePriority;
};

Values Current()
{
    // The order must match the fields of Values: all four are int32_t, so a swapped pair would
    // still compile.
    return {GetPreviewThreadCount(), GetSaveThreadCount(), GetPreviewPriority(), GetSavePriority()};
}

void Set(const Values& v)
{
    SetPreviewThreadCount(v.previewThreads);
    SetSaveThreadCount(v.saveThreads);
    SetPreviewPriority(v.previewPriority);
    SetSavePriority(v.savePriority);
}

class ProcessingSettingsTest : public ::testing::Test {
protected:
    ProcessingSettingsTest()
        : m_keys(kProductSettingKeys, kProductSettingKeyCount, kProductApplicationName, wxEmptyString)
    {
        Set({kDefaultThreadCount, kDefaultThreadCount, kDefaultProcessingPriority, kDefaultProcessingPriority});
        // ProductFile lies in this directory, so a case can put a file there before anything has
        // been saved.
        std::filesystem::create_directories(m_config.path() + "/Quormel");
    }
    ~ProcessingSettingsTest() override
    {
        Set({kDefaultThreadCount, kDefaultThreadCount, kDefaultProcessingPriority, kDefaultProcessingPriority});
    }

    std::string ProductFile() const { return m_config.path() + "/Quormel/Magnora Pro 7 Preferences"; }

    // Declared before m_keys so that the configuration home is in place when the keys are set up
    // and is still there when they are destroyed.
    testsupport::ScopedConfigHome m_config;
    AppSettingKeys m_keys;
};

TEST(ProcessingPriorityNames, ExactNamesOnly)
{
    // Whatever is not an exact name reads as 1, the same as "Low"; a trailing space or a digit is
    // enough to miss.
    const struct {
        const char* name;
        int32_t priority;
    } reads[] = {
        {"Low", 1},      {"Normal", 3},   {"High", 5},
        {"normal", 1},   // letter case counts
        {"HIGH", 1},     {"", 1},         {"Medium", 1}, {"5", 1}, {"High ", 1},
    };
    for (const auto& c : reads)
        EXPECT_EQ(GetPriorityFromName(c.name), c.priority) << '"' << c.name << '"';

    const struct {
        int32_t priority;
        const char* name;
    } writes[] = {
        {1, "Low"}, {3, "Normal"}, {5, "High"},
        {0, "Low"}, {2, "Low"}, {4, "Low"}, {-1, "Low"}, {INT32_MAX, "Low"},  // no name of their own
    };
    for (const auto& c : writes)
        EXPECT_EQ(GetPriorityName(c.priority), c.name) << c.priority;
}

TEST_F(ProcessingSettingsTest, StoredValuesLoad)
{
    // Values in force before the load, so a key that leaves its value alone shows.
    const Values before{6, 7, 5, 3};
    // A missing or unreadable count leaves 6 or 7 standing, and 2.5 is not cut to 2. A missing,
    // empty or unknown priority drops to 1 instead of keeping 5 or 3.
    const struct {
        const char* what;
        const char* file;
        Values expected;
    } cases[] = {
        {"no file: counts stay, priorities fall back", nullptr, {6, 7, 1, 1}},
        {"all four", "[Processing]\nPreviewThreads=2\nSaveThreads=8\nPreviewPriority=High\nSavePriority=Normal\n",
         {2, 8, 5, 3}},
        {"negative counts", "[Processing]\nPreviewThreads=-2\nSaveThreads=-1\n", {0, 0, 1, 1}},
        {"other letter case and other words",
         "[Processing]\nPreviewPriority=normal\nSavePriority=Highest\n", {6, 7, 1, 1}},
        {"empty priorities", "[Processing]\nPreviewPriority=\nSavePriority=\n", {6, 7, 1, 1}},
        {"counts that are no numbers", "[Processing]\nPreviewThreads=many\nSaveThreads=2.5\n", {6, 7, 1, 1}},
        {"counts beyond 32 bits", "[Processing]\nPreviewThreads=99999999999\nSaveThreads=-99999999999\n",
         {INT32_MAX, 0, 1, 1}},
        {"keys of another group", "[Other]\nPreviewThreads=3\nPreviewPriority=High\n", {6, 7, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous row's file, so the nullptr row really loads without one.
        std::filesystem::remove(ProductFile());
        if (c.file)
            WriteFileBytes(ProductFile(), c.file);
        Set(before);
        LoadProcessingSettings();
        const Values got = Current();
        EXPECT_EQ(got.previewThreads, c.expected.previewThreads);
        EXPECT_EQ(got.saveThreads, c.expected.saveThreads);
        EXPECT_EQ(got.previewPriority, c.expected.previewPriority);
        EXPECT_EQ(got.savePriority, c.expected.savePriority);
    }
}

TEST_F(ProcessingSettingsTest, SaveWritesTheWholeGroupAndLoadsBack)
{
    // Starts with a key outside the group, which saving must keep, and an old count of 1, which it
    // must replace.
    WriteFileBytes(ProductFile(), "OutputFormat=tif\n[Processing]\nPreviewThreads=1\n");
    Set({4, 0, 3, 2});  // 2 has no name
    SaveProcessingSettings();

    const std::string text = ReadFileBytes(ProductFile());
    // The newline is part of each search, so a stored 40 could not pass for 4.
    for (const char* line : {"OutputFormat=tif\n", "PreviewThreads=4\n", "SaveThreads=0\n",
                             "PreviewPriority=Normal\n", "SavePriority=Low\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;

    // None of these equals a saved value, so a load that did nothing would show. The priority 2
    // was written as "Low" and therefore returns as 1.
    Set({9, 9, 5, 5});
    LoadProcessingSettings();
    const Values got = Current();
    EXPECT_EQ(got.previewThreads, 4);
    EXPECT_EQ(got.saveThreads, 0);
    EXPECT_EQ(got.previewPriority, 3);
    EXPECT_EQ(got.savePriority, 1);
}

TEST_F(ProcessingSettingsTest, NegativeCountsAreNeverHeld)
{
    // The setters themselves raise negatives to 0, without any file involved.
    SetPreviewThreadCount(-3);
    SetSaveThreadCount(INT32_MIN);
    EXPECT_EQ(GetPreviewThreadCount(), 0);
    EXPECT_EQ(GetSaveThreadCount(), 0);
}

}  // namespace
