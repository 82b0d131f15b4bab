// magnora-filter: runs one engine filter over an image file.
//   magnora-filter -i IN -o OUT -f FILTER [-w W] [-h H] [-p NAME=VALUE]... [-t THREADS] [-l]
// FILTER is a description id in hexadecimal (0xD008) or a filter's name. -w and -h give a scaler its
// output size in pixels or percent ("400%"); one alone keeps the aspect. -p sets a parameter by name,
// after the size; -t the threads (0, the default: one per processor); -l lists the filters and their
// parameters with their defaults.
// The source is decoded whole in its own pixel format and read at 16 bits per channel, edges clamped;
// the output keeps the source's colour model and depth, its profile and metadata where the encoder
// writes them, and streams row by row into a temporary file beside the target that replaces the target
// only after success.
// A filter that evaluates on OpenCL devices gets the process's device registry, processor devices
// listed; devices without a recorded measurement are used with the batch sizes the enlarger's
// description proposes. Without any device such a filter evaluates on the processor.
// Exit status: 0 done; 1 the run failed or was interrupted (Ctrl-C, SIGTERM), no file left behind and
// an existing target untouched; 2 a usage error, with the usage on standard error.

#include <signal.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/init.h>
#include <wx/string.h>

#include "encoder_row_accessor.h"
#include "filter_list.h"
#include "filters/filter_description.h"
#include "filters/filter_parameters.h"
#include "filters/gfx_filter.h"
#include "filters/ixa_image_accessor.h"
#include "filters/scaler_rect.h"
#include "filters/standalone_filter_run.h"
#include "foundation/byte_streams.h"
#include "foundation/disk_file.h"
#include "foundation/file_systems.h"
#include "foundation/threads.h"
#include "image/codec.h"
#include "image/codec_hooks.h"
#include "image/codec_registry.h"
#include "image/ixa_image.h"
#include "image/metadata.h"
#include "neural/builtin_network.h"
#include "neural/device_registry.h"
#include "neural/opencl_manager.h"

