/*
 * Keeps one device's benchmark record in memory and moves it to and from the shared settings.
 * Construction cleans the device name into a key part and loads the stored values at once; setters
 * and Reset then alter only the memory copy and raise a changed flag, and nothing reaches the
 * settings until Write is called. Read and Write build their keys through the same path function,
 * so both must see the same platform answer to meet the same record.
 */
#include "neural/benchmark_config.h"

#include "appframe/settings_store.h"

#include <wx/utils.h>

#include <atomic>
#include <cmath>

namespace {

const char kUninitialized[] = "Uninitialized";
// Negative means no override; PlatformIs64Bit then asks the system.
std::atomic<int> s_platformIs64Bit{-1};

bool PlatformIs64Bit()
{
    const int forced = s_platformIs64Bit.load();
    return forced >= 0 ? forced != 0 : wxIsPlatform64Bit();
}

int ReadInt(const wxString& key, int defaultValue)
{
    int value = defaultValue;
    // The default is assigned again on failure, so the result doesn't depend on what a failed read
    // leaves in value.
    if (!ReadSharedInt(key, value))
        value = defaultValue;
    return value;
}

}  // namespace

// The name must be set before Read runs, since each key path contains it.
OCLBenchmarkConfig::OCLBenchmarkConfig(const char* keyName) : m_name(SanitiseName(keyName)), m_status(kUninitialized)
{
    Read();
}

void OCLBenchmarkConfig::SetPlatformIs64BitForTesting(int is64Bit)
{
    s_platformIs64Bit = is64Bit;
}

wxString OCLBenchmarkConfig::SanitiseName(const char* keyName)
{
    wxString name = wxString::FromUTF8(keyName ? keyName : "");
    // Replacement goes by character, not by UTF-8 byte, and isn't reversible: "A-B" and "A B" both
    // give "A_B" and so share one record.
    for (wxString::iterator it = name.begin(); it != name.end(); ++it) {
        const wxUniChar c = *it;
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!plain)
            *it = '_';
    }
    return name;
}

wxString OCLBenchmarkConfig::GetKeyPath(const char* valueKey) const
{
    // Results measured by a 32-bit build are not a 64-bit build's: the two keep their own.
    wxString path = "OpenCL/Benchmarks";
    path += PlatformIs64Bit() ? "64/" : "64on32/";
    path += m_name;
    path += "/";
    path += wxString::Format("%d/", 8);
    path += valueKey;
    return path;
}

// For example, 2.5 is stored as 163840. The comparisons are negated so that NaN enters the first
// branch and gives 0; ratios of 32768 and above give INT32_MAX.
int32_t OCLBenchmarkConfig::StoredSpeedRatio(double ratio)
{
    const float scaled = static_cast<float>(ratio) * 65536.0f;
    // A ratio no device reaches (or no number at all) must not become an undefined conversion.
    if (!(scaled > -2147483648.0f))
        return std::isnan(scaled) ? 0 : INT32_MIN;
    if (!(scaled < 2147483648.0f))
        return INT32_MAX;
    return static_cast<int32_t>(scaled);
}

double OCLBenchmarkConfig::SpeedRatioFromStored(int32_t stored)
{
    return static_cast<double>(static_cast<float>(stored) * (1.0f / 65536.0f));
}

// Unsaved changes are lost, because every field is overwritten and the changed flag cleared.
void OCLBenchmarkConfig::Read()
{
    m_supported = ReadInt(GetKeyPath("Supported"), kNotMeasured);
    m_optimalParallelism = ReadInt(GetKeyPath("OptimalParallelism"), 0);
    m_minimalParallelism = ReadInt(GetKeyPath("MinimalParallelism"), 0);
    m_speedRatio = SpeedRatioFromStored(ReadInt(GetKeyPath("SpeedRatio"), 0));
    m_status = kUninitialized;
    ReadSharedString(GetKeyPath("Status"), m_status, kUninitialized);
    m_driverError = ReadInt(GetKeyPath("DriverError"), 0) != 0;
    m_changed = false;
}

void OCLBenchmarkConfig::Write()
{
    if (!m_changed)
        return;
    WriteSharedInt(GetKeyPath("Supported"), m_supported);
    WriteSharedInt(GetKeyPath("OptimalParallelism"), m_optimalParallelism);
    WriteSharedInt(GetKeyPath("MinimalParallelism"), m_minimalParallelism);
    // The member keeps its full precision while the store gets the truncated value: 1.3 is written
    // as 85196 and reads back as about 1.299988.
    WriteSharedInt(GetKeyPath("SpeedRatio"), StoredSpeedRatio(m_speedRatio));
    WriteSharedString(GetKeyPath("Status"), m_status);
    WriteSharedInt(GetKeyPath("DriverError"), m_driverError ? 1 : 0);
    m_changed = false;
}

void OCLBenchmarkConfig::Reset()
{
    m_supported = kNotMeasured;
    m_optimalParallelism = 0;
    m_minimalParallelism = 0;
    m_speedRatio = 0.0;
    m_status = kUninitialized;
    m_changed = true;
}

// Failed (0) and too slow (1) are results; not measured (-1) is none; "use the device" counts only with
// both batch sizes and a speed ratio, since a record that lacks them cannot shape a network.
bool OCLBenchmarkConfig::HasResult() const
{
    if (m_supported == kFailed || m_supported == kTooSlow)
        return true;
    if (m_supported == kNotMeasured)
        return false;
    // The smallest positive stored ratio, 1/65536 or about 0.000015, still passes this limit,
    // while a stored 0 fails it.
    return m_optimalParallelism != 0 && m_minimalParallelism != 0 && !(m_speedRatio < 0.00001);
}

void OCLBenchmarkConfig::SetSupported(int32_t supported)
{
    // The flag is raised even when the value is the same, so the next Write stores the whole
    // record.
    m_supported = supported;
    m_changed = true;
}

void OCLBenchmarkConfig::SetOptimalParallelism(int32_t parallelism)
{
    m_optimalParallelism = parallelism;
    m_changed = true;
}

void OCLBenchmarkConfig::SetMinimalParallelism(int32_t parallelism)
{
    m_minimalParallelism = parallelism;
    m_changed = true;
}

void OCLBenchmarkConfig::SetSpeedRatio(double ratio)
{
    m_speedRatio = ratio;
    m_changed = true;
}

void OCLBenchmarkConfig::SetStatus(const wxString& status)
{
    m_status = status;
    m_changed = true;
}

void OCLBenchmarkConfig::SetDriverError(bool error)
{
    m_driverError = error;
    m_changed = true;
}
