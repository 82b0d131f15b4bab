// OCLBenchmarkConfig: what a device's benchmark found (whether the network runs there, with which
// batch sizes, how much faster than the processor), kept in the shared settings under
// "OpenCL/Benchmarks64/<sanitised key name>/8/" so it is measured once per machine.
// Main thread only: it reads and writes the settings store, which is not locked. Reads take the
// defaults of missing values; writes report nothing (a failed write leaves the old file whole).
#pragma once

#include <wx/string.h>

#include <cstdint>

class OCLBenchmarkConfig {
public:
    // Supported values.
    static constexpr int32_t kNotMeasured = -1;
    static constexpr int32_t kFailed = 0;
    static constexpr int32_t kTooSlow = 1;
    static constexpr int32_t kUseDevice = 2;

    // keyName: the device's key name (UTF-8); the stored values are read at once.
    explicit OCLBenchmarkConfig(const char* keyName);

    void Read();
    // Writes the six values when something changed since the last read or write.
    void Write();
    // Back to "not measured"; marks the record changed (the driver-error flag stays).
    void Reset();
    // Whether the record holds a usable measurement (see the .cpp for the rule).
    bool HasResult() const;

    const wxString& GetName() const { return m_name; }
    const wxString& GetStatus() const { return m_status; }
    double GetSpeedRatio() const { return m_speedRatio; }
    int32_t GetSupported() const { return m_supported; }
    int32_t GetOptimalParallelism() const { return m_optimalParallelism; }
    int32_t GetMinimalParallelism() const { return m_minimalParallelism; }
    bool GetDriverError() const { return m_driverError; }
    bool IsChanged() const { return m_changed; }

    void SetSupported(int32_t supported);
    void SetOptimalParallelism(int32_t parallelism);
    void SetMinimalParallelism(int32_t parallelism);
    void SetSpeedRatio(double ratio);
    void SetStatus(const wxString& status);
    void SetDriverError(bool error);

    // The settings key of one of the record's values, e.g. "OpenCL/Benchmarks64/GPU_A_0_1/8/Supported".
    wxString GetKeyPath(const char* valueKey) const;

    // Every character of a key name that is not an ASCII letter or digit becomes one underscore.
    static wxString SanitiseName(const char* keyName);
    // The ratio as stored (times 65536 in single precision, truncated) and back.
    static int32_t StoredSpeedRatio(double ratio);
    static double SpeedRatioFromStored(int32_t stored);

    // Tests only: 1 or 0 pretends a 64-bit or a 32-bit platform, -1 asks the system again.
    static void SetPlatformIs64BitForTesting(int is64Bit);

private:
    wxString m_name;
    wxString m_status;
    double m_speedRatio = 0.0;
    int32_t m_supported = kNotMeasured;
    int32_t m_optimalParallelism = 0;
    int32_t m_minimalParallelism = 0;
    bool m_driverError = false;
    bool m_changed = false;
};
