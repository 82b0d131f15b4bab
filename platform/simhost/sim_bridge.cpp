/*
 * Plays a filter bundle as an image host would and converts samples between the document's 16-bit
 * form and the host's depths. PlayBridge fills a filter record from the document, then calls the
 * bundle's entry to prepare and to start; while those calls run, the filter calls back for rows
 * and channels, and the callbacks find the play through s_run. Output rows are lent to the filter
 * and stored in the document at its next request for rows, or after a successful start. The merged
 * image is composed on the first port read that needs it. FillExportData shares the composer and
 * the sample conversion but needs no play.
 */
#include "platform/simhost/sim_bridge.h"

#include "platform/host_filter.h"
#include "platform/simhost/sim_memory.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace simhost {
namespace {

// The filter holds the address of one of these as its opaque channel port. For colour and alpha
// ports `index` counts in the document's channel list; the transparency port does not use it.
struct Port {
    enum Kind { MergedColour, MergedTransparency, Alpha } kind;
    int index;
};

// The rows handed to the filter, kept from play to play: a run asks for bands of one size again and
// again, and fresh memory of that size costs a page fault every few kilobytes. One play at a time.
std::vector<uint8_t>& KeptRows(int which)
{
    // Resizing a vector to a smaller size keeps its memory, which is what makes the reuse work.
    // The old bytes stay too, so each user has to fill the rows it hands out.
    static std::vector<uint8_t> rows[2];
    return rows[which];
}

// What one play of the bridge holds: the record and everything it points to.
struct BridgeRun {
    // The record and the channel list point into this object and its vectors, so it must stay
    // where it is until the filter has returned.
    SimHost* host = nullptr;
    HostFilterRecord record{};
    HostBigDocument big{};
    HostDocumentInfo documentInfo{};
    HostDescriptorParameters parameters{};
    // Length first: byte 0 holds the count and the text starts at byte 1, so at most 255
    // characters fit.
    uint8_t errorString[256] = {};
    std::vector<Port> ports;
    std::vector<HostReadChannelDesc> channels;
    // Canvas-sized, colour samples then transparency; composed at the first port read that needs it,
    // since composing a large document costs more than most plays that never read it.
    std::vector<uint16_t> merged;
    // The distance between neighbouring pixels in `merged`; 0 until the merge has been made.
    int mergedSamples = 0;
    // The layer (position) or extra channel (model position, when `channel`) the filter runs on.
    int32_t target = -1;
    bool channel = false;
    std::vector<uint8_t>& inRows = KeptRows(0);
    std::vector<uint8_t>& outRows = KeptRows(1);
    // The rectangle and planes of the rows last lent for output. CommitOutput works from these
    // copies, because the filter is free to change the record's own fields before its next call.
    HostRect32 pendingOut{};
    int16_t pendingLo = 0, pendingHi = -1;
    bool pending = false;
};

// The callbacks get no context argument, so they reach the play through this pointer. It is set
// just around the entry calls and is null at other times.
BridgeRun* s_run = nullptr;

// The mode a filter sees: a single extra channel is filtered as gray at the document's depth.
int16_t HostMode(const SimDocument& document, bool channel)
{
    // Both arms of the conditional give a temporary string, and binding it to the reference keeps
    // it alive to the end of the function.
    const std::string& mode = channel ? std::string("gray") : document.mode;
    const int depth = document.depth;
    if (mode == "gray")
        return depth == 32 ? 17 : depth == 16 ? 10 : 1;
    if (mode == "rgb")
        return depth == 32 ? 16 : depth == 16 ? 11 : 3;
    if (mode == "cmyk")
        return depth == 16 ? 13 : 4;
    if (mode == "lab")
        return depth == 16 ? 12 : 9;
    if (mode == "indexed")
        return 2;
    return 0;
}

int BytesPerSample(int depth)
{
    return depth == 32 ? 4 : depth == 16 ? 2 : 1;
}

// The member pointer lets one function serve both the input and the output rectangle. The 32-bit
// fields count only when the filter has set its flag; otherwise the 16-bit ones are widened. False
// means an empty rectangle, by which the filter asks for no rows.
bool Rect32Of(const HostRect16& small, const HostRect32 HostBigDocument::*big, HostRect32& rect)
{
    const HostFilterRecord& record = s_run->record;
    if (record.bigDocumentData && record.bigDocumentData->pluginUsing32BitCoordinates)
        rect = record.bigDocumentData->*big;
    else
        rect = HostRect32{small.top, small.left, small.bottom, small.right};
    return rect.bottom > rect.top && rect.right > rect.left;
}

// Bottom and right are exclusive, so a rectangle that ends exactly at the height and width still
// fits.
bool InsideCanvas(const HostRect32& rect, const SimDocument& document)
{
    return rect.top >= 0 && rect.left >= 0 && rect.bottom <= document.height && rect.right <= document.width;
}

// The samples the filter sees: the layer's colour and transparency, or the channel alone.
uint16_t* TargetSamples(SimDocument& document, int& samples)
{
    // A target without pixels gets a canvas full of zeros here, even for a mere read, so callers
    // can index any canvas pixel. `samples` comes back as the distance between pixels: 1 for a
    // channel, the layer's sample count otherwise.
    if (s_run->channel) {
        SimChannel& channel = document.channels[size_t(s_run->target)];
        if (channel.pixels.empty())
            channel.pixels.assign(size_t(document.width) * document.height, 0);
        samples = 1;
        return channel.pixels.data();
    }
    SimLayer& layer = document.layers[size_t(s_run->target)];
    samples = document.LayerSamples();
    if (layer.pixels.empty())
        layer.pixels.assign(size_t(document.width) * document.height * samples, 0);
    return layer.pixels.data();
}

// Clearing `pending` first makes a repeated call harmless: rows are stored once per request.
void CommitOutput()
{
    if (!s_run->pending)
        return;
    s_run->pending = false;
    SimDocument& document = s_run->host->Document();
    int samples = 0;
    uint16_t* target = TargetSamples(document, samples);
    const HostRect32& rect = s_run->pendingOut;
    const int depth = document.depth, bytes = BytesPerSample(depth);
    const int planes = s_run->pendingHi - s_run->pendingLo + 1;
    // This has to match the row layout AdvanceState gave the filter: packed, with no padding. 100
    // pixels of 3 planes at 16 bits make rows of 600 bytes.
    const size_t width = size_t(rect.right - rect.left), rowBytes = width * planes * bytes;
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        const uint8_t* row = s_run->outRows.data() + size_t(y - rect.top) * rowBytes;
        // With a canvas 10 wide, row 2, left 3, 4 samples and low plane 1, the first sample
        // written is (2 * 10 + 3) * 4 + 1 = 93. Stepping by `samples` leaves the planes outside
        // the requested range untouched.
        LoadHostSamples(target + (size_t(y) * document.width + rect.left) * samples + s_run->pendingLo, samples, row,
                        size_t(planes) * bytes, width, planes, depth);
    }
    if (!s_run->channel)
        document.UpdateBounds(size_t(s_run->target));
    s_run->host->Log("bridge wrote rows " + std::to_string(rect.top) + ".." + std::to_string(rect.bottom));
}

