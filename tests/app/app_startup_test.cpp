// The shared start-up: what the registries and process-wide limits hold after it, in which order, and
// that the release empties them so a second start-up begins afresh.
#include "app/app_startup.h"

#include "appframe/product_info.h"
#include "appframe/settings_store.h"
#include "documents/image_caches.h"
#include "documents/job_options.h"
#include "documents/named_sizes.h"
#include "documents/output_size_settings.h"
#include "foundation/size_units.h"
#include "image/codec_registry.h"
#include "methods/method_list.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class AppStartupTest : public ::testing::Test {
protected:
    AppStartupTest()
        : m_keys(kProductSettingKeys, kProductSettingKeyCount, kProductApplicationName, wxEmptyString)
    {}
    ~AppStartupTest() override
    {
        ReleaseJobEnvironment();
        // Process-wide values the start-up changes; put back as the program loads them.
        SetMaxOutputSize(30000);
        GetCachedImageList().SetMaxBytes(CachedImageList::kDefaultMaxBytes);
        SetUnitChoiceGroup(GroupPixelAndLength);
    }

    testsupport::ScopedConfigHome m_config;
    AppSettingKeys m_keys;
};

std::vector<std::string> CodecExtensions()
{
    std::vector<std::string> list;
    for (uint64_t i = 0; i < CodecRegistry.Count(); ++i)
        list.push_back(CodecRegistry[i]->GetExtension().c_str());
    return list;
}

std::vector<std::string> MethodIds()
{
    std::vector<std::string> list;
    for (uint64_t i = 0; i < GetMethodCount(); ++i)
        list.push_back(GetMethod(i)->GetId().utf8_string());
    return list;
}

TEST_F(AppStartupTest, RegistriesAndLimitsAfterStartUp)
{
    SetUnitChoiceGroup(GroupPixel);
    InitJobEnvironment();

    // File formats in probing order, the in-memory format last; no printer codec without printing.
    EXPECT_EQ(CodecExtensions(),
              (std::vector<std::string>{"cr2;crw;dcr;dcs;dng;drf;erf;kdc;mos;mrw;nef;nrw;orf;pef;ptx;raf;raw;rw2",
                                        "tif;tiff", "png;ping", "jpg;jpeg;jpe;jfif;jif", "psd;psb", "bmp;dib",
                                        "tga;targa;tpic;vda;icb;vst", "gif", "ixaimage"}));

    // The product's fixed method order; the methods this build lacks are passed over, so those after
    // them move up and classic Veltra leads while Veltra Max and Veltra XL are missing.
    size_t count = 0;
    const ShippedMethod* shipped = GetShippedMethods(count);
    std::vector<std::string> order;
    std::vector<std::string> built;
    for (size_t i = 0; i < count; ++i) {
        order.push_back(shipped[i].id);
        if (shipped[i].create)
            built.push_back(shipped[i].id);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"veltramax", "veltraxl", "veltra", "lanczos", "bicubic", "bspline",
                                               "catmullrom", "mitchell", "bell", "hermite", "bilinear", "nn"}));
    EXPECT_EQ(MethodIds(), built);
    if (!shipped[0].create && !shipped[1].create) {
        ASSERT_FALSE(MethodIds().empty());
        EXPECT_EQ(MethodIds().front(), "veltra");
    }

    EXPECT_EQ(GetMaxOutputSize(), 1000000.0);
    EXPECT_EQ(GetUnitChoiceGroup(), GroupPixelAndLength);
    EXPECT_EQ(GetNamedSizeCount(), kBuiltInNamedSizeCount);
    EXPECT_EQ(GetCachedImageList().GetMaxBytes(), 0u);
    EXPECT_EQ(GetCachedImageList().Count(), 0u);

    // The "method" option describes the registry as it now stands: one line each, one default.
    const wxString methods = BuildMethodOptionText();
    EXPECT_EQ(static_cast<uint64_t>(methods.Freq('\n')), GetMethodCount() + 1);
    const wxString defaultLine = "\t\t\t" + GetMethod(GetDefaultMethodIndex())->GetId() + " (" +
                                 GetMethod(GetDefaultMethodIndex())->GetDisplayName() + ") [Default]\n";
    EXPECT_TRUE(methods.Contains(defaultLine)) << methods;
    EXPECT_EQ(methods.find(" [Default]"), methods.rfind(" [Default]"));

    // The "format" option leaves out the internal in-memory format and formats it cannot write.
    const wxString formats = BuildFormatOptionText();
    EXPECT_TRUE(formats.Contains("\t\t\tjpg, jpeg, jpe, jfif, jif\n")) << formats;
    EXPECT_FALSE(formats.Contains("ixaimage")) << formats;
}

TEST_F(AppStartupTest, ReleaseEmptiesAndAStartUpAfterItBeginsAfresh)
{
    InitJobEnvironment();
    const uint64_t codecs = CodecRegistry.Count();
    const uint64_t methods = GetMethodCount();
    const std::vector<std::string> ids = MethodIds();

    ReleaseJobEnvironment();
    EXPECT_EQ(CodecRegistry.Count(), 0u);
    EXPECT_EQ(GetMethodCount(), 0u);
    EXPECT_EQ(GetNamedSizeCount(), 0);

    InitJobEnvironment();
    EXPECT_EQ(CodecRegistry.Count(), codecs);
    EXPECT_EQ(GetMethodCount(), methods);
    EXPECT_EQ(MethodIds(), ids);
    EXPECT_EQ(GetNamedSizeCount(), kBuiltInNamedSizeCount);
}

}  // namespace