namespace {

const char kUsage[] =
    "usage: magnora-filter -i IN -o OUT -f FILTER [-w W] [-h H] [-p NAME=VALUE]... [-t THREADS]\n"
    "       magnora-filter -l\n"
    "  -f FILTER      a description id in hexadecimal (0xD008) or a filter name\n"
    "  -w W, -h H     a scaler's output size in pixels or percent (400%); one alone keeps the aspect\n"
    "  -p NAME=VALUE  sets a parameter of the filter (after the size)\n"
    "  -t THREADS     worker threads; 0 (the default) means one per processor\n"
    "  -l             lists the filters and their parameters with their defaults\n";

enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

// The largest output side accepted: rows are streamed, but one row of this width is still allocated.
constexpr int kMaxOutputSide = 1000000;
constexpr int kMaxThreads = 1024;
// The ordered output's ring: rows go straight on to the encoder, so rows held beyond what keeps every
// worker busy are only memory. 8 MiB runs a 4x enlargement to 4560 pixels as fast as 32 MiB with
// 18 MiB less at its peak.
constexpr int kRingBudget = 8 << 20;

// Set by Ctrl-C or SIGTERM; the run's abort check reads it.
std::atomic<bool> s_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler stores into this flag");

void OnInterrupt(int)
{
    s_interrupted.store(true);
}

class InterruptAbortsRun {
public:
    InterruptAbortsRun()
    {
        struct sigaction action = {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &m_oldInt);
        sigaction(SIGTERM, &action, &m_oldTerm);
    }
    ~InterruptAbortsRun()
    {
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
    }

private:
    struct sigaction m_oldInt = {};
    struct sigaction m_oldTerm = {};
};

struct UsageError {
    std::string message;
};

int Fail(const std::string& message)
{
    std::fprintf(stderr, "magnora-filter: %s\n", message.c_str());
    return kExitFailed;
}

int Usage(const std::string& message)
{
    if (!message.empty())
        std::fprintf(stderr, "magnora-filter: %s\n", message.c_str());
    std::fprintf(stderr, "%s", kUsage);
    return kExitUsage;
}

void PrintCodecError(const char* text)
{
    std::fprintf(stderr, "magnora-filter: error: %s\n", text);
}

void PrintCodecWarning(const char* text)
{
    std::fprintf(stderr, "magnora-filter: warning: %s\n", text);
}

// ---- Arguments -------------------------------------------------------------------------------------

// A size: pixels, or a percentage of the source's side.
struct SizeArgument {
    bool given = false;
    bool percent = false;
    double value = 0;
};

struct Assignment {
    std::string name;
    std::string value;
};

struct Arguments {
    std::string input, output, filter;
    SizeArgument width, height;
    std::vector<Assignment> assignments;
    int threads = 0;
    bool list = false;
};

// A whole text as a number, whatever the locale.
template <class T>
bool ParseWhole(const std::string& text, T& value)
{
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

SizeArgument ParseSize(const char* option, const std::string& text)
{
    SizeArgument size;
    size.given = true;
    std::string number = text;
    if (!number.empty() && number.back() == '%') {
        size.percent = true;
        number.pop_back();
    }
    if (!ParseWhole(number, size.value) || !(size.value > 0) || !std::isfinite(size.value))
        throw UsageError{std::string(option) + " needs a positive number of pixels or a percentage, not '" + text + "'"};
    if (!size.percent && size.value != std::floor(size.value))
        throw UsageError{std::string(option) + " in pixels must be a whole number, not '" + text + "'"};
    return size;
}

Arguments ParseArguments(const std::vector<std::string>& args)
{
    Arguments parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option == "-l") {
            parsed.list = true;
            continue;
        }
        if (option != "-i" && option != "-o" && option != "-f" && option != "-w" && option != "-h" &&
            option != "-p" && option != "-t")
            throw UsageError{"unknown option '" + option + "'"};
        if (i + 1 >= args.size())
            throw UsageError{option + " needs a value"};
        const std::string& value = args[++i];
        if (option == "-i") {
            parsed.input = value;
        } else if (option == "-o") {
            parsed.output = value;
        } else if (option == "-f") {
            parsed.filter = value;
        } else if (option == "-w") {
            parsed.width = ParseSize("-w", value);
        } else if (option == "-h") {
            parsed.height = ParseSize("-h", value);
        } else if (option == "-t") {
            if (!ParseWhole(value, parsed.threads) || parsed.threads < 0 || parsed.threads > kMaxThreads)
                throw UsageError{"-t needs a thread count from 0 to " + std::to_string(kMaxThreads)};
        } else {
            const size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0)
                throw UsageError{"-p needs NAME=VALUE, not '" + value + "'"};
            parsed.assignments.push_back({value.substr(0, equals), value.substr(equals + 1)});
        }
    }
    if (parsed.list)
        return parsed;
    if (parsed.input.empty())
        throw UsageError{"no input file (-i)"};
    if (parsed.output.empty())
        throw UsageError{"no output file (-o)"};
    if (parsed.filter.empty())
        throw UsageError{"no filter (-f)"};
    return parsed;
}

// ---- Parameters ------------------------------------------------------------------------------------

const char* const kScalerRectParams[] = {"sourceX", "sourceY", "sourceWidth", "sourceHeight",
                                         "destX",   "destY",   "destWidth",   "destHeight"};

// A scaler is a filter that takes the eight rectangle parameters.
bool IsScaler(const FilterParams& params)
{
    for (const char* name : kScalerRectParams)
        if (params.FindParam(name) < 0)
            return false;
    return true;
}

const char* TypeWord(int type)
{
    static const char* const words[] = {"int",   "pct",  "bool", "seed", "angle",       "opt",       "color",
                                        "double", "pos", "font", "text", "aspectratio", "histogram", "gui_label"};
    return type >= 0 && type < int(sizeof words / sizeof words[0]) ? words[type] : "unknown";
}

