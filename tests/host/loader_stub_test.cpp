// The loader bundles in a plug-in folder of their own: both forward their arguments unchanged to a
// recording main bundle, keep working after their folder is renamed, answer -43 without the
// "Plug-ins" folder, the main bundle or its entry (and keep that bundle loaded), and -23 when they
// cannot find themselves.
#include "loader_stubs/loader_stub.h"
#include "platform/host_interface.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>

#ifndef MAGNORA_RECORDING_BUNDLE
#error "MAGNORA_RECORDING_BUNDLE names the recording stand-in bundle"
#endif

namespace {

namespace fs = std::filesystem;

// Overlays the `g_recordedCall` object of the recording bundle, which Recorded() reaches by symbol
// name and a plain cast, so fields, types and order must match that bundle's own definition. The
// pointers are the addresses the caller passed, not copies of what they point to.
struct RecordedCall {
    int automationCalls;
    const char* caller;
    const char* selector;
    void* message;
    int exportCalls;
    int32_t exportSelector;
    void* record;
    HostHandle* data;
    int16_t* result;
};

// A plug-in folder: the two loaders, and optionally "Plug-ins" with a main bundle.
class PluginFolder {
public:
    // The loaders are copied for each folder because dlopen hands back an already loaded library
    // for the same file; a fresh copy starts with fresh globals. The main bundle is copied under
    // the fixed name of MainBundlePath(), whatever its source is called.
    explicit PluginFolder(const char* mainBundle)
    {
        m_root = m_dir.File("Plug-ins folder");
        fs::create_directories(m_root);
        fs::copy_file(MAGNORA_AUTOMATE_LOADER, m_root + "/Magnora Automate.plugin");
        fs::copy_file(MAGNORA_EXPORT_LOADER, m_root + "/Magnora Export.plugin");
        if (mainBundle) {
            fs::create_directories(m_root + "/Plug-ins");
            if (*mainBundle)
                fs::copy_file(mainBundle, MainBundlePath());
        }
    }
    ~PluginFolder()
    {
        // Loaded bundles stay loaded, as in a host; only the files go.
    }

    std::string MainBundlePath() const { return m_root + "/Plug-ins/Magnora Pro 7.plugin"; }
    const std::string& root() const { return m_root; }

    // Null when the loader cannot be opened or lacks the entry. The handle is never closed, so the
    // returned function stays callable after the folder is renamed.
    HostAutomationEntry Automate()
    {
        void* loader = dlopen((m_root + "/Magnora Automate.plugin").c_str(), RTLD_NOW | RTLD_LOCAL);
        return loader ? reinterpret_cast<HostAutomationEntry>(dlsym(loader, kAutomationEntryName)) : nullptr;
    }
    HostExportEntry Export()
    {
        void* loader = dlopen((m_root + "/Magnora Export.plugin").c_str(), RTLD_NOW | RTLD_LOCAL);
        return loader ? reinterpret_cast<HostExportEntry>(dlsym(loader, kExportEntryName)) : nullptr;
    }
    // RTLD_NOLOAD opens nothing: it gives a handle only if the bundle is already in the process.
    // Null therefore means that no loader has opened it yet.
    RecordedCall* Recorded() const
    {
        void* bundle = dlopen(MainBundlePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
        return bundle ? static_cast<RecordedCall*>(dlsym(bundle, "g_recordedCall")) : nullptr;
    }

    // m_root follows the move, so paths built afterwards name the new place.
    void Rename()
    {
        const std::string moved = m_root + " moved";
        fs::rename(m_root, moved);
        m_root = moved;
    }

private:
    testsupport::TempDir m_dir;
    std::string m_root;
};

TEST(LoaderStubs, BothForwardTheirArgumentsUnchanged)
{
    PluginFolder folder(MAGNORA_RECORDING_BUNDLE);
    HostAutomationEntry automate = folder.Automate();
    HostExportEntry exporter = folder.Export();
    ASSERT_TRUE(automate && exporter);
    int message = 0;
    EXPECT_EQ(automate("PS Photoshop", "Do It", &message), 4242);
    // Asked after the first call, because the bundle must already have been loaded by a loader.
    RecordedCall* recorded = folder.Recorded();
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->automationCalls, 1);
    EXPECT_STREQ(recorded->caller, "PS Photoshop");
    EXPECT_STREQ(recorded->selector, "Do It");
    EXPECT_EQ(recorded->message, &message);

