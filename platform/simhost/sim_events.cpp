/*
 * Applies editing events to the simulated host's document and turns descriptors into readable
 * text. PlayDocumentEvent picks one handler by event code; the handler reads its arguments from
 * the descriptor, edits host.Document() in place and leaves a short note of what it did or why it
 * refused. Arguments are checked before the document is touched, so a refused event leaves it as
 * it was. Layer, channel and selection buffers are canvas-sized, and the handlers index them by
 * the document's width and height, so these must change together. DescribeDescriptor and
 * DescribeValue call each other to follow nested objects and lists.
 */
#include "platform/simhost/sim_events.h"

#include "platform/simhost/sim_images.h"
#include "platform/simhost/sim_memory.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace simhost {
namespace {

// An empty string from the host counts as "no name known"; the code's own text then appears in
// single quotes, so the two cases can be told apart in the output.
std::string Quote(const SimHost& host, HostKey code)
{
    const std::string text = host.StringForTypeID(code);
    return text.empty() ? "'" + CodeText(code) + "'" : "\"" + text + "\"";
}

std::string NumberText(double value)
{
    char buffer[64];
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, ptr);
}

// Parts are joined in stored order with " of ": a class A by index 2 followed by a class B by
// identifier 5 reads (A index 2 of B id 5), with the class names quoted.
std::string DescribeReference(const SimHost& host, const HostReferenceObject& reference)
{
    std::string text;
    for (const SimReferencePart& part : reference.parts) {
        if (!text.empty())
            text += " of ";
        text += Quote(host, part.desiredClass);
        switch (part.form) {
        case SimReferencePart::Class:
            break;
        case SimReferencePart::Enumerated:
            text += " " + Quote(host, part.first) + " " + Quote(host, part.second);
            break;
        case SimReferencePart::Index:
            text += " index " + std::to_string(part.number);
            break;
        case SimReferencePart::Identifier:
            text += " id " + std::to_string(part.number);
            break;
        case SimReferencePart::Name:
            text += " \"" + part.name + "\"";
            break;
        case SimReferencePart::Property:
            text += " property " + Quote(host, part.first);
            break;
        }
    }
    return "(" + text + ")";
}

// The type code comes first, then the value in a form that suits it. A type not listed here, or an
// object, reference or list whose pointer is null, yields the bare type code instead of failing.
// Lists and objects recurse as deep as they are nested.
std::string DescribeValue(const SimHost& host, const SimValue& value)
{
    const std::string type = CodeText(value.type);
    std::string text = type;
    if (type == "long" || type == "comp")
        text += " " + std::to_string(value.integer);
    else if (type == "doub")
        text += " " + NumberText(value.number);
    else if (type == "UntF")
        text += " " + Quote(host, value.first) + " " + NumberText(value.number);
    else if (type == "bool")
        text += value.integer ? " yes" : " no";
    else if (type == "TEXT")
        text += " \"" + value.bytes + "\"";
    else if (type == "enum")
        text += " " + Quote(host, value.first) + " " + Quote(host, value.second);
    else if ((type == "Objc" || type == "GlbO") && value.object)
        text += " " + Quote(host, value.first) + " " + DescribeDescriptor(host, *value.object);
    else if (type == "obj " && value.reference)
        text = "obj " + DescribeReference(host, *value.reference);
    else if (type == "VlLs" && value.list) {
        text += " [";
        for (size_t i = 0; i < value.list->items.size(); ++i)
            text += (i ? ", " : "") + DescribeValue(host, value.list->items[i]);
        text += "]";
    }
    return text;
}

// A unit float of the expected unit, or false.
bool UnitNumber(const HostDescriptorObject* descriptor, HostKey key, HostKey unit, double& number)
{
    // A null descriptor counts as a missing key, so callers may pass one unchecked. On failure
    // `number` keeps its old value.
    const SimValue* value = descriptor ? descriptor->Find(key) : nullptr;
    // NaN must be refused here: it compares false with everything, so it would slip through range
    // tests such as "width < 1 || width > 300000" and reach the conversions to integer.
    if (!value || value->type != HostCode("UntF") || value->first != unit || !std::isfinite(value->number))
        return false;
    number = value->number;
    return true;
}

