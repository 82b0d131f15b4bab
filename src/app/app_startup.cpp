#include "app/app_startup.h"

#include "app/host_calls.h"
#include "app/product_app_base.h"
#include "appframe/settings_store.h"
#include "documents/image_caches.h"
#include "documents/job_parser.h"
#include "documents/named_sizes.h"
#include "documents/output_size_settings.h"
#include "foundation/size_units.h"
#include "image/codec_registry.h"
#include "image/codecs/ixa_image_codec.h"
#include "methods/method_registry.h"
#include "ui/preferences_dialog.h"

#include <wx/fileconf.h>

#include <memory>

namespace {

// A job opens each source once, so keeping decoded images around would only hold memory.
constexpr uint64_t kJobImageCacheBytes = 0;
constexpr uint32_t kLargestOutputSide = 1000000;

}  // namespace

void InitJobEnvironment()
{
    CachedImageList& images = GetCachedImageList();
    images.Clear();
    images.SetMaxBytes(kJobImageCacheBytes);

    SetMaxOutputSize(kLargestOutputSide);
    RegisterNamedSizes(nullptr, 0);

    // The host image's codec comes first, when a host call installed one.
    if (GetHostCalls().createHostCodec)
        RegisterCodec(GetHostCalls().createHostCodec);
    // The in-memory codec comes last: it is found by its extension only and must never be probed
    // before a real file format.
    RegisterImageCodecs();
    RegisterCodec(IxaImageCodec::Create);

    SetUnitChoiceGroup(GroupPixelAndLength);

    std::unique_ptr<wxFileConfig> settings(OpenAppConfig());
    mnAppBase::RegisterMethods(settings.get());
    settings.reset();
    // Stored save options and hidden presets reach every file a run writes, headless ones too.
    LoadPreferences();
}

void ReleaseJobEnvironment()
{
    // Its option help lists the registries emptied below.
    ReleaseJobParser();
    ClearNamedSizes();
    UnregisterCodecs();
    UnregisterAllMethods();
    GetCachedImageList().Clear();
}