// Serves one request of the filter: it stores the rows lent before, then fills the input and
// output rows the record now asks for. An error return does not undo the rows stored at the start.
HostError AdvanceState()
{
    BridgeRun& run = *s_run;
    HostFilterRecord& record = run.record;
    SimDocument& document = run.host->Document();
    // This comes before the input is read, so that input overlapping the last output shows what
    // the filter has just written.
    CommitOutput();
    // A side whose rectangle is empty keeps these nulls, so the filter cannot go on using rows
    // from an earlier request.
    record.inData = record.outData = nullptr;
    record.inRowBytes = record.outRowBytes = 0;
    const int depth = document.depth, bytes = BytesPerSample(depth);
    HostRect32 rect{};
    // The high plane is inclusive: planes 0 to 2 are three planes, and the highest allowed is
    // record.planes - 1.
    if (Rect32Of(record.inRect, &HostBigDocument::inRect32, rect)) {
        if (!InsideCanvas(rect, document) || record.inLoPlane < 0 || record.inHiPlane >= record.planes ||
            record.inHiPlane < record.inLoPlane)
            return kHostParamError;
        int samples = 0;
        const uint16_t* source = TargetSamples(document, samples);
        const int planes = record.inHiPlane - record.inLoPlane + 1;
        const size_t width = size_t(rect.right - rect.left), rowBytes = width * planes * bytes;
        // Every byte is written below: no zeroing first.
        run.inRows.resize(rowBytes * size_t(rect.bottom - rect.top));
        for (int32_t y = rect.top; y < rect.bottom; ++y) {
            uint8_t* row = run.inRows.data() + size_t(y - rect.top) * rowBytes;
            StoreHostSamples(row, size_t(planes) * bytes,
                             source + (size_t(y) * document.width + rect.left) * samples + record.inLoPlane, samples,
                             width, planes, depth);
        }
        record.inData = run.inRows.data();
        record.inRowBytes = int32_t(rowBytes);
    }
    if (Rect32Of(record.outRect, &HostBigDocument::outRect32, rect)) {
        // The refusal comes after the earlier rows were stored and before new ones are marked
        // pending, so the final commit has nothing left to write.
        if (run.host->Refusal("bridge-output")) {
            run.host->Log("bridge output rows: refused");
            return run.host->Refusal("bridge-output");
        }
        if (!InsideCanvas(rect, document) || record.outLoPlane < 0 || record.outHiPlane >= record.planes ||
            record.outHiPlane < record.outLoPlane)
            return kHostParamError;
        const int planes = record.outHiPlane - record.outLoPlane + 1;
        const size_t width = size_t(rect.right - rect.left), rowBytes = width * planes * bytes;
        // The host hands over what the target holds now, so rows the filter leaves alone stay.
        int samples = 0;
        const uint16_t* source = TargetSamples(document, samples);
        run.outRows.resize(rowBytes * size_t(rect.bottom - rect.top));
        for (int32_t y = rect.top; y < rect.bottom; ++y) {
            uint8_t* row = run.outRows.data() + size_t(y - rect.top) * rowBytes;
            StoreHostSamples(row, size_t(planes) * bytes,
                             source + (size_t(y) * document.width + rect.left) * samples + record.outLoPlane, samples,
                             width, planes, depth);
        }
        record.outData = run.outRows.data();
        record.outRowBytes = int32_t(rowBytes);
        // From here the rows are owed to the document; CommitOutput reads the buffer again after
        // the filter has changed it.
        run.pendingOut = rect;
        run.pendingLo = record.outLoPlane;
        run.pendingHi = record.outHiPlane;
        run.pending = true;
    }
    return kHostNoError;
}