// Checks the enumeration's type but not its value; the caller decides which values it accepts.
// `out` is written only on success, and a null descriptor gives false.
bool Enumerated(const HostDescriptorObject* descriptor, HostKey key, HostKey type, HostKey& out)
{
    const SimValue* value = descriptor ? descriptor->Find(key) : nullptr;
    if (!value || value->type != HostCode("enum") || value->first != type)
        return false;
    out = value->second;
    return true;
}

// The key "null" holds what an event acts on. The pointer returned is still owned by the
// descriptor's value, so it must not outlive the descriptor; it is null when there is no
// reference, which RefersTo accepts.
const HostReferenceObject* NullReference(const HostDescriptorObject* descriptor)
{
    const SimValue* value = descriptor ? descriptor->Find(HostCode("null")) : nullptr;
    return value && value->reference ? value->reference.get() : nullptr;
}

// One matching part is enough: other parts of the reference, such as an enclosing object, are
// ignored. A property is identified by `first` alone, so `second` counts only for the other forms.
bool RefersTo(const HostReferenceObject* reference, HostKey cls, SimReferencePart::Form form, HostKey first,
              HostKey second = 0)
{
    if (!reference)
        return false;
    for (const SimReferencePart& part : reference->parts) {
        if (part.desiredClass == cls && part.form == form && part.first == first &&
            (form == SimReferencePart::Property || part.second == second))
            return true;
    }
    return false;
}

// The model position of the target layer, or -1.
int32_t TargetPosition(const SimDocument& document)
{
    // Without a background the host's layer indexes start at 1, so target 2 is position 1; with
    // one, target 2 is position 2. The subtraction is done in 64 bits so that the lowest 32-bit
    // target cannot overflow.
    const int64_t position = document.hasBackground ? document.target : int64_t(document.target) - 1;
    return position >= 0 && position < int64_t(document.layers.size()) ? int32_t(position) : -1;
}

// Moves a canvas-sized buffer onto a new canvas with the old origin at (dx, dy); new area gets `fill`.
// Built row by row at the end of reserved memory, its pages backed beforehand, so that each sample is
// written once.
template <typename T>
std::vector<T> Recanvas(const std::vector<T>& old, int32_t samples, int32_t width, int32_t height, int32_t newWidth,
                        int32_t newHeight, int32_t dx, int32_t dy, const std::vector<T>& fill)
{
    std::vector<T> moved;
    // Exactly the final size, since each row below appends newWidth pixels. The inserts therefore
    // never reallocate, which would copy the samples again and waste the pages just populated.
    moved.reserve(size_t(newWidth) * newHeight * samples);
    PopulateForWriting(moved.data(), moved.capacity() * sizeof(T));
    // `fill` holds one pixel, that is `samples` values, and must not be empty. When they are all
    // equal, a run of pixels can be inserted as one repeated value instead of pixel by pixel.
    const bool uniform = std::all_of(fill.begin(), fill.end(), [&](T v) { return v == fill.front(); });
    const auto fillPixels = [&](int32_t count) {
        if (uniform) {
            moved.insert(moved.end(), size_t(count) * samples, fill.front());
            return;
        }
        for (int32_t x = 0; x < count; ++x)
            moved.insert(moved.end(), fill.begin(), fill.end());
    };
    // The new columns that the old canvas covers, x1 excluded. Growing from 100 to 120 with dx 10
    // gives 10 to 110; shrinking from 100 to 80 with dx -10 gives 0 to 80.
    const int32_t x0 = std::max(0, dx), x1 = std::min(newWidth, width + dx);
    for (int32_t y = 0; y < newHeight; ++y) {
        const int32_t sy = y - dy;
        // Rows with nothing of the old canvas are all fill. The test of x1 against x0 also keeps
        // the counts below from going negative when the two canvases share no column.
        if (sy < 0 || sy >= height || x1 <= x0) {
            fillPixels(newWidth);
            continue;
        }
        fillPixels(x0);
        // x0 - dx is the first old column kept: 0 when the canvas grew by 10 on the left, 10 when
        // 10 columns were cut there.
        const auto from = old.begin() + std::ptrdiff_t((size_t(sy) * width + (x0 - dx)) * samples);
        moved.insert(moved.end(), from, from + std::ptrdiff_t(size_t(x1 - x0) * samples));
        fillPixels(newWidth - x1);
    }
    return moved;
}