// Stores one NAME=VALUE; integer kinds take whole numbers (or yes/no/true/false for switches), a double
// any decimal number with a point. Throws a usage error for an unknown name or a value that is no number.
void Assign(FilterParams& params, const Assignment& assignment)
{
    const int index = params.FindParam(assignment.name.c_str());
    if (index < 0)
        throw UsageError{"the filter has no parameter '" + assignment.name + "'"};
    const int type = params.GetType(index);
    const std::string& text = assignment.value;
    if (type == FilterParams::TypeDouble) {
        double value = 0;
        if (!ParseWhole(text, value) || !std::isfinite(value))
            throw UsageError{assignment.name + " needs a number, not '" + text + "'"};
        params.SetDouble(index, value);
        return;
    }
    switch (type) {
    case FilterParams::TypeInt:
    case FilterParams::TypePct:
    case FilterParams::TypeBool:
    case FilterParams::TypeSeed:
    case FilterParams::TypeAngle:
    case FilterParams::TypeOpt:
    case FilterParams::TypeColor: {
        int32_t value = 0;
        if (text == "true" || text == "yes")
            value = 1;
        else if (text == "false" || text == "no")
            value = 0;
        else if (!ParseWhole(text, value))
            throw UsageError{assignment.name + " needs a whole number, not '" + text + "'"};
        params.SetInt(index, value);
        return;
    }
    default:
        throw UsageError{assignment.name + " (" + TypeWord(type) + ") cannot be set from the command line"};
    }
}

// A scaler's rectangle after -p: sizes the output can have and source values near the image, so no
// row ever asks for a span of columns far beyond the source (each row fetches its whole span).
void CheckScalerRect(const FilterParams& params, int sourceWidth, int sourceHeight)
{
    auto integer = [&params](const char* name) { return params.GetInt(params.FindParam(name), 0); };
    auto number = [&params](const char* name) { return params.GetDouble(params.FindParam(name), 0); };
    for (const char* name : {"destWidth", "destHeight"})
        if (integer(name) < 1 || integer(name) > kMaxOutputSide)
            throw UsageError{std::string(name) + " must lie between 1 and " + std::to_string(kMaxOutputSide)};
    // The run computes the output's own rows; shifted rows would land beside them, outside the run.
    for (const char* name : {"destX", "destY"})
        if (integer(name) != 0)
            throw UsageError{std::string(name) + " must be 0: the filter computes the whole output"};
    const struct {
        const char* name;
        int side;
    } sources[] = {{"sourceX", sourceWidth}, {"sourceY", sourceHeight}, {"sourceWidth", sourceWidth},
                   {"sourceHeight", sourceHeight}};
    for (const auto& source : sources)
        if (!(std::fabs(number(source.name)) <= 2.0 * source.side))
            throw UsageError{std::string(source.name) + " must lie within twice the source's size (" +
                             std::to_string(2 * source.side) + ")"};
}

int ListFilters()
{
    size_t count = 0;
    const FilterListEntry* list = GetFilterList(count);
    for (size_t i = 0; i < count; ++i) {
        const GfxFilterDescription description(list[i].description);
        const FilterParams params(description.GetParamDefinitions().c_str());
        std::printf("0x%04X  %s\n", unsigned(description.GetId()), ListedName(list[i]).c_str());
        for (int p = 0; p < params.GetCount(); ++p) {
            if (IsTestSwitch(list[i], params.GetName(p).c_str()))
                continue;
            std::printf("    %-14s %-7s default %s\n", params.GetName(p).c_str(), TypeWord(params.GetType(p)),
                        params.GetValueText(p).c_str());
        }
    }
    return kExitOk;
}

// ---- Pixel formats ---------------------------------------------------------------------------------