// An unreadable channel is reported by the error result, with `canRead` left as it was. The option
// applies to merged colour ports; the others answer 1.
HostError CanRead(HostChannelPort port, uint8_t* canRead)
{
    if (!s_run || !port || !canRead)
        return kHostParamError;
    const Port& which = *reinterpret_cast<const Port*>(port);
    const int unreadable = s_run->host->Options().unreadableChannel;
    if (which.kind == Port::MergedColour && which.index == unreadable) {
        s_run->host->Log("bridge channel " + std::to_string(which.index) + ": unreadable");
        return kHostParamError;
    }
    *canRead = 1;
    return kHostNoError;
}

void MergeDocument(BridgeRun& run, const SimDocument& document);

// Copies one channel's rectangle into the caller's memory at the depth the caller names, which may
// differ from the document's. `data` stands for the rectangle's top left sample, not the canvas
// origin. Steps are given in bits and have to be whole bytes, and level 0 is the one level served.
HostError ReadPort(HostChannelPort port, int32_t level, const HostRect32* rect, const HostPixelMemoryDesc* dest,
                   HostRect32* wrote)
{
    if (!s_run || !port || !rect || !dest || !dest->data || level != 0)
        return kHostParamError;
    const SimDocument& document = s_run->host->Document();
    if (!InsideCanvas(*rect, document) || dest->columnBits <= 0 || dest->columnBits % 8 || dest->rowBits % 8)
        return kHostParamError;
    const Port& which = *reinterpret_cast<const Port*>(port);
    // An alpha port reads the document directly and so does not pay for a merge. Once made, the
    // merge is kept for the rest of the play, so rows stored later do not show in it.
    if (which.kind != Port::Alpha && s_run->merged.empty())
        MergeDocument(*s_run, document);
    const int depth = dest->depth;
    auto* data = static_cast<uint8_t*>(dest->data);
    // One plane: a whole channel, or one sample of every merged pixel.
    const uint16_t* plane = nullptr;
    size_t step = 1;
    if (which.kind == Port::Alpha) {
        const SimChannel& channel = document.channels[size_t(which.index)];
        plane = channel.pixels.empty() ? nullptr : channel.pixels.data();
    } else {
        // Transparency is the last sample of each merged pixel: with three colours it lies at
        // offset 3 and the step is 4.
        plane = s_run->merged.data() + (which.kind == Port::MergedColour ? which.index : s_run->mergedSamples - 1);
        step = size_t(s_run->mergedSamples);
    }
    const size_t width = size_t(rect->right - rect->left);
    // An extra channel without pixels reads as zeros.
    static const uint16_t kNone = 0;
    for (int32_t y = rect->top; y < rect->bottom; ++y) {
        uint8_t* row = data + size_t(y - rect->top) * (dest->rowBits / 8);
        // A source step of 0 rereads the single zero for every pixel. It also differs from the
        // plane count of 1, which keeps StoreTyped off its packed loop, where the read would run
        // past that zero.
        if (plane)
            StoreHostSamples(row, size_t(dest->columnBits / 8), plane + (size_t(y) * document.width + rect->left) * step,
                             step, width, 1, depth);
        else
            StoreHostSamples(row, size_t(dest->columnBits / 8), &kNone, 0, width, 1, depth);
    }
    if (wrote)
        *wrote = *rect;
    return kHostNoError;
}

const HostChannelPortProcs kPortProcs = {1, 2, ReadPort, CanRead};