// Resizes the canvas around an anchor without scaling anything: pixels, layer boxes, pixel guides
// and the selection all shift by the same (dx, dy).
HostError CanvasSize(SimHost& host, const HostDescriptorObject* descriptor, std::string& note)
{
    SimDocument& document = host.Document();
    double width = 0, height = 0;
    if (!UnitNumber(descriptor, HostCode("Wdth"), HostCode("#Pxl"), width) ||
        !UnitNumber(descriptor, HostCode("Hght"), HostCode("#Pxl"), height))
        return note = "a size in pixels is missing", kHostParamError;
    // The descriptor cannot be null from here on, because UnitNumber fails on a null one.
    const SimValue* relative = descriptor->Find(HostCode("Rltv"));
    // A relative size is an amount to add, and may be negative: -20 on a width of 640 gives 620.
    // The range test has to come after this, on the resulting size.
    if (relative && relative->type == HostCode("bool") && relative->integer)
        width += document.width, height += document.height;
    // A missing anchor means centre. One that is present but not of the expected enumeration type
    // is an error, while an unknown value of the right type falls through to centre below.
    HostKey horizontal = HostCode("Cntr"), vertical = HostCode("Cntr");
    if (descriptor->Find(HostCode("Hrzn")) && !Enumerated(descriptor, HostCode("Hrzn"), HostCode("HrzL"), horizontal))
        return note = "bad horizontal anchor", kHostParamError;
    if (descriptor->Find(HostCode("Vrtc")) && !Enumerated(descriptor, HostCode("Vrtc"), HostCode("VrtL"), vertical))
        return note = "bad vertical anchor", kHostParamError;
    if (width < 1 || height < 1 || width > 300000 || height > 300000)
        return note = "the size is out of range", kHostParamError;
    const int32_t newWidth = int32_t(std::lround(width)), newHeight = int32_t(std::lround(height));
    // Only a document that holds pixels is limited by area, since only then are buffers allocated
    // for the new canvas. The product needs 64 bits: 300000 x 300000 does not fit in 32.
    if (document.HasPixels() && int64_t(newWidth) * newHeight > kSimLargestImage)
        return note = "the canvas would be too large", kHostOutOfMemory;
    const int32_t grownX = newWidth - document.width, grownY = newHeight - document.height;
    // Where the old left edge lands: anchored left it stays, anchored right it takes all the
    // growth, centred it takes half, rounded toward zero. Centred growth from 100 to 151 puts 25
    // columns on the left and 26 on the right.
    const int32_t dx = horizontal == HostCode("Left") ? 0 : horizontal == HostCode("Rght") ? grownX : grownX / 2;
    const int32_t dy = vertical == HostCode("Top ") ? 0 : vertical == HostCode("Bttm") ? grownY : grownY / 2;
    const int32_t samples = document.LayerSamples();
    // The same size leaves every pixel where it is: nothing to copy.
    const bool moves = grownX != 0 || grownY != 0;
    for (size_t i = 0; i < document.layers.size(); ++i) {
        SimLayer& layer = document.layers[i];
        const bool background = document.hasBackground && i == 0;
        if (!layer.pixels.empty() && moves) {
            // The background's new area takes the background colour, white; a layer's stays transparent.
            const std::vector<uint16_t> fill(size_t(samples), background ? 65535 : 0);
            layer.pixels =
                Recanvas(layer.pixels, samples, document.width, document.height, newWidth, newHeight, dx, dy, fill);
        }
        // Boxes shift even for layers without pixels, whose box is all that describes their place.
        layer.x += dx, layer.y += dy;
    }
    for (SimChannel& channel : document.channels) {
        if (!channel.pixels.empty() && moves)
            channel.pixels = Recanvas(channel.pixels, 1, document.width, document.height, newWidth, newHeight, dx, dy,
                                      std::vector<uint16_t>{0});
    }
    if (!document.selection.empty() && moves)
        document.selection = Recanvas(document.selection, 1, document.width, document.height, newWidth, newHeight, dx,
                                      dy, std::vector<uint8_t>{0});
    // A horizontal guide's position is a height, so it follows dy, and a vertical one follows dx.
    // Percent guides are relative to the canvas and keep their number.
    for (SimGuide& guide : document.guides) {
        if (!guide.percent)
            guide.position += guide.horizontal ? dy : dx;
    }
    // The size changes only now: the Recanvas calls above need the old one to read their buffers,
    // and UpdateBounds below needs the new one.
    document.width = newWidth, document.height = newHeight;
    for (size_t i = 0; i < document.layers.size(); ++i)
        document.UpdateBounds(i);
    note = "canvas " + std::to_string(newWidth) + " x " + std::to_string(newHeight);
    return kHostNoError;
}