    // The selector is widened from 16 to 32 bits on its way, so the sign must survive: -1 has to
    // arrive as -1, not as 65535.
    const int16_t selectors[] = {0, 4, -1, INT16_MIN, INT16_MAX};
    for (int16_t selector : selectors) {
        SCOPED_TRACE(selector);
        int record = 0;
        HostHandle data = nullptr;
        // Starts at 0, so the 77 checked below must have been written through the forwarded
        // pointer.
        int16_t result = 0;
        exporter(selector, &record, &data, &result);
        EXPECT_EQ(recorded->exportSelector, int32_t(selector));
        EXPECT_EQ(recorded->record, &record);
        EXPECT_EQ(recorded->data, &data);
        EXPECT_EQ(recorded->result, &result);
        EXPECT_EQ(result, 77);
    }
    EXPECT_EQ(recorded->exportCalls, 5);

    // Found once, the entries are called directly: the folder may move away.
    folder.Rename();
    // `recorded` still points into the loaded bundle; a count of 2 there shows that the same
    // loaded copy took this call.
    EXPECT_EQ(automate("SP Interface", "About", nullptr), 4242);
    EXPECT_EQ(recorded->automationCalls, 2);
    EXPECT_STREQ(recorded->selector, "About");
}

TEST(LoaderStubs, WithoutTheMainBundleOrItsEntryBothAnswerFileNotFound)
{
    const struct {
        const char* what;
        const char* mainBundle;  // null: no "Plug-ins" folder; empty: an empty one
    } cases[] = {
        {"no Plug-ins folder", nullptr},
        {"no main bundle", ""},
        {"main bundle without entries", MAGNORA_ENTRYLESS_BUNDLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PluginFolder folder(c.mainBundle);
        HostAutomationEntry automate = folder.Automate();
        HostExportEntry exporter = folder.Export();
        ASSERT_TRUE(automate && exporter);
        // The second round checks that a failed lookup gives the same answer when it is repeated.
        for (int call = 0; call < 2; ++call) {
            EXPECT_EQ(automate("PS Photoshop", "Do It", nullptr), kHostFileNotFound);
            // The export entry reports through `result`, so the error is read from there and not
            // from a return value.
            int16_t result = 0;
            exporter(1, nullptr, nullptr, &result);
            EXPECT_EQ(result, kHostFileNotFound);
        }
        if (c.mainBundle && *c.mainBundle) {
            // Loaded for the lookup, and kept.
            EXPECT_NE(dlopen(folder.MainBundlePath().c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
        }
    }
}

TEST(LoaderStubs, ALoaderThatCannotFindItselfAnswersOpenFailed)
{
    // ResolveEntry is called directly, since the path query can be replaced here. A failed query
    // must leave `library` null, and the same state is then used again with no query at all.
    loaderstub::ForwardedEntry state;
    const loaderstub::ModulePathQuery lost = [](const void*, std::string&) { return false; };
    EXPECT_EQ(loaderstub::ResolveEntry(state, &state, kAutomationEntryName, lost), kHostOpenFailed);
    EXPECT_EQ(state.library, nullptr);
    EXPECT_EQ(loaderstub::ResolveEntry(state, &state, kAutomationEntryName, nullptr), kHostOpenFailed);
}

TEST(LoaderStubs, TheMainBundleNameIsDecodedAsUrlText)
{
    // A percent sign is decoded only when two hex digits follow, in either case: "%2f" and "%2F"
    // both give "/", while "100%" and "%zz%2" stay as they are.
    const struct {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"Magnora%20Pro%207.plugin", "Magnora Pro 7.plugin"},
        {"a%2fb%2Fc", "a/b/c"},
        {"100%", "100%"},
        {"%zz%2", "%zz%2"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loaderstub::DecodeUrlText(c.text), c.decoded) << c.text;
    // Ties the loader's constant to the file name that MainBundlePath() uses; if they differed,
    // the forwarding test would not find its bundle.
    EXPECT_EQ(loaderstub::DecodeUrlText(loaderstub::kMainBundleUrlText), "Magnora Pro 7.plugin");
}

}  // namespace