// The visible layers composed bottom up, each over what lies below it, pixel by pixel so that any
// part of the canvas can be composed alone.
class LayerComposer {
public:
    // Keeps bare pointers into the layers' pixels, so the document's layers must not be resized or
    // removed while a composer is in use. A hidden layer, or one whose pixels do not cover the
    // canvas, such as a layer with none yet, takes no part.
    explicit LayerComposer(const SimDocument& document)
        : m_colour(document.ColourChannelCount()), m_samples(document.LayerSamples()), m_out(size_t(m_samples))
    {
        const size_t pixels = size_t(document.width) * document.height;
        for (const SimLayer& layer : document.layers) {
            if (layer.visible && layer.pixels.size() == pixels * m_samples)
                m_layers.push_back(layer.pixels.data());
        }
    }

    int Samples() const { return m_samples; }

    // The merged samples of `count` canvas pixels from pixel `first` on.
    void Compose(size_t first, size_t count, uint16_t* merged)
    {
        // `first` counts over the whole canvas, while the output is packed from the start of
        // `merged`, which needs room for `count` times Samples() values.
        for (size_t i = first; i < first + count; ++i, merged += m_samples)
            ComposePixel(i, merged);
    }

private:
    void ComposePixel(size_t i, uint16_t* merged)
    {
        const int colour = m_colour, samples = m_samples;
        // An opaque pixel gives its own values whatever lies below (alpha 1: the sum below is its
        // values times 1 plus 0, exactly), so composing starts at the topmost opaque one.
        size_t first = m_layers.size();
        // Stops with `first` one past the topmost opaque layer, or at 0 when there is none. With
        // three layers and the middle one opaque it goes from 3 to 2, steps back to 1 below, and
        // layers 1 and 2 are composed.
        while (first > 0 && m_layers[first - 1][i * samples + colour] != 65535)
            --first;
        // The test for `first > 0` leaves out a document with no usable layers, whose pixels come
        // out as zeros from the code below.
        if (first == m_layers.size() && first > 0) {
            // The top layer itself is opaque: the pixel is its own.
            std::copy_n(m_layers[first - 1] + i * samples, samples, merged);
            return;
        }
        first = first > 0 ? first - 1 : 0;
        double* out = m_out.data();
        std::fill(m_out.begin(), m_out.end(), 0.0);
        for (size_t l = first; l < m_layers.size(); ++l) {
            const uint16_t* in = m_layers[l] + i * samples;
            const double a = in[colour] / 65535.0;
            const double below = out[colour];
            const double alpha = a + below * (1 - a);
            // Colours are not premultiplied, so the weighted sum is divided by the new alpha, and
            // a fully transparent result is set to 0 to avoid dividing by zero. A value of 60000
            // at half alpha over an opaque 20000 gives about 40000.
            for (int k = 0; k < colour; ++k)
                out[k] = alpha > 0 ? (in[k] * a + out[k] * below * (1 - a)) / alpha : 0;
            out[colour] = alpha;
        }
        // Colours were summed on the 0 to 65535 scale but alpha on 0 to 1, so alpha alone is
        // scaled up here.
        for (int k = 0; k < samples; ++k) {
            const double v = k == colour ? out[k] * 65535.0 : out[k];
            merged[k] = uint16_t(std::lround(std::clamp(v, 0.0, 65535.0)));
        }
    }

    int m_colour, m_samples;
    // Bottom layer first, the order in which the sum runs.
    std::vector<const uint16_t*> m_layers;
    // Scratch for one pixel, kept as a member to spare an allocation per pixel. Because of it, two
    // threads must not share a composer.
    std::vector<double> m_out;
};

void MergeDocument(BridgeRun& run, const SimDocument& document)
{
    LayerComposer composer(document);
    run.mergedSamples = composer.Samples();
    const size_t pixels = size_t(document.width) * document.height;
    // A new run's merge is fresh memory the size of a layer: its pages backed before the first write.
    run.merged.clear();
    // Reserving allocates without writing, so the pages can be backed before the resize zeroes
    // them. The resize stays within that capacity, so the memory does not move after it was
    // prepared.
    run.merged.reserve(pixels * run.mergedSamples);
    PopulateForWriting(run.merged.data(), run.merged.capacity() * sizeof(uint16_t));
    run.merged.resize(pixels * run.mergedSamples);
    composer.Compose(0, pixels, run.merged.data());
}