// Scales the target layer about its centre and then moves it. Both scales are required; the offset
// may be left out and is then zero.
HostError Transform(SimHost& host, const HostDescriptorObject* descriptor, std::string& note)
{
    SimDocument& document = host.Document();
    if (!RefersTo(NullReference(descriptor), HostCode("Lyr "), SimReferencePart::Enumerated, HostCode("Ordn"),
                  HostCode("Trgt")))
        return note = "only the target layer is transformed", kHostParamError;
    const int32_t position = TargetPosition(document);
    if (position < 0)
        return note = "no target layer", kSimNoSuchObject;
    if (document.hasBackground && position == 0)
        return note = "the background cannot be transformed", kSimEventNotHandled;
    double scaleX = 100, scaleY = 100, offsetX = 0, offsetY = 0;
    if (!UnitNumber(descriptor, HostCode("Wdth"), HostCode("#Prc"), scaleX) ||
        !UnitNumber(descriptor, HostCode("Hght"), HostCode("#Prc"), scaleY) || scaleX <= 0 || scaleY <= 0 ||
        scaleX > 100000 || scaleY > 100000)
        return note = "a scale in percent is missing", kHostParamError;
    const SimValue* offset = descriptor->Find(HostCode("Ofst"));
    if (offset) {
        if (!offset->object || !UnitNumber(offset->object.get(), HostCode("Hrzn"), HostCode("#Pxl"), offsetX) ||
            !UnitNumber(offset->object.get(), HostCode("Vrtc"), HostCode("#Pxl"), offsetY))
            return note = "a bad offset", kHostParamError;
    }
    SimLayer& layer = document.layers[size_t(position)];
    const int32_t oldX = layer.x, oldY = layer.y, oldWidth = layer.width, oldHeight = layer.height;
    // A layer with no extent has nothing to scale, so the event succeeds and changes nothing.
    if (oldWidth <= 0 || oldHeight <= 0) {
        note = "empty layer";
        return kHostNoError;
    }
    // Scaled about the layer's centre, then moved by the offset.
    if (oldWidth * scaleX / 100 > 1e9 || oldHeight * scaleY / 100 > 1e9 || std::fabs(offsetX) > 1e9 ||
        std::fabs(offsetY) > 1e9)
        return note = "the layer would be too large", kHostParamError;
    // At least one pixel remains however small the scale. The 1e9 limits above keep the rounded
    // values within 32 bits.
    const int32_t newWidth = std::max<int32_t>(1, int32_t(std::lround(oldWidth * scaleX / 100)));
    const int32_t newHeight = std::max<int32_t>(1, int32_t(std::lround(oldHeight * scaleY / 100)));
    // Lines up the two centres, using whole halves: x 10 and width 100 at 50 percent gives 10 + 50
    // - 25 = 35, so the centre stays at 60.
    const int32_t newX = oldX + oldWidth / 2 + int32_t(std::lround(offsetX)) - newWidth / 2;
    const int32_t newY = oldY + oldHeight / 2 + int32_t(std::lround(offsetY)) - newHeight / 2;
    if (!layer.pixels.empty()) {
        const int32_t samples = document.LayerSamples();
        // The old and new boxes may overlap in the same buffer, so sampling reads from a copy. The
        // buffer is cleared first to leave transparent whatever the new box does not cover; parts
        // of the new box off the canvas are dropped.
        const std::vector<uint16_t> old = layer.pixels;
        std::fill(layer.pixels.begin(), layer.pixels.end(), uint16_t(0));
        // Nearest neighbour: each new pixel takes the old pixel under its centre.
        for (int32_t y = std::max(0, newY); y < std::min(document.height, newY + newHeight); ++y) {
            // Twice the row plus one over twice the new height is the pixel's centre as a
            // fraction, all in integers. From 4 rows to 2, the new rows take old rows 1 and 3;
            // from 2 to 4, they take 0, 0, 1, 1. The result always stays inside the old box, and
            // 64 bits hold the products.
            const int32_t sy = oldY + int32_t((int64_t(y - newY) * 2 + 1) * oldHeight / (int64_t(newHeight) * 2));
            // Should the old box reach beyond the canvas, there are no samples to read there, and
            // the new pixels stay transparent.
            if (sy < 0 || sy >= document.height)
                continue;
            for (int32_t x = std::max(0, newX); x < std::min(document.width, newX + newWidth); ++x) {
                const int32_t sx = oldX + int32_t((int64_t(x - newX) * 2 + 1) * oldWidth / (int64_t(newWidth) * 2));
                if (sx < 0 || sx >= document.width)
                    continue;
                std::copy_n(old.begin() + std::ptrdiff_t((size_t(sy) * document.width + sx) * samples), samples,
                            layer.pixels.begin() + std::ptrdiff_t((size_t(y) * document.width + x) * samples));
            }
        }
        // Bounds are measured again from the pixels, so they can be smaller than the computed box
        // that the note reports.
        document.UpdateBounds(size_t(position));
    } else {
        // Without pixels nothing is clipped: the box may lie partly or wholly off the canvas.
        layer.x = newX, layer.y = newY, layer.width = newWidth, layer.height = newHeight;
    }
    note = "layer " + std::to_string(newX) + "," + std::to_string(newY) + "," + std::to_string(newWidth) + "," +
           std::to_string(newHeight);
    return kHostNoError;
}

