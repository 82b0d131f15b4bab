// ICC colour profiles attached to image descriptions: the owned profile bytes with a description, and
// the check that a profile's colour space fits a pixel format (a profile that does not fit is never
// kept or embedded). The JPEG APP2 transport of profiles is in image/jpeg_icc_markers.h.
// One thread per IccProfile; IccProfileMatchesFormat may be called from any thread (it opens its own
// Little CMS profile). The bytes are owned with the C allocator. Failures show only as results:
// Set false (size 0) when memory runs out, the check false for bytes Little CMS cannot open.
#pragma once

#include <cstdint>

#include "foundation/text.h"

namespace qm {
class BasicImageInfo;
}

class IccProfile {
public:
    IccProfile();  // no bytes, size 0, "ICC Color Profile"
    ~IccProfile();
    IccProfile(const IccProfile&) = delete;
    IccProfile& operator=(const IccProfile&) = delete;

    // Replaces the bytes by a copy; an empty or null description gives "ICC Color Profile".
    bool Set(const void* bytes, uint32_t size, const char* description);
    const uint8_t* GetData() const { return m_data; }
    uint32_t GetSize() const { return m_size; }
    const string& GetDescription() const { return m_description; }

private:
    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    string m_description;
};

// True when the bytes open as a profile whose colour space suits the colour model of the record's
// pixel format: Lab for Lab; RGB for RGB, BGR and RGB with alpha; gray for gray with or without alpha;
// CMYK or CMY for CMYK.
bool IccProfileMatchesFormat(const qm::BasicImageInfo& info, const void* bytes, uint32_t size);
