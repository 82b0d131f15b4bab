// The application base: start-up (migration, "--noversion", the product's start-up), titles and
// version texts, and the product's identity. Each case makes its own product application object for
// its duration and hands the toolkit back the program's application afterwards.
#include "appframe/app_base.h"
#include "appframe/product_info.h"
#include "appframe/settings_store.h"
#include "support/test_support.h"
#include "support/window_test.h"

#include <wx/sysopt.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fsys = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// A product application as the product's own class will be: identity from the product's values.
class ProductTestApp : public qmApp {
public:
    ProductTestApp()
    {
        ApplyProductIdentity(*this);
    }

    bool OnInitApp() override
    {
        ++initAppCalls;
        return initAppResult;
    }
    wxString GetProductTitle() override { return kProductTitle; }
    uint32_t GetProductId() override { return productId; }
    wxString GetVersion() override { return version; }
    std::vector<qmEarlierVersion> GetEarlierVersions() override { return GetProductEarlierVersions(); }

    void SetArguments(const std::vector<const char*>& arguments)
    {
        m_arguments.assign(arguments.begin(), arguments.end());
        m_arguments.push_back(nullptr);
        argc = static_cast<int>(arguments.size());
        argv.Init(argc, const_cast<char**>(m_arguments.data()));
    }

    int initAppCalls = 0;
    bool initAppResult = true;
    uint32_t productId = kProductId;
    wxString version = kProductVersion;

private:
    std::vector<const char*> m_arguments;
};

// The case's product application is the process's application while it lives; the harness's one
// comes back afterwards. Nothing here pumps events while the product application stands in.
class ScopedProductApp {
public:
    ScopedProductApp() : m_harnessApp(wxApp::GetInstance()), m_app(std::make_unique<ProductTestApp>()) {}
    ~ScopedProductApp()
    {
        m_app.reset();
        wxApp::SetInstance(m_harnessApp);
        SetShowVersionFlag(true);
    }
    ProductTestApp* operator->() { return m_app.get(); }
    ProductTestApp& operator*() { return *m_app; }

private:
    wxAppConsole* m_harnessApp;
    std::unique_ptr<ProductTestApp> m_app;
};

class AppBaseTest : public testsupport::WindowTest {
protected:
    std::string Folder() const { return testsupport::WindowTestHome() + "/.config/Quormel"; }
    std::string FileOf(const std::string& name) const { return Folder() + "/" + name + " Preferences"; }
};

TEST_F(AppBaseTest, ProductIdentityNamesTheFilesAndTitles)
{
    ScopedProductApp app;
    EXPECT_EQ(app->GetVendorName(), "Quormel");
    EXPECT_EQ(app->GetAppName(), "Magnora Pro 7");
    ASSERT_NE(app->GetSettingKeys(), nullptr);
    EXPECT_EQ(app->GetSettingKeys()->GetCount(), 7u);
    const char* const expectedKeys[] = {"AutoPreview",  "OutputFormat", "SizeUnit", "DensityUnit",
                                        "BatchWasOpen", "BatchOutputDirLocation", "ShowResizeMethodSettings"};
    for (uint64_t i = 0; i < 7; ++i)
        EXPECT_STREQ(app->GetSettingKeys()->GetKeyName(i), expectedKeys[i]);
    EXPECT_EQ(app->GetSettingKeys()->GetKeyName(7), nullptr);
    EXPECT_NE(kProductId, qmApp::kNoProductId);

    // With no settings name of its own, the product file is named after the application.
    app->GetSettingKeys()->WriteBool(kSettingBatchWasOpen, true);
    WriteSharedInt("Probe", 1);
    EXPECT_NE(ReadFileBytes(FileOf("Magnora Pro 7")).find("BatchWasOpen=1\n"), std::string::npos);
    EXPECT_NE(ReadFileBytes(FileOf("Shared")).find("Probe=1\n"), std::string::npos);

    EXPECT_EQ(app->GetFullName(), "Quormel Magnora Pro");
    EXPECT_EQ(app->GetTitleWithVersion(), "Quormel Magnora Pro 7.1");
}

TEST_F(AppBaseTest, VersionTextsCutOneTrailingZero)
{
    ScopedProductApp app;
    const struct {
        const char* given;
        const char* expected;
    } kCases[] = {
        {"", "7.1"},  // the product's version, "7.1.0"
        {"7.1.0", "7.1"},
        {"7.0", "7"},
        {"7.0.0", "7.0"},
        {"7.1.10", "7.1.10"},
        {"7.1.20", "7.1.20"},
        {"8", "8"},
    };
    for (const auto& c : kCases) {
        wxString text = c.given;
        EXPECT_EQ(app->GetVersionText(text), c.expected) << c.given;
        EXPECT_EQ(text, c.expected) << "the caller's text is updated: " << c.given;
    }
}