// Lists the ports as colour, then transparency, then extra channels; the chains at the end count
// on that order. A document with a background offers no transparency port.
void BuildChannels(BridgeRun& run, const SimDocument& document)
{
    const int colour = document.ColourChannelCount();
    const int extra = int(document.channels.size()) > colour ? int(document.channels.size()) - colour : 0;
    const bool transparency = !document.hasBackground;
    run.ports.clear();
    for (int k = 0; k < colour; ++k)
        run.ports.push_back(Port{Port::MergedColour, k});
    if (transparency)
        run.ports.push_back(Port{Port::MergedTransparency, 0});
    // The document's channel list starts with the colour channels, so the extra ones follow them:
    // with 3 colours and 5 channels the indexes are 3 and 4.
    for (int k = 0; k < extra; ++k)
        run.ports.push_back(Port{Port::Alpha, colour + k});
    // Both vectors have their final size from here on. The loop and the chains below store
    // addresses of their elements, which any later growth would leave dangling.
    run.channels.assign(run.ports.size(), HostReadChannelDesc{});
    for (size_t i = 0; i < run.ports.size(); ++i) {
        HostReadChannelDesc& desc = run.channels[i];
        desc.version = 1;
        desc.port = reinterpret_cast<HostChannelPort>(&run.ports[i]);
        desc.bounds = HostRect32{0, 0, document.height, document.width};
        desc.depth = document.depth;
        const Port& port = run.ports[i];
        // A channel's name is lent from the document's own string, so the channel list has to stay
        // unchanged during the play.
        desc.name = port.kind == Port::MergedTransparency ? "Transparency"
                                                          : document.channels.size() > size_t(port.index)
                                                                ? document.channels[size_t(port.index)].name.c_str()
                                                                : "";
    }
    // Each list is chained in order: the colour channels, the transparency, the alpha channels.
    auto chain = [&](size_t first, size_t count) -> HostReadChannelDesc* {
        // Links each entry to the one after it; the last keeps the null it was created with, which
        // ends the list.
        for (size_t i = first; i + 1 < first + count; ++i)
            run.channels[i].next = &run.channels[i + 1];
        return count ? &run.channels[first] : nullptr;
    };
    // For three colours with transparency the lists start at entries 0, 3 and 4; a list with no
    // entries is null.
    run.documentInfo.mergedCompositeChannels = chain(0, size_t(colour));
    run.documentInfo.mergedTransparency = chain(size_t(colour), transparency ? 1 : 0);
    run.documentInfo.alphaChannels = chain(size_t(colour) + (transparency ? 1 : 0), size_t(extra));
}

// A basic suite that has nothing to lend, for a host whose bridge finds its suites missing.
HostError NoSuite(const char* name, int32_t, const void** suite)
{
    // The caller's pointer is cleared as well, so it cannot go on with an old value if it
    // overlooks the error.
    if (suite)
        *suite = nullptr;
    SimHost::Current()->Log(std::string("bridge acquire \"") + (name ? name : "") + "\": missing");
    return kSimSuiteMissing;
}
HostError NoRelease(const char*, int32_t)
{
    // No suite was ever lent, so there is nothing a release could match.
    return kHostParamError;
}
int32_t SameText(const char* a, const char* b)
{
    // A null text equals nothing, not even another null.
    return a && b && std::strcmp(a, b) == 0 ? 1 : 0;
}
const HostBasicSuite kNoSuites = {NoSuite, NoRelease, SameText};

// A host keeps a plug-in loaded once it has run it: the bridge registers its formatters with the
// colour engine, which is shared by the process, so unloading it would leave the engine calling into
// freed code.
HostFilterEntry LoadBridge(SimHost& host)
{
    // One entry per path for the life of the process. A failed load leaves a null entry, so the
    // next play tries that path again.
    static std::map<std::string, void*> s_loaded;
    const std::string path = host.Options().bridgeFolder + "/" + kBridgeBundleName;
    void*& module = s_loaded[path];
    if (!module)
        module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        host.Log("play 'bridge': no bridge in " + host.Options().bridgeFolder);
        host.NoteBridgeMissing();
        return nullptr;
    }
    // Null when the module lacks the export; PlayBridge treats that like a missing module and
    // reports the event as not handled.
    return reinterpret_cast<HostFilterEntry>(dlsym(module, kExportEntryName));
}

}  // namespace