// Only the stored resolution changes, with no resampling; a descriptor that also names a width or
// height is refused outright.
HostError ImageSize(SimHost& host, const HostDescriptorObject* descriptor, std::string& note)
{
    double resolution = 0;
    if (!descriptor || descriptor->Find(HostCode("Wdth")) || descriptor->Find(HostCode("Hght")))
        return note = "only the resolution changes here", kHostParamError;
    if (!UnitNumber(descriptor, HostCode("Rslt"), HostCode("#Rsl"), resolution) || resolution <= 0 ||
        resolution > 1e6)
        return note = "a resolution is missing", kHostParamError;
    host.Document().resolution = resolution;
    note = "resolution " + NumberText(resolution);
    return kHostNoError;
}

// True when the canvas has at most kSimLargestImage pixels, so that a mask of one byte per pixel
// may be allocated for it.
bool SelectionNeedsCanvas(const SimDocument& document)
{
    return int64_t(document.width) * document.height <= kSimLargestImage;
}

// Replaces the selection with nothing or with a rectangle in pixels; it never adds to the earlier
// one.
HostError SetSelection(SimHost& host, const HostDescriptorObject* descriptor, std::string& note)
{
    SimDocument& document = host.Document();
    if (!RefersTo(NullReference(descriptor), HostCode("Chnl"), SimReferencePart::Property, HostCode("fsel")))
        return note = "only the selection is set", kSimEventNotHandled;
    const SimValue* to = descriptor->Find(HostCode("T   "));
    if (!to)
        return note = "nothing to set it to", kHostParamError;
    // An empty vector, not a mask of zeros, is what stands for no selection.
    if (to->type == HostCode("enum") && to->first == HostCode("Ordn") && to->second == HostCode("None")) {
        document.selection.clear();
        note = "selection none";
        return kHostNoError;
    }
    double top = 0, left = 0, bottom = 0, right = 0;
    // May be null when the value is not an object; UnitNumber accepts that, so the checks below
    // need no separate test.
    const HostDescriptorObject* rect = to->object.get();
    if (to->type != HostCode("Objc") || to->first != HostCode("Rctn") ||
        !UnitNumber(rect, HostCode("Top "), HostCode("#Pxl"), top) ||
        !UnitNumber(rect, HostCode("Left"), HostCode("#Pxl"), left) ||
        !UnitNumber(rect, HostCode("Btom"), HostCode("#Pxl"), bottom) ||
        !UnitNumber(rect, HostCode("Rght"), HostCode("#Pxl"), right))
        return note = "not a rectangle in pixels", kHostParamError;
    if (!SelectionNeedsCanvas(document))
        return note = "the canvas is too large for a selection", kHostOutOfMemory;
    // A rectangle that covers no pixel leaves this mask all zero but not empty, so InvertSelection
    // and Delete still accept it.
    document.selection.assign(size_t(document.width) * document.height, 0);
    // Clamped as doubles before the cast, since a huge value would not fit in an integer.
    // Fractions are cut off: on a canvas 640 wide, left -5.5 becomes 0, left 10.7 becomes 10 and
    // right 700 becomes 640.
    const int32_t x0 = int32_t(std::max(0.0, std::min(left, double(document.width))));
    const int32_t x1 = int32_t(std::max(0.0, std::min(right, double(document.width))));
    const int32_t y0 = int32_t(std::max(0.0, std::min(top, double(document.height))));
    const int32_t y1 = int32_t(std::max(0.0, std::min(bottom, double(document.height))));
    for (int32_t y = y0; y < y1; ++y)
        std::fill_n(document.selection.begin() + std::ptrdiff_t(size_t(y) * document.width + x0), std::max(0, x1 - x0),
                    uint8_t(255));
    note = "selection " + std::to_string(x0) + "," + std::to_string(y0) + "," + std::to_string(x1 - x0) + "," +
           std::to_string(y1 - y0);
    return kHostNoError;
}