// The format the source is decoded into: its own when the engine can widen it to 16 bits per channel
// sample for sample; otherwise the nearest such format of its colour model (paletted and packed images
// become RGB, with alpha when they have it).
PixelFormat DecodedFormat(const PixelFormat& own)
{
    const int bits = own.GetBitsPerChannel();
    if (!own.IsPaletted() && (bits == 8 || bits == 16) && own.WithBitsPerChannel(16).IsValid())
        return own;
    const bool wide = bits > 8 && !own.IsPaletted();
    switch (own.GetColourModel(true)) {
    case ColourModelGray: return PixelFormat(wide ? 11 : 10);
    case ColourModelGrayAlpha: return PixelFormat(wide ? 13 : 12);
    default: return PixelFormat(own.HasAlpha() ? (wide ? 27 : 22) : (wide ? 25 : 20));
    }
}

// The same layout at 16 bits per channel. 24-bit BGR (bytes R, G, B) widens to 48-bit BGR, its partner
// of the same colour model, so rows widen and narrow sample by sample.
PixelFormat WorkingFormat(const PixelFormat& decoded)
{
    if (decoded.HasId(PixelLayoutRGB8))
        return PixelFormat(PixelLayoutRGB16);
    return decoded.WithBitsPerChannel(16);
}

// ---- Files -----------------------------------------------------------------------------------------

struct DecodedSource {
    std::unique_ptr<IxaImage> image;
    qm::ImageInfo info;  // the file's description, with its profile and metadata
};

bool DecodeSource(const std::string& path, DecodedSource& source, std::string& error)
{
    DiskFileReader input(path);
    if (!input.Get()) {
        error = "cannot open " + path;
        return false;
    }
    FormatDecoder* decoder = OpenDecoderForFile(input.Get());
    if (!decoder) {
        error = path + ": no codec recognises this file";
        return false;
    }
    if (!decoder->StartDecoding()) {
        delete decoder;
        error = path + ": cannot start decoding";
        return false;
    }
    source.info = *decoder->GetImageInfo();
    const int width = source.info.GetWidth(), height = source.info.GetHeight();
    const PixelFormat format = DecodedFormat(source.info.GetPixelFormat());
    source.image.reset(new IxaImage);
    bool ok = width > 0 && height > 0 && source.image->Create(width, height, format);
    if (!ok)
        error = path + ": no memory for a " + std::to_string(width) + " x " + std::to_string(height) + " image";
    for (int y = 0; ok && y < height; ++y) {
        PixelRow row(width, format, source.image->GetRow(y), nullptr);
        if (!decoder->ReadLine(row)) {
            error = path + ": decoding failed at row " + std::to_string(y);
            ok = false;
        }
    }
    DeleteDecoder(&decoder);
    return ok;
}

int OutputSide(const SizeArgument& size, int sourceSide)
{
    const double value = size.percent ? sourceSide * size.value / 100.0 : size.value;
    return int(std::min<double>(std::max<double>(std::round(value), 1.0), double(kMaxOutputSide) + 1));
}

// The output size: the source's, unless a scaler is given -w and/or -h.
bool OutputSize(const Arguments& args, int sourceWidth, int sourceHeight, int& width, int& height)
{
    width = sourceWidth;
    height = sourceHeight;
    if (args.width.given)
        width = OutputSide(args.width, sourceWidth);
    if (args.height.given)
        height = OutputSide(args.height, sourceHeight);
    if (args.width.given && !args.height.given)
        height = int(std::min<double>(std::max(1.0, std::round(double(sourceHeight) * width / sourceWidth)),
                                      double(kMaxOutputSide) + 1));
    if (args.height.given && !args.width.given)
        width = int(std::min<double>(std::max(1.0, std::round(double(sourceWidth) * height / sourceHeight)),
                                     double(kMaxOutputSide) + 1));
    return width <= kMaxOutputSide && height <= kMaxOutputSide;
}

std::string ExtensionOf(const std::string& path)
{
    const size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.')
        return std::string();
    return path.substr(dot + 1);
}

// ---- The run ---------------------------------------------------------------------------------------

