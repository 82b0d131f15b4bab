// The product's identity as the frame needs it: maker and application names, title, version, product
// number, the settings key table and the earlier versions whose settings a new version takes over.
// The product's application class answers qmApp's questions with these; test programs may too.
// Constants only, plus ApplyProductIdentity, which belongs on the main thread before start-up.
#pragma once

#include "appframe/app_base.h"

#include <cstdint>
#include <vector>

extern const char kProductVendorName[];        // "Quormel"
extern const char kProductApplicationName[];   // "Magnora Pro 7"
extern const char kProductTitle[];             // "Magnora Pro"
extern const char kProductVersion[];           // "7.1.0"
extern const uint32_t kProductId;              // never qmApp::kNoProductId

// Indexes of the product's key table.
enum ProductSettingKey : uint64_t {
    kSettingAutoPreview,
    kSettingOutputFormat,
    kSettingSizeUnit,
    kSettingDensityUnit,
    kSettingBatchWasOpen,
    kSettingBatchOutputDirLocation,
    kSettingShowResizeMethodSettings,
    kProductSettingKeyCount
};
extern const char* const kProductSettingKeys[kProductSettingKeyCount];

// A new key table with the product's keys, the application name as settings name and no prefix.
AppSettingKeys* CreateProductSettingKeys();

// The product's earlier versions, newest first, with the paths of their settings files.
std::vector<qmEarlierVersion> GetProductEarlierVersions();

// What the product's constructor does to the application object: maker and application names and a
// new key table (the application object owns it).
void ApplyProductIdentity(qmApp& app);