// Any nonzero value counts as selected and becomes 0. Inverting a full selection gives a mask of
// zeros that still exists, so a second inversion selects everything again.
HostError InvertSelection(SimHost& host, std::string& note)
{
    SimDocument& document = host.Document();
    if (document.selection.empty())
        return note = "nothing is selected", kSimNoSuchObject;
    for (uint8_t& value : document.selection)
        value = value ? 0 : 255;
    note = "selection inverted";
    return kHostNoError;
}

// Does two jobs, told apart by the key "null": with it, only deleting all guides is accepted;
// without it, the selected pixels are cleared in the current channel or, if there is none, in the
// target layer.
HostError Delete(SimHost& host, const HostDescriptorObject* descriptor, std::string& note)
{
    SimDocument& document = host.Document();
    if (descriptor && descriptor->Find(HostCode("null"))) {
        if (!RefersTo(NullReference(descriptor), HostCode("Gd  "), SimReferencePart::Enumerated, HostCode("Ordn"),
                      HostCode("All ")))
            return note = "only all guides are deleted", kSimEventNotHandled;
        // The count has to be taken before the guides are cleared.
        note = "guides deleted: " + std::to_string(document.guides.size());
        document.guides.clear();
        return kHostNoError;
    }
    if (document.selection.empty())
        return note = "nothing is selected", kSimNoSuchObject;
    const std::vector<uint8_t>& mask = document.selection;
    // A current channel takes precedence over the target layer, and its number must be a valid
    // position in `channels`. A channel without pixels passes through the loop unchanged and still
    // reports success.
    if (document.currentChannel >= 0) {
        SimChannel& channel = document.channels[size_t(document.currentChannel)];
        for (size_t i = 0; i < channel.pixels.size(); ++i) {
            if (mask[i])
                channel.pixels[i] = 0;
        }
        note = "cleared in channel \"" + channel.name + "\"";
        return kHostNoError;
    }
    const int32_t position = TargetPosition(document);
    if (position < 0)
        return note = "no target layer", kSimNoSuchObject;
    SimLayer& layer = document.layers[size_t(position)];
    const bool background = document.hasBackground && position == 0;
    const int32_t samples = document.LayerSamples();
    if (!layer.pixels.empty()) {
        // The background takes the background colour; a layer becomes transparent.
        for (size_t i = 0; i < mask.size(); ++i) {
            // `i` counts pixels, so a pixel's samples start at i * samples. The fill includes
            // transparency: 65535 keeps the background opaque, 0 makes a layer's pixel
            // transparent.
            if (mask[i])
                std::fill_n(layer.pixels.begin() + std::ptrdiff_t(i * samples), samples, uint16_t(background ? 65535 : 0));
        }
        document.UpdateBounds(size_t(position));
    } else if (!background && layer.width > 0 && layer.height > 0) {
        // A layer without pixels keeps the box of what the selection left of it: its part on the canvas
        // is looked at pixel by pixel, its part beyond the canvas always stays.
        const int64_t layerRight = int64_t(layer.x) + layer.width, layerBottom = int64_t(layer.y) + layer.height;
        // Starting from the opposite extremes, the first kept area sets all four edges, and right
        // stays below left if nothing is kept.
        int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
        auto keep = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {  // inclusive corners
            if (x1 < x0 || y1 < y0)
                return;
            left = std::min(left, x0), top = std::min(top, y0), right = std::max(right, x1), bottom = std::max(bottom, y1);
        };
        // The four calls cover what lies left of, right of, above and below the canvas. A side
        // that does not stick out gives an empty range that `keep` ignores: a layer from 5 to 55
        // gives 5 to -1 on the left. Overlapping corners do no harm, as only the extremes matter.
        keep(layer.x, layer.y, std::min<int64_t>(layerRight, 0) - 1, layerBottom - 1);
        keep(std::max<int64_t>(layer.x, document.width), layer.y, layerRight - 1, layerBottom - 1);
        keep(layer.x, layer.y, layerRight - 1, std::min<int64_t>(layerBottom, 0) - 1);
        keep(layer.x, std::max<int64_t>(layer.y, document.height), layerRight - 1, layerBottom - 1);
        // The part on the canvas, with x1 and y1 excluded; if the layer lies wholly outside, the
        // loops do not run.
        const int32_t x0 = std::max(layer.x, 0), y0 = std::max(layer.y, 0);
        const int32_t x1 = int32_t(std::min<int64_t>(layerRight, document.width));
        const int32_t y1 = int32_t(std::min<int64_t>(layerBottom, document.height));
        for (int32_t y = y0; y < y1; ++y) {
            for (int32_t x = x0; x < x1; ++x) {
                // Only unselected pixels remain. If a layer covers columns 0 to 99 and the
                // selection takes 0 to 29 over its full height, left becomes 30 and the width 70;
                // a hole in the middle leaves the box unchanged.
                if (!mask[size_t(y) * document.width + x])
                    keep(x, y, x, y);
            }
        }
        // With nothing left the box becomes all zero, which Transform treats as an empty layer.
        // Otherwise the corners are inclusive, hence the + 1: 10 to 19 is 10 wide.
        if (right < left)
            layer.x = layer.y = layer.width = layer.height = 0;
        else
            layer.x = int32_t(left), layer.y = int32_t(top), layer.width = int32_t(right - left + 1),
            layer.height = int32_t(bottom - top + 1);
    }
    note = "cleared in layer \"" + layer.name + "\"";
    return kHostNoError;
}