struct RunRequest {
    const FilterListEntry* filter;
    ImageAccessor* source;
    ImageAccessor* output;
    IxaRect rect;
    int threads;
    // Applied to the run's parameters before it starts (the size first, then -p).
    std::function<void(FilterParams&)> setParams;
    std::function<bool()> abortCheck;
};

// True when every row was computed; false when the run was aborted or a filter gave up.
bool RunEngineFilter(const RunRequest& request)
{
    StandaloneFilterManager manager(request.filter->description, request.filter->factory, {request.source});
    request.setParams(manager.GetParams());
    // 0 asks for one thread per processor, which the manager spells as a negative count.
    manager.SetThreadCount(request.threads > 0 ? request.threads : -1);
    manager.SetAbortCheck(request.abortCheck);
    manager.SetMemoryBudget(kRingBudget);
    // Short blocks at the end: the workers of an over-partitioned filter finish together.
    manager.SetTaperedBlocks(true);
    manager.Run(0, request.output, request.rect);
    return !manager.IsCancelled();
}

// The OpenCL device registry for the length of a run, processor devices listed: the product hides
// them, but here they are the devices a machine without a graphics card has. The settings come from
// the user's configuration, as the product's; nothing is written to them but OpenCL's status.
class DeviceRegistryScope {
public:
    // The batch sizes of devices never measured: the defaults of the processor enlarger's description.
    static constexpr int32_t kOptimalParallelism = 1024;
    static constexpr int32_t kMinimalParallelism = 16;

    DeviceRegistryScope() : m_manager(true)
    {
        OCLDeviceRegistry::Create(&m_manager, GetBuiltinNetworkData());
        OCLDeviceRegistry* registry = OCLDeviceRegistry::Get();
        registry->UseUnmeasuredDevices(kOptimalParallelism, kMinimalParallelism);
        const uint64_t count = registry->GetNetworks().Count();
        if (count > 0)
            std::fprintf(stderr, "magnora-filter: the network runs on %llu OpenCL device(s)\n",
                         static_cast<unsigned long long>(count));
        else
            std::fprintf(stderr, "magnora-filter: no usable OpenCL device; the network runs on the processor\n");
    }
    ~DeviceRegistryScope() { OCLDeviceRegistry::Destroy(); }
    DeviceRegistryScope(const DeviceRegistryScope&) = delete;
    DeviceRegistryScope& operator=(const DeviceRegistryScope&) = delete;

private:
    // The settings the manager reads need the toolkit's base services.
    wxInitializer m_toolkit;
    OpenCLManager m_manager;
};

// The temporary file beside the target: removed unless it replaced the target.
class TemporaryTarget {
public:
    explicit TemporaryTarget(const std::string& target)
        : m_fileSys(wxIxaFileSys::New()), m_target(wxString::FromUTF8(target.c_str()))
    {
        m_name = m_fileSys->MakeTemporaryName(m_target);
    }
    ~TemporaryTarget()
    {
        if (m_created)
            m_fileSys->Remove(m_name);
        FileSys* fileSys = m_fileSys;
        FileSys::DeletePtr(fileSys);
    }
    IxaFile* Create()
    {
        IxaFile* file = m_fileSys->Create(m_name);
        m_created = file != nullptr;
        return file;
    }
    bool ReplaceTarget()
    {
        if (!m_fileSys->Rename(m_name, m_target))
            return false;
        m_created = false;
        return true;
    }
    std::string GetName() const { return std::string(m_name.utf8_str()); }

private:
    wxIxaFileSys* m_fileSys;
    wxString m_target;
    wxString m_name;
    bool m_created = false;
};