// Scales 0..65535 to 0..255, 0..32768 or 0.0..1.0, and the float comes back as its bit pattern.
// Half the divisor is added so that the division rounds to nearest: 32896 becomes 128 at 8 bits.
uint32_t HostSampleFromModel(uint16_t value, int depth)
{
    if (depth == 8)
        return (uint32_t(value) * 255 + 32767) / 65535;
    // The largest sum is 65535 * 32768 + 32767 = 2147483647, which still fits 32 bits.
    if (depth == 16)
        return (uint32_t(value) * 32768 + 32767) / 65535;
    const float f = float(value) / 65535.0f;
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// The way back from a host sample. Integers above the top of their range count as the top, so 255
// at 8 bits and 32768 at 16 bits both give 65535, and 16384 at 16 bits gives 32768.
uint16_t ModelSampleFromHost(uint32_t value, int depth)
{
    if (depth == 8)
        return uint16_t(std::min<uint32_t>(value, 255) * 257);
    if (depth == 16)
        return uint16_t((std::min<uint32_t>(value, 32768) * 65535 + 16384) / 32768);
    float f;
    std::memcpy(&f, &value, 4);
    // Written as a negation so that NaN, for which every comparison is false, becomes 0 along with
    // zero and the negatives.
    if (!(f > 0))
        return 0;
    return uint16_t(std::lround(std::min(f, 1.0f) * 65535.0f));
}

namespace {

// The conversions above, one type per depth, so that a row decides its depth once.
// x / 65535 for x below 2^31 as shifts and adds, which vectorize where a division does not.
uint32_t DivideBy65535(uint32_t x)
{
    // At 65534 the sum is 65535 and the shift gives 0; at 65535 it is 65536 and gives 1. Both
    // callers stay within the limit, the larger reaching exactly 2^31 - 1.
    return (x + (x >> 16) + 1) >> 16;
}
uint8_t HostEight(uint16_t value)
{
    return uint8_t(DivideBy65535(uint32_t(value) * 255 + 32767));
}
uint16_t HostSixteen(uint16_t value)
{
    return uint16_t(DivideBy65535(uint32_t(value) * 32768 + 32767));
}
float HostFloat(uint16_t value)
{
    return float(value) / 65535.0f;
}
uint16_t ModelFromEight(uint8_t value)
{
    // 255 * 257 is 65535, so the full range is reached without overflow.
    return uint16_t(value * 257);
}
uint16_t ModelFromSixteen(uint16_t value)
{
    return uint16_t((std::min<uint32_t>(value, 32768) * 65535 + 16384) / 32768);
}
uint16_t ModelFromFloat(float f)
{
    if (!(f > 0))
        return 0;
    // lround of a positive float: adding the half in double is exact, so truncating rounds alike.
    return uint16_t(uint32_t(double(std::min(f, 1.0f) * 65535.0f) + 0.5));
}

// `destStep` is in bytes and `sourceStep` in samples, both from one pixel to the next. Samples go
// through memcpy because the destination is a plain byte pointer that need not be aligned for the
// host type.
template <typename Host, typename Convert>
void StoreTyped(uint8_t* dest, size_t destStep, const uint16_t* source, size_t sourceStep, size_t pixels, int planes,
                Convert convert)
{
    // When both sides are packed, pixels and planes form one run, and a single flat loop gives the
    // same result as the nested one below.
    if (destStep == planes * sizeof(Host) && sourceStep == size_t(planes)) {
        const size_t count = pixels * size_t(planes);
        for (size_t i = 0; i < count; ++i) {
            const Host value = convert(source[i]);
            std::memcpy(dest + i * sizeof(Host), &value, sizeof(Host));
        }
        return;
    }
    for (size_t x = 0; x < pixels; ++x, dest += destStep, source += sourceStep) {
        for (int p = 0; p < planes; ++p) {
            const Host value = convert(source[p]);
            std::memcpy(dest + size_t(p) * sizeof(Host), &value, sizeof(Host));
        }
    }
}

// The mirror of StoreTyped with the units swapped: here `destStep` counts samples and `sourceStep`
// bytes.
template <typename Host, typename Convert>
void LoadTyped(uint16_t* dest, size_t destStep, const uint8_t* source, size_t sourceStep, size_t pixels, int planes,
               Convert convert)
{
    if (sourceStep == planes * sizeof(Host) && destStep == size_t(planes)) {
        const size_t count = pixels * size_t(planes);
        for (size_t i = 0; i < count; ++i) {
            Host value;
            std::memcpy(&value, source + i * sizeof(Host), sizeof(Host));
            dest[i] = convert(value);
        }
        return;
    }
    // Writes `planes` samples and then skips to the next pixel, so a load of some planes preserves
    // the samples between them.
    for (size_t x = 0; x < pixels; ++x, dest += destStep, source += sourceStep) {
        for (int p = 0; p < planes; ++p) {
            Host value;
            std::memcpy(&value, source + size_t(p) * sizeof(Host), sizeof(Host));
            dest[p] = convert(value);
        }
    }
}

}  // namespace

// A depth other than 8 or 16 is written as 32-bit floats, so the destination needs four bytes per
// sample then.
void StoreHostSamples(uint8_t* dest, size_t destStep, const uint16_t* source, size_t sourceStep, size_t pixels,
                      int planes, int depth)
{
    if (depth == 8)
        StoreTyped<uint8_t>(dest, destStep, source, sourceStep, pixels, planes, HostEight);
    else if (depth == 16)
        StoreTyped<uint16_t>(dest, destStep, source, sourceStep, pixels, planes, HostSixteen);
    else
        StoreTyped<float>(dest, destStep, source, sourceStep, pixels, planes, HostFloat);
}

void LoadHostSamples(uint16_t* dest, size_t destStep, const uint8_t* source, size_t sourceStep, size_t pixels,
                     int planes, int depth)
{
    if (depth == 8)
        LoadTyped<uint8_t>(dest, destStep, source, sourceStep, pixels, planes, ModelFromEight);
    else if (depth == 16)
        LoadTyped<uint16_t>(dest, destStep, source, sourceStep, pixels, planes, ModelFromSixteen);
    else
        LoadTyped<float>(dest, destStep, source, sourceStep, pixels, planes, ModelFromFloat);
}

// Converts one colour in place. Equal spaces succeed with the components untouched; apart from
// that, CMYK to RGB is the one conversion offered.
HostError SimColourServices(HostColorServicesInfo* info)
{
    if (!info || info->infoSize != int32_t(sizeof *info) || info->selector != kHostColourConvert)
        return kHostParamError;
    if (info->sourceSpace == info->resultSpace)
        return kHostNoError;
    if (info->sourceSpace != kHostSpaceCmyk || info->resultSpace != kHostSpaceRgb)
        return kHostParamError;
    // Components are clamped to 0..255 and each is scaled by the fourth, so higher values are
    // lighter here: 200 with a fourth component of 128 gives 200 * 128 / 255 = 100.
    const int k = std::clamp<int>(info->components[3], 0, 255);
    for (int i = 0; i < 3; ++i)
        info->components[i] = int16_t(std::clamp<int>(info->components[i], 0, 255) * k / 255);
    info->components[3] = 0;
    return kHostNoError;
}

// Runs one whole play and adds what the filter recorded to `reply`. A nonzero result of the filter
// is returned as the error, and then `reply` gets nothing.
HostError PlayBridge(SimHost& host, const HostDescriptorObject* descriptor, HostDescriptorObject& reply)
{
    const HostFilterEntry entry = LoadBridge(host);
    if (!entry)
        return kSimEventNotHandled;
    SimDocument& document = host.Document();
    BridgeRun run;
    run.host = &host;
    // A selected channel takes precedence over the target layer.
    if (document.currentChannel >= 0 && document.currentChannel < int32_t(document.channels.size())) {
        run.channel = true;
        run.target = document.currentChannel;
    } else {
        // Without a background the target counts from 1, so target 3 is layers[2]; with one it is
        // the position itself.
        const int64_t position = document.hasBackground ? document.target : document.target - 1;
        if (position < 0 || position >= int64_t(document.layers.size())) {
            host.Log("play 'bridge': no target layer");
            return kHostCannotFilterLayer;
        }
        run.target = int32_t(position);
    }
    BuildChannels(run, document);

    HostFilterRecord& record = run.record;
    const bool big = !host.Options().smallCoordinates;
    const HostRect32 canvas{0, 0, document.height, document.width};
    record.maxSpace = 64 << 20;
    // The 16-bit fields can hold sides up to 32767; the exact size of a larger canvas is in the
    // 32-bit fields filled below.
    record.imageSize = HostPoint16{int16_t(document.height), int16_t(document.width)};
    record.wholeSize = record.imageSize;
    record.filterRect = HostRect16{0, 0, int16_t(document.height), int16_t(document.width)};
    record.planes = int16_t(run.channel ? 1 : document.LayerSamples());
    record.advanceState = AdvanceState;
    record.imageMode = HostMode(document, run.channel);
    // Fixed point with 16 fraction bits: a resolution of 72 is stored as 4718592.
    record.imageHRes = record.imageVRes = int32_t(std::lround(document.resolution * 65536.0));
    record.depth = document.depth;
    record.handleProcs = host.HandleProcs();
    record.basic = host.Options().bridgeSuitesMissing ? &kNoSuites : host.Basic();
    record.colorServices = SimColourServices;
    run.documentInfo.version = 1;
    run.documentInfo.depth = document.depth;
    run.documentInfo.bounds = canvas;
    run.documentInfo.imageMode = HostMode(document, false);
    record.documentInfo = &run.documentInfo;
    record.channelPortProcs = &kPortProcs;
    record.descriptorParameters = &run.parameters;
    record.errorString = run.errorString;
    // With small coordinates bigDocumentData stays null, which makes Rect32Of fall back to the
    // 16-bit rectangles.
    if (big) {
        run.big.imageSize32 = HostPoint32{document.height, document.width};
        run.big.wholeSize32 = run.big.imageSize32;
        run.big.filterRect32 = canvas;
        record.bigDocumentData = &run.big;
    }
    const HostHandleProcs& procs = *host.HandleProcs();
    HostHandle profile = nullptr;
    if (!document.iccProfile.empty()) {
        profile = procs.New(int32_t(document.iccProfile.size()));
        if (!profile)
            return kHostOutOfMemory;
        // The handle is a pointer to the block's address, so one dereference gives the bytes to
        // fill.
        std::memcpy(*profile, document.iccProfile.data(), document.iccProfile.size());
        record.canUseICCProfiles = 1;
        record.iCCprofileData = profile;
        record.iCCprofileSize = int32_t(document.iccProfile.size());
    }
    run.parameters.version = 1;
    if (descriptor) {
        HostError error = host.Descriptors().AsHandle(const_cast<HostDescriptor>(descriptor), &run.parameters.descriptor);
        if (error) {
            procs.Dispose(profile);
            return error;
        }
    }

    // `run` is a local, so s_run must be cleared before this function returns; there is no return
    // between here and the line that does so.
    s_run = &run;
    HostHandle data = nullptr;
    int16_t result = 0;
    // `data` belongs to the filter, which can allocate it while preparing and find it again at the
    // start call.
    entry(kFilterPrepare, &record, &data, &result);
    host.LastBridgeCall().maxSpace = record.maxSpace;
    if (result == 0)
        entry(kFilterStart, &record, &data, &result);
    // The rows lent last have had no further request to store them. After an error they are
    // dropped, but rows stored by earlier requests stay in the document.
    if (result == 0)
        CommitOutput();
    s_run = nullptr;
    host.LastBridgeCall().result = result;
    // The text is copied out because errorString ends with `run`.
    host.LastBridgeCall().errorText.assign(reinterpret_cast<const char*>(run.errorString + 1), run.errorString[0]);

    HostError error = result;
    // The handle is read back from the parameters, since the filter may have put its own there,
    // even when the play was given no descriptor.
    if (!error && run.parameters.descriptor) {
        HostDescriptor answered = nullptr;
        error = host.Descriptors().HandleToDescriptor(run.parameters.descriptor, &answered);
        if (!error) {
            for (const auto& [key, value] : answered->entries) {
                if (key == HostCode("Prim") && host.Options().dropReadRecord)
                    continue;
                reply.Put(key, value);
            }
            host.Descriptors().Free(answered);
        }
    }
    // Freed whatever the result was, after its contents have been read.
    if (run.parameters.descriptor)
        procs.Dispose(run.parameters.descriptor);
    // The host keeps a filter's persistent block only for the play.
    if (data)
        procs.Dispose(data);
    if (profile)
        procs.Dispose(profile);
    if (result)
        host.Log("play 'bridge': result " + std::to_string(result) +
                 (host.LastBridgeCall().errorText.empty() ? "" : " \"" + host.LastBridgeCall().errorText + "\""));
    return error;
}

// Fills the rows an export asks for and points the record at them. `buffer` belongs to the caller
// and has to stay unchanged while the record is in use. An empty rectangle succeeds with null
// data, and an error leaves the data null as well.
HostError FillExportData(const SimDocument& document, HostExportRecord& record, std::vector<uint8_t>& buffer)
{
    record.data = nullptr;
    record.rowBytes = 0;
    HostRect32 rect{};
    if (record.pluginUsing32BitCoordinates)
        rect = record.theRect32;
    else
        rect = HostRect32{record.theRect.top, record.theRect.left, record.theRect.bottom, record.theRect.right};
    if (rect.bottom <= rect.top || rect.right <= rect.left)
        return kHostNoError;
    const int colour = document.ColourChannelCount();
    // Planes are limited to the colours, so the merged transparency cannot be asked for here.
    if (!InsideCanvas(rect, document) || record.loPlane < 0 || record.hiPlane < record.loPlane ||
        record.hiPlane >= colour)
        return kHostParamError;
    const int bytes = BytesPerSample(document.depth);
    const int planes = record.hiPlane - record.loPlane + 1;
    // Counted in 64 bits so that the size test below cannot wrap: 30000 pixels of 3 planes at 16
    // bits are 180000 bytes a row, and 20000 such rows come to 3600000000.
    const int64_t rowBytes = int64_t(rect.right - rect.left) * planes * bytes;
    if (rowBytes * (rect.bottom - rect.top) > record.maxData)
        return kHostParamError;
    // Only the asked rows are composed: an export asks for the document a band at a time.
    LayerComposer composer(document);
    const int samples = composer.Samples();
    const size_t width = size_t(rect.right - rect.left);
    // One row of complete merged pixels; the conversion below picks the requested planes out of it
    // by starting at `loPlane` and stepping over the rest.
    std::vector<uint16_t> merged(width * samples);
    buffer.resize(size_t(rowBytes) * size_t(rect.bottom - rect.top));
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        composer.Compose(size_t(y) * document.width + rect.left, width, merged.data());
        uint8_t* row = buffer.data() + size_t(y - rect.top) * size_t(rowBytes);
        StoreHostSamples(row, size_t(planes) * bytes, merged.data() + record.loPlane, size_t(samples), width, planes,
                         document.depth);
    }
    // Set after the last resize of the buffer and once every row is filled, so the record gets the
    // final address.
    record.data = buffer.data();
    record.rowBytes = int32_t(rowBytes);
    return kHostNoError;
}

}  // namespace simhost
