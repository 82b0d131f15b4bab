/*
 * Supplies the constants that name the product and hands them to the application object. The
 * application name also names the settings file, so ApplyProductIdentity must run before product
 * settings are touched.
 */
#include "appframe/product_info.h"

#include "appframe/settings_store.h"

const char kProductVendorName[] = "Quormel";
const char kProductApplicationName[] = "Magnora Pro 7";
const char kProductTitle[] = "Magnora Pro";
const char kProductVersion[] = "7.1.0";
const uint32_t kProductId = 0x4D500007;

// Indexed by ProductSettingKey, so both must keep the same order: kSettingSizeUnit is 2 and finds
// "SizeUnit".
const char* const kProductSettingKeys[kProductSettingKeyCount] = {
    "AutoPreview",  "OutputFormat",           "SizeUnit",
    "DensityUnit",  "BatchWasOpen",           "BatchOutputDirLocation",
    "ShowResizeMethodSettings",
};

AppSettingKeys* CreateProductSettingKeys()
{
    return new AppSettingKeys(kProductSettingKeys, kProductSettingKeyCount, wxEmptyString, wxEmptyString);
}

std::vector<qmEarlierVersion> GetProductEarlierVersions()
{
    // Each major version kept its settings in a file of its own application name; the walk stops at
    // the first name of another product line.
    static const char* const kEarlierNames[] = {"Magnora Pro 6", "Magnora Pro 5", "Magnora Pro 4"};
    std::vector<qmEarlierVersion> versions;
    // Follows the path pattern of GetConfigFilePath, ending for instance in "Quormel/Magnora Pro 6
    // Preferences"; a change to that pattern must be made here too.
    const wxString folder = GetUserConfigFolder() + "/" + kProductVendorName + "/";
    for (const char* name : kEarlierNames)
        versions.push_back({name, folder + name + " Preferences"});
    return versions;
}

void ApplyProductIdentity(qmApp& app)
{
    app.SetVendorName(kProductVendorName);
    app.SetAppName(kProductApplicationName);
    app.SetSettingKeys(CreateProductSettingKeys());
}