int Run(const Arguments& args)
{
    const FilterListEntry* filter = FindFilter(args.filter.c_str());
    if (!filter)
        throw UsageError{"no filter '" + args.filter + "' (-l lists them)"};
    const GfxFilterDescription description(filter->description);
    {
        // Names and values are checked before anything is read.
        FilterParams check(description.GetParamDefinitions().c_str());
        if ((args.width.given || args.height.given) && !IsScaler(check))
            throw UsageError{"-w and -h are for scaling filters; '" + args.filter + "' keeps the size"};
        for (const Assignment& assignment : args.assignments)
            Assign(check, assignment);
    }
    const std::string extension = ExtensionOf(args.output);
    if (extension.empty())
        throw UsageError{args.output + ": the output name needs an extension"};

    DecodedSource source;
    std::string error;
    if (!DecodeSource(args.input, source, error))
        return Fail(error);
    const int sourceWidth = source.image->GetWidth(), sourceHeight = source.image->GetHeight();
    int width = 0, height = 0;
    if (!OutputSize(args, sourceWidth, sourceHeight, width, height))
        return Fail("the output would be larger than " + std::to_string(kMaxOutputSide) + " pixels a side");

    auto setParams = [&](FilterParams& params) {
        if (IsScaler(params))
            SetScalerRect(params, 0, 0, width, height, 0, 0, sourceWidth, sourceHeight);
        for (const Assignment& assignment : args.assignments)
            Assign(params, assignment);
    };
    {
        FilterParams check(description.GetParamDefinitions().c_str());
        setParams(check);
        if (IsScaler(check))
            CheckScalerRect(check, sourceWidth, sourceHeight);
    }

    FormatEncoder* encoder = CreateEncoderByExtension(extension.c_str());
    if (!encoder)
        return Fail("no encoder for the extension '" + extension + "'");
    std::unique_ptr<FormatEncoder> encoderOwner(encoder);
    if (encoder->IsBottomUp())
        return Fail("the '" + extension + "' encoder takes rows from the bottom up, which a streamed run "
                    "cannot give; choose another format");

    qm::ImageInfo info(source.info);
    info.SetSizeAndFormat(width, height, source.image->GetFormat());
    if (qmMetadata* metadata = info.GetMetadata())
        metadata->SetResolution(info);

    InterruptAbortsRun interrupts;
    TemporaryTarget temporary(args.output);
    IxaFile* file = temporary.Create();
    if (!file)
        return Fail("cannot create " + temporary.GetName());
    if (!encoder->StartEncoding(file, info, double(width) / sourceWidth, double(height) / sourceHeight)) {
        encoder->EndEncoding(true);
        return Fail("cannot start writing " + args.output);
    }

    const PixelFormat working = WorkingFormat(source.image->GetFormat());
    IxaImageAccessor input(source.image.get());
    input.SetPixelFormat(working);
    EncoderRowAccessor output(encoder, width, height, working);

    std::unique_ptr<DeviceRegistryScope> devices;
    if (filter->usesDevices)
        devices = std::make_unique<DeviceRegistryScope>();

    RunRequest request;
    request.filter = filter;
    request.source = &input;
    request.output = &output;
    request.rect = IxaRect(0, 0, width, height);
    request.threads = args.threads;
    request.setParams = setParams;
    request.abortCheck = [&output] { return s_interrupted.load() || output.HasFailed(); };
    const bool computed = !output.HasFailed() && RunEngineFilter(request);

    if (s_interrupted.load()) {
        encoder->EndEncoding(true);
        return Fail("interrupted; nothing written");
    }
    const bool complete = computed && output.Complete();
    const bool ended = encoder->EndEncoding(true);
    if (!computed)
        return Fail(output.HasFailed() ? "cannot write " + args.output : "the filter could not compute every row");
    if (!complete || !ended)
        return Fail("cannot write " + args.output);
    if (!temporary.ReplaceTarget())
        return Fail("cannot rename " + temporary.GetName() + " to " + args.output);
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage("");
    CodecErrorHandler = PrintCodecError;
    CodecWarningHandler = PrintCodecWarning;
    RegisterImageCodecs();
    int result = kExitUsage;
    try {
        const Arguments parsed = ParseArguments(args);
        result = parsed.list ? ListFilters() : Run(parsed);
    } catch (const UsageError& error) {
        result = Usage(error.message);
    }
    UnregisterCodecs();
    return result;
}