HostError MakeGuide(SimHost& host, const HostDescriptorObject* descriptor, std::string& note)
{
    const SimValue* made = descriptor ? descriptor->Find(HostCode("Nw  ")) : nullptr;
    if (!made || made->type != HostCode("Objc") || made->first != HostCode("Gd  ") || !made->object)
        return note = "only guides are made", kSimEventNotHandled;
    const SimValue* position = made->object->Find(HostCode("Pstn"));
    HostKey orientation = 0;
    // Either unit is allowed, so the position is checked here instead of with UnitNumber, which
    // takes a single expected unit.
    if (!position || position->type != HostCode("UntF") ||
        (position->first != HostCode("#Pxl") && position->first != HostCode("#Prc")) ||
        !std::isfinite(position->number) ||
        !Enumerated(made->object.get(), HostCode("Ornt"), HostCode("Ornt"), orientation) ||
        (orientation != HostCode("Hrzn") && orientation != HostCode("Vrtc")))
        return note = "a bad guide", kHostParamError;
    SimGuide guide;
    guide.position = position->number;
    guide.percent = position->first == HostCode("#Prc");
    guide.horizontal = orientation == HostCode("Hrzn");
    // The position is not held to the canvas, and a guide equal to an existing one is added again.
    host.Document().guides.push_back(guide);
    note = "guide " + NumberText(guide.position) + (guide.percent ? " percent" : " pixels");
    return kHostNoError;
}

}  // namespace