TEST_F(AppBaseTest, NoVersionCountsOnlyAsTheFirstArgument)
{
    const struct {
        const char* name;
        std::vector<const char*> arguments;
        const char* version;
        const char* title;
    } kCases[] = {
        {"no arguments", {"magnora"}, "7.1.0", "Quormel Magnora Pro 7.1"},
        {"first argument", {"magnora", "--noversion"}, "7.1.0", "Quormel Magnora Pro 7"},
        {"second argument", {"magnora", "image.jpg", "--noversion"}, "7.1.0", "Quormel Magnora Pro 7.1"},
        {"case matters", {"magnora", "--NoVersion"}, "7.1.0", "Quormel Magnora Pro 7.1"},
        {"longer switch", {"magnora", "--noversion2"}, "7.1.0", "Quormel Magnora Pro 7.1"},
        {"a first version shows no digit", {"magnora", "--noversion"}, "1.2.0", "Quormel Magnora Pro"},
        {"no version at all", {"magnora", "--noversion"}, "", "Quormel Magnora Pro"},
    };
    for (const auto& c : kCases) {
        ScopedProductApp app;
        app->version = c.version;
        app->SetArguments(c.arguments);
        EXPECT_TRUE(app->OnInit()) << c.name;
        EXPECT_EQ(app->initAppCalls, 1) << c.name;
        EXPECT_EQ(app->GetTitleWithVersion(), c.title) << c.name;
    }
}

TEST_F(AppBaseTest, StartUpMigratesThenHandsOverToTheProduct)
{
    fsys::create_directories(Folder());
    fsys::remove(FileOf("Magnora Pro 7"));  // earlier cases of this process may have written it
    WriteFileBytes(FileOf("Magnora Pro 6"), "SizeUnit=cm\nUpgradeData=3\n[Processing]\nSharpen=0.5\n");

    // A product without a number never looks for earlier settings; its start-up result is the answer.
    {
        ScopedProductApp app;
        app->productId = qmApp::kNoProductId;
        app->initAppResult = false;
        app->SetArguments({"magnora"});
        EXPECT_FALSE(app->OnInit());
        EXPECT_EQ(app->initAppCalls, 1);
        EXPECT_FALSE(fsys::exists(FileOf("Magnora Pro 7")));
    }
    {
        ScopedProductApp app;
        app->SetArguments({"magnora"});
        wxSystemOptions::SetOption("msw.remap", 2);
        EXPECT_TRUE(app->OnInit());
        EXPECT_EQ(wxSystemOptions::GetOptionInt("msw.remap"), 0);
        wxString unit;
        EXPECT_TRUE(ReadAppString("SizeUnit", unit, wxString()));
        EXPECT_EQ(unit, "cm");
        wxString sharpen;
        EXPECT_TRUE(ReadAppString("/Processing/Sharpen", sharpen, wxString()));
        EXPECT_EQ(sharpen, "0.5");
        EXPECT_EQ(GetUpgradeData(), 0) << "skip-list entries stay behind";
    }
}

TEST_F(AppBaseTest, FrameDefaultsComeFromTheToolkit)
{
    // A frame application without product answers: the display name as title, no version.
    class BareApp : public qmApp {
    public:
        bool OnInitApp() override { return true; }
        uint32_t GetProductId() override { return kNoProductId; }
    };
    wxAppConsole* const harness = wxApp::GetInstance();
    {
        BareApp app;
        app.SetVendorName("Maker");
        app.SetAppDisplayName("Display Name");
        EXPECT_EQ(app.GetProductTitle(), "Display Name");
        EXPECT_EQ(app.GetVersion(), "");
        EXPECT_EQ(app.GetFullName(), "Maker Display Name");
        EXPECT_EQ(app.GetMainWindow(), app.GetTopWindow());
        EXPECT_EQ(app.GetSettingKeys(), nullptr);
        EXPECT_TRUE(app.GetEarlierVersions().empty());
        EXPECT_EQ(app.QueueMode(), -1);
        EXPECT_EQ(app.AllEventsEaterCount(), 0u);
        EXPECT_EQ(app.CommandEaterCount(), 0u);
        // Queued copies are the application's to delete.
        app.QueuedEvents().push_back(new wxCommandEvent(wxEVT_BUTTON));
        app.SetSettingKeys(CreateProductSettingKeys());
        app.SetSettingKeys(CreateProductSettingKeys());  // the first table is deleted
    }
    wxApp::SetInstance(harness);
}

}  // namespace