// Must list the same codes as the switch in PlayDocumentEvent; a code added to only one of them
// would make the two disagree about what is handled.
bool IsDocumentEvent(HostKey event)
{
    return event == HostCode("CnvS") || event == HostCode("Trnf") || event == HostCode("ImgS") ||
           event == HostCode("setd") || event == HostCode("Invs") || event == HostCode("Dlt ") ||
           event == HostCode("Mk  ");
}

HostError PlayDocumentEvent(SimHost& host, HostKey event, const HostDescriptorObject* descriptor, std::string& note)
{
    switch (event) {
    case HostCode("CnvS"):
        return CanvasSize(host, descriptor, note);
    case HostCode("Trnf"):
        return Transform(host, descriptor, note);
    case HostCode("ImgS"):
        return ImageSize(host, descriptor, note);
    case HostCode("setd"):
        return SetSelection(host, descriptor, note);
    case HostCode("Invs"):
        return InvertSelection(host, note);
    case HostCode("Dlt "):
        return Delete(host, descriptor, note);
    case HostCode("Mk  "):
        return MakeGuide(host, descriptor, note);
    // An unknown event leaves the note untouched. Handlers return the same error for a known event
    // aimed at something they do not support, but then with a note.
    default:
        return kSimEventNotHandled;
    }
}

// Entries keep their stored order, each as key, type code and value, for instance {"width" UntF
// "pixelsUnit" 640} where the host knows those names. A descriptor without entries gives {}.
std::string DescribeDescriptor(const SimHost& host, const HostDescriptorObject& descriptor)
{
    std::string text = "{";
    for (size_t i = 0; i < descriptor.entries.size(); ++i) {
        const auto& [key, value] = descriptor.entries[i];
        text += (i ? ", " : "") + Quote(host, key) + " " + DescribeValue(host, value);
    }
    return text + "}";
}

}  // namespace simhost
