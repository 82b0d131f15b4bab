// The simulated host's document with pixels: layer, channel and selection files read (8- and 16-bit
// PNG and TIFF made by ImageMagick) and written back so that ImageMagick finds the same pixels; the
// gets of document, layer, background, channel, path and guide properties (a property the object
// lacks fails); and the events that edit the canvas, a layer, the selection and the guides, each
// logged with its descriptor and each obeying refusals and cancelling.
#include "platform/host_property_suite.h"
#include "platform/simhost/sim_document.h"
#include "platform/simhost/sim_host.h"
#include "platform/simhost/sim_images.h"
#include "platform/simhost/sim_objects.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::RunTool;
using testsupport::ToolResult;

// The host's own suites build what the tests play and get; everything made is freed at the end.
class HostCalls {
public:
    // Holds the host by reference, so the host must outlive this object. The tests open an inner
    // block after making the host for that reason.
    explicit HostCalls(simhost::SimHost& host) : m_host(host) {}
    // Frees in one place what Descriptor, Reference and Get handed out. The tests end this
    // object's scope before they ask the host for its leftovers, because anything still held here
    // would be counted there.
    ~HostCalls()
    {
        for (HostDescriptor d : m_descriptors)
            m_host.Descriptors().Free(d);
        for (HostReference r : m_references)
            m_host.References().Free(r);
    }

    // The descriptor is put on the list at once, so a test that stops at a failed assertion still
    // frees it. Callers must not free it themselves: the destructor would then free it a second
    // time.
    HostDescriptor Descriptor()
    {
        HostDescriptor d = nullptr;
        m_host.Descriptors().Make(&d);
        m_descriptors.push_back(d);
        return d;
    }
    HostReference Reference()
    {
        HostReference r = nullptr;
        m_host.References().Make(&r);
        m_references.push_back(r);
        return r;
    }
    // The event is an array of five characters, four plus the terminator, so a code of another
    // length does not compile. Dialogs are kept silent, and a null descriptor is passed on as it
    // is, for events that take no arguments.
    HostError Play(const char (&event)[5], HostDescriptor descriptor)
    {
        HostDescriptor reply = nullptr;
        const HostError error = m_host.Control().Play(HostCode(event), descriptor, kHostDialogSilent, &reply);
        // The reply is released straight away. A test judges an event by the returned error, the
        // log and the document, not by what the event answered.
        if (reply)
            m_host.Descriptors().Free(reply);
        return error;
    }
    // The object a reference names, kept until the end (null when the get fails).
    HostDescriptor Get(HostReference reference, HostError* error = nullptr)
    {
        // Starts as null so that a get which fails without touching it leaves nothing to be freed.
        HostDescriptor result = nullptr;
        const HostError answer = m_host.Control().Get(&result, reference);
        if (error)
            *error = answer;
        // Anything the host made is recorded for freeing even if it also reported an error. The
        // caller gets null in that case, so a non-null result means that the get succeeded.
        if (result)
            m_descriptors.push_back(result);
        return answer ? nullptr : result;
    }
    // Builds the descriptor of a canvas resize: the new size in pixels and the two sides that stay
    // fixed. For example "Rght" and "Bttm" keep the bottom right corner in place, so growth
    // appears at the left and top.
    HostDescriptor CanvasEvent(double width, double height, const char (&horizontal)[5], const char (&vertical)[5])
    {
        const HostDescriptorSuite& d = m_host.Descriptors();
        HostDescriptor event = Descriptor();
        d.PutUnitFloat(event, HostCode("Wdth"), HostCode("#Pxl"), width);
        d.PutUnitFloat(event, HostCode("Hght"), HostCode("#Pxl"), height);
        d.PutEnumerated(event, HostCode("Hrzn"), HostCode("HrzL"), HostCode(horizontal));
        d.PutEnumerated(event, HostCode("Vrtc"), HostCode("VrtL"), HostCode(vertical));
        return event;
    }
    // Builds the event that replaces the selection by a rectangle. Right and bottom are the first
    // column and row outside it: 12, 3, 16, 7 selects 4 x 4 pixels starting at (12, 3).
    HostDescriptor SelectionEvent(int left, int top, int right, int bottom)
    {
        const HostDescriptorSuite& d = m_host.Descriptors();
        HostDescriptor event = Descriptor();
        HostReference selection = Reference();
        // The selection is addressed as a property of the channel class. The events that drop the
        // selection further down use the same reference and differ in the value they set.
        m_host.References().PutProperty(selection, HostCode("Chnl"), HostCode("fsel"));
        d.PutReference(event, HostCode("null"), selection);
        HostDescriptor rect = Descriptor();
        d.PutUnitFloat(rect, HostCode("Top "), HostCode("#Pxl"), top);
        d.PutUnitFloat(rect, HostCode("Left"), HostCode("#Pxl"), left);
        d.PutUnitFloat(rect, HostCode("Btom"), HostCode("#Pxl"), bottom);
        d.PutUnitFloat(rect, HostCode("Rght"), HostCode("#Pxl"), right);
        d.PutObject(event, HostCode("T   "), HostCode("Rctn"), rect);
        return event;
    }

private:
    simhost::SimHost& m_host;
    std::vector<HostDescriptor> m_descriptors;
    std::vector<HostReference> m_references;
};

// Null means either that there is no descriptor or that the key is absent, so a test for an absent
// key should first assert the descriptor. A value that is dereferenced directly must be one the
// object is bound to have.
const simhost::SimValue* ValueOf(HostDescriptor descriptor, HostKey key)
{
    return descriptor ? descriptor->Find(key) : nullptr;
}

// A layer file ImageMagick makes: a 40 x 30 canvas, opaque only in (10, 5, 12, 8).
void MakePixelFiles(const testsupport::TempDir& dir)
{
    // The assertions return from the function they stand in, which is why this helper returns
    // void. The PNG24 prefix makes ImageMagick write plain RGB without transparency, as suits a
    // background.
    ASSERT_EQ(RunTool({"convert", "-size", "40x30", "gradient:red-blue", "-depth", "8", "PNG24:" + dir.File("bg.png")})
                  .exitCode,
              0);
    // Both corners of ImageMagick's rectangle belong to it: columns 10 to 21 are 12 wide and rows
    // 5 to 12 are 8 high. The tests expect exactly these bounds from the transparency alone, since
    // the document text gives none.
    ASSERT_EQ(RunTool({"convert", "-size", "40x30", "xc:none", "-fill", "rgb(10%,60%,30%)", "-draw",
                       "rectangle 10,5 21,12", "-depth", "16", dir.File("layer.tif")})
                  .exitCode,
              0);
    // The type is forced to gray because a channel's file is refused when it holds colour, which
    // one of the refusal cases checks with bg.png.
    ASSERT_EQ(RunTool({"convert", "-size", "40x30", "gradient:", "-depth", "16", "-type", "Grayscale",
                       dir.File("alpha.png")})
                  .exitCode,
              0);
}

// Pixel files are named relative to the text's own folder, so the text has to be written beside
// them. The second layer's name goes beyond ASCII so that reading and saving names is covered too.
// One guide is in pixels and one in percent because a canvas change treats the two differently.
const char kPixelDocument[] = "name \"Pixels\"\nsize 40 30\ndepth 16\nresolution 150\n"
                              "layer name=\"Background\" pixels=bg.png\n"
                              "layer name=\"Gr\xc3\xbcn \xe2\x98\x85\" pixels=layer.tif\n"
                              "channel name=\"Alpha 1\" alpha=yes pixels=alpha.png\n"
                              "guide 12 pixels horizontal\nguide 50 percent vertical\n"
                              "selection 1,2,3,4\n";

// Compares two image files by ImageMagick's count of differing pixels, whatever their formats;
// zero means the same picture. A tool that fails or prints nothing gives -1, so an expectation of
// zero cannot pass by accident.
int Differing(const std::string& first, const std::string& second)
{
    const ToolResult compared =
        RunTool({"convert", first, second, "-metric", "AE", "-compare", "-format", "%[distortion]", "info:"});
    return compared.exitCode != 0 || compared.out.empty() ? -1 : std::atoi(compared.out.c_str());
}

TEST(SimulatedHostDocument, PixelFilesAreReadAndWrittenBackUnchanged)
{
    testsupport::TempDir dir;
    MakePixelFiles(dir);
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // the document is loaded from the file. The other one-line writes in these tests rely on this
    // as well.
    std::ofstream(dir.File("doc.txt")) << kPixelDocument;
    simhost::SimDocument document;
    std::string error;
    ASSERT_TRUE(simhost::LoadDocument(dir.File("doc.txt"), document, error)) << error;
    // The layer's bounds come from its opaque part; the background is the canvas.
    EXPECT_EQ(document.layers[0].width, 40);
    // The four numbers are compared as one vector so that a failure prints the whole rectangle
    // rather than one side of it.
    EXPECT_EQ(std::vector<int>({document.layers[1].x, document.layers[1].y, document.layers[1].width,
                                document.layers[1].height}),
              std::vector<int>({10, 5, 12, 8}));
    // A selection is held as one value per canvas pixel, row after row, so pixel (x, y) is at y *
    // 40 + x. The size is asserted because the next checks index into it.
    ASSERT_EQ(document.selection.size(), 40u * 30u);
    // Index 81 is pixel (1, 2), the top left corner of the selected rectangle, and must be fully
    // selected. Pixel (0, 0) lies outside it.
    EXPECT_EQ(document.selection[2 * 40 + 1], 255);
    EXPECT_EQ(document.selection[0], 0);

    // A folder of its own keeps the saved files apart from the inputs, so a file the save failed
    // to write cannot be replaced by one made earlier.
    testsupport::TempDir saved;
    ASSERT_TRUE(simhost::SaveDocument(document, saved.path(), error)) << error;
    EXPECT_EQ(Differing(dir.File("bg.png"), saved.File("layer0.png")), 0);
    EXPECT_EQ(Differing(dir.File("layer.tif"), saved.File("layer1.png")), 0);
    // Channel files count from 1 and the three colour channels come first, so the first alpha
    // channel is number 4 here and channels[3] in the model.
    EXPECT_EQ(Differing(dir.File("alpha.png"), saved.File("channel4.png")), 0);
    // The comparison looks at pixel values alone. This asks for the form of the file too: the
    // document's 16 bits and a transparency channel.
    EXPECT_EQ(RunTool({"identify", "-format", "%z %[channels]", saved.File("layer1.png")}).out, "16 srgba");

    simhost::SimDocument back;
    // Loading the saved text checks the model against itself, which catches what a comparison of
    // pictures cannot show, such as names, the selection and the guides.
    ASSERT_TRUE(simhost::LoadDocument(saved.File("document.txt"), back, error)) << error;
    EXPECT_EQ(back.layers[1].name, document.layers[1].name);
    EXPECT_EQ(back.layers[1].pixels, document.layers[1].pixels);
    EXPECT_EQ(back.channels[3].pixels, document.channels[3].pixels);
    EXPECT_EQ(back.selection, document.selection);
    ASSERT_EQ(back.guides.size(), 2u);
    EXPECT_TRUE(back.guides[1].percent);
    EXPECT_FALSE(back.guides[1].horizontal);
    EXPECT_EQ(back.resolution, 150);

    const struct {
        const char* what;
        std::string text;
        const char* error;
    } refused[] = {
        {"a file of another size", "size 41 30\nlayer pixels=bg.png\n", "not the canvas's size"},
        {"an indexed document", "size 40 30\nmode indexed\nlayer pixels=bg.png\n", "rgb, gray, cmyk or lab"},
        {"a missing file", "size 40 30\nlayer pixels=none.png\n", "cannot open"},
        {"not an image", "size 40 30\nlayer pixels=doc.txt\n", "neither a PNG nor a TIFF"},
        {"colour for a channel", "size 40 30\nchannel alpha=yes pixels=bg.png\n", "is not gray"},
        {"a truncated PNG", "size 40 30\nlayer pixels=cut.png\n", "not a readable PNG"},
        {"a PNG claiming a huge size", "size 40 30\nlayer pixels=huge.png\n", "too large"},
        {"bounds beyond any canvas", "size 40 30\nlayer bounds=0,0,2000000000,1\n", "line 2"},
        {"a negative width", "size 40 30\nlayer bounds=0,0,-1,1\n", "line 2"},
    };
    {
        // The damaged files are derived from a PNG that loads properly, so each has one thing
        // wrong with it and the refusal can be put down to that.
        std::ifstream in(dir.File("bg.png"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(dir.File("cut.png"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
        // The header's size raised to 100000 x 100000: refused before any row is read.
        std::string huge = bytes;
        // In a PNG the width starts at byte 16 and the height at byte 20, after the 8-byte
        // signature and the header chunk's length and type, each stored high byte first. The bytes
        // 00 01 86 A0 make 65536 + 34304 + 160 = 100000.
        for (size_t at : {16, 20})
            huge[at] = 0, huge[at + 1] = 1, huge[at + 2] = char(0x86), huge[at + 3] = char(0xA0);
        // The header's checksum over its type and 13 data bytes, so that only the size is wrong.
        uint32_t crc = 0xFFFFFFFFu;
        // Covers bytes 12 to 28, the 4 of the chunk's type and its 13 of data. The chunk's length,
        // just before them, is not part of a PNG checksum.
        for (size_t i = 12; i < 12 + 4 + 13; ++i) {
            crc ^= uint8_t(huge[i]);
            // Takes the bits from the lowest up. Subtracting the low bit from zero gives all ones
            // or all zeros, so the polynomial is applied exactly when the bit shifted out was set.
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
        crc = ~crc;
        // The checksum follows the data at byte 29, high byte first: k = 0 takes the top 8 bits
        // and k = 3 the lowest. Were it stale, a reader could refuse the file for the checksum and
        // the size limit would go untested.
        for (int k = 0; k < 4; ++k)
            huge[29 + k] = char(crc >> (24 - 8 * k));
        std::ofstream(dir.File("huge.png"), std::ios::binary) << huge;
    }
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        // The same file is rewritten for each case, in the folder with the images, so that the
        // names in the text resolve.
        std::ofstream(dir.File("bad.txt")) << c.text;
        EXPECT_FALSE(simhost::LoadDocument(dir.File("bad.txt"), document, error));
        // A piece of the message is enough, so its wording can grow. It still has to be the right
        // refusal, not just some failure.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// Layer files of each shape the model takes, as a layer and as the background (whose transparency is
// full whatever the file says), come back with the pixels ImageMagick reads from them.
TEST(SimulatedHostDocument, LayerFilesOfEachShapeAreHeldAsImageMagickReadsThem)
{
    testsupport::TempDir dir;
    // A ramp across the columns: 0.25 at the left and 0.25 + 0.75 * 39 / 40, about 0.98, at the
    // right. No pixel is quite clear or quite opaque, so lost or rounded transparency shows at
    // every column.
    const std::string alphaRamp = "0.25+0.75*i/w";
    const struct {
        const char* file;
        std::vector<std::string> make;  // ImageMagick's arguments between the size and the file
    } files[] = {
        {"rgba8.tif", {"gradient:red-blue", "-alpha", "set", "-channel", "A", "-fx", alphaRamp, "+channel", "-depth", "8"}},
        {"rgb8.tif", {"gradient:yellow-navy", "-depth", "8"}},
        {"rgba16.png", {"gradient:green-white", "-alpha", "set", "-channel", "A", "-fx", alphaRamp, "+channel", "-depth",
                        "16"}},
        {"graya16.tif", {"gradient:", "-alpha", "set", "-channel", "A", "-fx", alphaRamp, "+channel", "-depth", "16",
                         "-type", "GrayscaleAlpha"}},
        {"gray8.tif", {"gradient:", "-depth", "8", "-type", "Grayscale"}},
    };
    for (const auto& f : files) {
        // The size must come before the input, because ImageMagick's generated gradients take
        // their dimensions from it. The case's own arguments follow and the output file comes
        // last.
        std::vector<std::string> args = {"convert", "-size", "40x30"};
        args.insert(args.end(), f.make.begin(), f.make.end());
        args.push_back(dir.File(f.file));
        ASSERT_EQ(RunTool(args).exitCode, 0) << f.file;
    }
    // The same files appear as a layer and as the background, to show that the role and not the
    // file decides whether transparency is kept. The 8-bit RGB file is loaded into a 16-bit
    // document, so widening is covered too.
    const struct {
        const char* file;
        const char* mode;
        int depth;
        bool background;
        bool transparent;  // partly transparent as held
    } cases[] = {
        {"rgba8.tif", "rgb", 8, false, true},     {"rgba8.tif", "rgb", 8, true, false},
        {"rgb8.tif", "rgb", 16, false, false},    {"rgba16.png", "rgb", 16, true, false},
        {"graya16.tif", "gray", 16, false, true}, {"graya16.tif", "gray", 16, true, false},
        {"gray8.tif", "gray", 8, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.background ? " as the background" : " as a layer"));
        // The background line decides what the single layer is. The rest of the text is the same
        // for both roles.
        std::ofstream(dir.File("doc.txt")) << "size 40 30\nmode " << c.mode << "\ndepth " << c.depth
                                           << "\nbackground " << (c.background ? "yes" : "no")
                                           << "\nlayer pixels=" << c.file << "\n";
        simhost::SimDocument document;
        std::string error;
        ASSERT_TRUE(simhost::LoadDocument(dir.File("doc.txt"), document, error)) << error;
        testsupport::TempDir saved;
        ASSERT_TRUE(simhost::SaveDocument(document, saved.path(), error)) << error;
        std::string expected = dir.File(c.file);
        // A background is held opaque, so the file itself is no longer the right thing to compare
        // with. Its alpha is switched off in a copy, which leaves the colours as they were.
        if (c.background) {
            expected = dir.File("opaque.png");
            ASSERT_EQ(RunTool({"convert", dir.File(c.file), "-alpha", "off", "-depth", "16", expected}).exitCode, 0);
        }
        // Number 0 is kept for the background. In a document without one the lowest layer is saved
        // as number 1.
        const std::string layer = saved.File(c.background ? "layer0.png" : "layer1.png");
        EXPECT_EQ(Differing(expected, layer), 0);
        // Every pixel has its transparency: a partly transparent file keeps it, the background is opaque.
        EXPECT_EQ(RunTool({"identify", "-format", "%[opaque]", layer}).out, c.transparent ? "false" : "true");
    }
}

// The Exif, IPTC and XMP blocks a document text names are what the property suite hands out, and a
// saved document names them again; a block that cannot be read is refused by its file's name.
TEST(SimulatedHostDocument, MetadataBlocksAreReadFromTheirFilesAndWrittenBack)
{
    testsupport::TempDir dir;
    // The lengths are given because the blocks contain zero bytes, at which a plain C string would
    // end. They count the bytes: 4 + 2 + 8 = 14 for the first, 5 + 5 = 10 for the second. A change
    // to either text needs its length changed with it.
    const std::string exif("Exif\0\0MM\0*\0\0\0\x08", 14), iptc("\x1c\x02\x78\x00\x05hello", 10),
        xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    testsupport::WriteFileBytes(dir.File("photo.exif"), exif);
    testsupport::WriteFileBytes(dir.File("photo.iptc"), iptc);
    testsupport::WriteFileBytes(dir.File("photo.xmp"), xmp);
    std::ofstream(dir.File("doc.txt")) << "size 8 6\nexif photo.exif\niptc photo.iptc\nxmp photo.xmp\n";
    simhost::SimDocument document;
    std::string error;
    ASSERT_TRUE(simhost::LoadDocument(dir.File("doc.txt"), document, error)) << error;
    // Turns the stored bytes into a string of the same length, zeros included, so that a failure
    // prints something readable.
    auto text = [](const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };
    EXPECT_EQ(text(document.properties[kHostPropertyExif]), exif);
    EXPECT_EQ(text(document.properties[kHostPropertyIptc]), iptc);
    EXPECT_EQ(text(document.properties[kHostPropertyXmp]), xmp);

    testsupport::TempDir saved;
    ASSERT_TRUE(simhost::SaveDocument(document, saved.path(), error)) << error;
    simhost::SimDocument back;
    ASSERT_TRUE(simhost::LoadDocument(saved.File("document.txt"), back, error)) << error;
    // Compares all the properties at once, so a block that is lost, added or altered by the save
    // would show.
    EXPECT_EQ(back.properties, document.properties);

    // An empty file can be opened, so it tests a different refusal from the missing one: a block
    // without bytes is not accepted either.
    testsupport::WriteFileBytes(dir.File("empty.xmp"), "");
    for (const char* line : {"xmp missing.xmp", "xmp empty.xmp"}) {
        SCOPED_TRACE(line);
        std::ofstream(dir.File("bad.txt")) << "size 8 6\n" << line << '\n';
        simhost::SimDocument refused;
        EXPECT_FALSE(simhost::LoadDocument(dir.File("bad.txt"), refused, error));
        // Dropping the first four characters, "xmp ", leaves the file name that the message must
        // contain.
        EXPECT_NE(error.find(std::string(line).substr(4)), std::string::npos) << error;
    }
}

// The CMYK layers ImageMagick makes (8 bits without alpha, 16 bits with): the model holds the host's
// values, no ink at the maximum; saved, the layers are CMYK TIFFs holding the same ink again.
TEST(SimulatedHostDocument, CmykLayerFilesAreHeldAsTheHostKeepsThemAndSavedAsInk)
{
    testsupport::TempDir dir;
    MakePixelFiles(dir);
    ASSERT_EQ(RunTool({"convert", dir.File("bg.png"), "-colorspace", "CMYK", "-depth", "8", dir.File("bg.tif")}).exitCode,
              0);
    ASSERT_EQ(RunTool({"convert", dir.File("layer.tif"), "-colorspace", "CMYK", "-depth", "16", dir.File("cmyka.tif")})
                  .exitCode,
              0);
    std::ofstream(dir.File("doc.txt")) << "size 40 30\nmode cmyk\ndepth 16\nlayer name=\"Background\" pixels=bg.tif\n"
                                          "layer name=\"Ink\" pixels=cmyka.tif\n"
                                          "channel name=\"Alpha 1\" alpha=yes pixels=alpha.png\n";
    simhost::SimDocument document;
    std::string error;
    ASSERT_TRUE(simhost::LoadDocument(dir.File("doc.txt"), document, error)) << error;
    // Four inks and the transparency. The index arithmetic below depends on this, so the test
    // stops here if it does not hold.
    ASSERT_EQ(document.LayerSamples(), 5);
    EXPECT_EQ(std::vector<int>({document.layers[1].x, document.layers[1].y, document.layers[1].width,
                                document.layers[1].height}),
              std::vector<int>({10, 5, 12, 8}));
    // ImageMagick's ink at a few places against the host's values.
    const struct {
        const char* file;
        size_t layer;
        int x, y;
    } probes[] = {{"bg.tif", 0, 0, 0}, {"bg.tif", 0, 39, 29}, {"bg.tif", 0, 17, 11}, {"cmyka.tif", 1, 12, 6},
                  {"cmyka.tif", 1, 0, 0}};
    // The places include two opposite corners and an inner point of the background, a pixel inside
    // the layer's opaque rectangle and one outside it. Each is cropped to a single pixel, so
    // ImageMagick's text has one line of values.
    for (const auto& probe : probes) {
        SCOPED_TRACE(std::string(probe.file) + " at " + std::to_string(probe.x) + "," + std::to_string(probe.y));
        // "0,0: (c,m,y,k[,a])  #..." after the enumeration's header line.
        const std::string text = RunTool({"convert", dir.File(probe.file), "-crop",
                                          "1x1+" + std::to_string(probe.x) + "+" + std::to_string(probe.y),
                                          "-depth", "16", "txt:-"})
                                     .out;
        // The search begins at the end of the header line, so brackets there would not be taken
        // for the pixel's. If there is no second line, the position stays npos and the assertion
        // reports the text.
        const size_t open = text.find('(', text.find('\n'));
        ASSERT_NE(open, std::string::npos) << text;
        std::istringstream values(text.substr(open + 1));
        std::vector<int> inks;
        // Reads a number, then skips the comma or closing bracket behind it. After the last value
        // the next thing is the # of the hex colour, which is not a number, so the loop ends.
        for (int value = 0; values >> value;) {
            inks.push_back(value);
            values.ignore(1);
        }
        ASSERT_GE(inks.size(), 4u) << text;
        // A file without transparency gives four values; the fifth is filled in as fully opaque.
        // With transparency there are five already and nothing changes.
        inks.resize(5, 65535);
        // A layer's pixels cover the whole canvas and not just its bounds, hence rows of 40. Pixel
        // (17, 11) starts at sample (11 * 40 + 17) * 5 = 2285.
        const uint16_t* held = &document.layers[probe.layer].pixels[(size_t(probe.y) * 40 + probe.x) * 5];
        // The first four samples are ink turned round: 0 in the file must be held as 65535, and
        // 65535 as 0. The fifth is transparency and is not inverted.
        for (int k = 0; k < 5; ++k) {
            // The background is opaque whatever the file says.
            const int expected = k < 4 ? 65535 - inks[size_t(k)] : probe.layer == 0 ? 65535 : inks[4];
            EXPECT_EQ(held[k], expected) << "sample " << k;
        }
    }

    testsupport::TempDir saved;
    ASSERT_TRUE(simhost::SaveDocument(document, saved.path(), error)) << error;
    // The background comes back at the document's depth: widened, the same ink.
    EXPECT_EQ(Differing(dir.File("bg.tif"), saved.File("layer0.tif")), 0);
    EXPECT_EQ(Differing(dir.File("cmyka.tif"), saved.File("layer1.tif")), 0);
    EXPECT_EQ(RunTool({"identify", "-format", "%[colorspace] %z %[channels]", saved.File("layer1.tif")}).out,
              "CMYK 16 cmyka");
    // A CMYK document has four colour channels, so its first alpha channel is number 5, where an
    // RGB document has it at 4.
    EXPECT_EQ(Differing(dir.File("alpha.png"), saved.File("channel5.png")), 0);
    simhost::SimDocument back;
    ASSERT_TRUE(simhost::LoadDocument(saved.File("document.txt"), back, error)) << error;
    EXPECT_EQ(back.layers[0].pixels, document.layers[0].pixels);
    EXPECT_EQ(back.layers[1].pixels, document.layers[1].pixels);

    // A file of the other colour model, or a TIFF of none of the three, is refused by name.
    const struct {
        const char* what;
        std::string text;
        const char* error;
    } refused[] = {
        {"an RGB file in a CMYK document", "size 40 30\nmode cmyk\nlayer pixels=bg.png\n", "bg.png is not CMYK"},
        {"an RGB TIFF in a CMYK document", "size 40 30\nmode cmyk\nlayer pixels=layer.tif\n", "layer.tif is not CMYK"},
        {"a CMYK file in an RGB document", "size 40 30\nlayer pixels=cmyka.tif\n", "cmyka.tif is not RGB"},
        {"a CMYK file in a gray document", "size 40 30\nmode gray\nlayer pixels=bg.tif\n", "bg.tif is not gray"},
        {"a CMYK file for a channel", "size 40 30\nmode cmyk\nchannel alpha=yes pixels=bg.tif\n", "bg.tif is not gray"},
        {"a palette TIFF", "size 40 30\nlayer pixels=palette.tif\n", "palette.tif: only gray, RGB, CMYK and CIELab"},
        {"a Lab TIFF in an RGB document", "size 40 30\nlayer pixels=lab.tif\n", "lab.tif is not RGB"},
    };
    // The table above only names these two files; they have to exist before the loop loads them,
    // or the cases would fail as missing files.
    ASSERT_EQ(RunTool({"convert", dir.File("bg.png"), "-type", "Palette", dir.File("palette.tif")}).exitCode, 0);
    ASSERT_EQ(RunTool({"convert", dir.File("bg.png"), "-colorspace", "Lab", dir.File("lab.tif")}).exitCode, 0);
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        std::ofstream(dir.File("bad.txt")) << c.text;
        EXPECT_FALSE(simhost::LoadDocument(dir.File("bad.txt"), document, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// Lab layers are held as the host keeps them (a and b offset by half their range, ImageMagick's values
// at a few places), 32-bit layers and channels from floating-point TIFFs at 16 bits; both are saved in
// their own kind of file, which ImageMagick reads as the files it made, and read back unchanged.
TEST(SimulatedHostDocument, LabAndFloatLayerFilesAreHeldAsTheHostKeepsThemAndSavedAlike)
{
    testsupport::TempDir dir;
    MakePixelFiles(dir);
    // Each kind gives the conversion that makes its files and the mode and depth of the document
    // that takes them. The loop runs the same checks for each, with the differences switched by
    // the bit depth.
    const struct {
        const char* what;
        std::vector<std::string> make;  // ImageMagick's arguments after the input
        std::string document;
        const char* colorspace;  // as identify names the saved layer's
        int bits;
    } kinds[] = {
        {"Lab at 8 bits", {"-colorspace", "Lab", "-depth", "8"}, "mode lab\ndepth 8\n", "CIELab", 8},
        {"Lab at 16 bits", {"-colorspace", "Lab", "-depth", "16"}, "mode lab\ndepth 16\n", "CIELab", 16},
        {"floats", {"-depth", "32", "-define", "quantum:format=floating-point", "-compress", "zip"}, "mode rgb\ndepth 32\n", "sRGB", 32},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        const bool floats = kind.bits == 32;
        for (const char* file : {"bg.png", "layer.tif"}) {
            std::vector<std::string> argv{"convert", dir.File(file)};
            argv.insert(argv.end(), kind.make.begin(), kind.make.end());
            // The suffix is added to the whole input name, giving kind-bg.png.tif and
            // kind-layer.tif.tif. The sources stay untouched for the next kind, which then
            // overwrites these results with its own.
            argv.push_back(dir.File(std::string("kind-") + file + ".tif"));
            ASSERT_EQ(RunTool(argv).exitCode, 0);
        }
        // The 32-bit document gets its channel from a floating-point TIFF as well, so that
        // channels are read through the same kind of file as the layers.
        const std::string alpha = floats ? "alpha.tif" : "alpha.png";
        if (floats) {
            ASSERT_EQ(RunTool({"convert", dir.File("alpha.png"), "-depth", "32", "-define",
                               "quantum:format=floating-point", "-compress", "zip", dir.File(alpha)})
                          .exitCode,
                      0);
        }
        std::ofstream(dir.File("doc.txt")) << "size 40 30\n" << kind.document
                                           << "layer name=\"Background\" pixels=kind-bg.png.tif\n"
                                              "layer name=\"Top\" pixels=kind-layer.tif.tif\n"
                                              "channel name=\"Alpha 1\" alpha=yes pixels="
                                           << alpha << "\n";
        simhost::SimDocument document;
        std::string error;
        ASSERT_TRUE(simhost::LoadDocument(dir.File("doc.txt"), document, error)) << error;
        // Both models have three colour samples and the transparency, so one layout serves the
        // probes of every kind.
        ASSERT_EQ(document.LayerSamples(), 4);
        EXPECT_EQ(std::vector<int>({document.layers[1].x, document.layers[1].y, document.layers[1].width,
                                    document.layers[1].height}),
                  std::vector<int>({10, 5, 12, 8}));
        // ImageMagick's 16-bit values at a few places against the host's, from the enumeration's hex
        // colour (its numbers in brackets print Lab's b without its offset).
        const struct {
            const char* file;
            size_t layer;
            int x, y;
        } probes[] = {{"kind-bg.png.tif", 0, 0, 0}, {"kind-bg.png.tif", 0, 39, 29}, {"kind-layer.tif.tif", 1, 12, 6},
                      {"kind-layer.tif.tif", 1, 0, 0}};
        for (const auto& probe : probes) {
            SCOPED_TRACE(std::string(probe.file) + " at " + std::to_string(probe.x) + "," + std::to_string(probe.y));
            const std::string text = RunTool({"convert", dir.File(probe.file), "-crop",
                                              "1x1+" + std::to_string(probe.x) + "+" + std::to_string(probe.y),
                                              "-depth", "16", "txt:-"})
                                         .out;
            // The header line of ImageMagick's enumeration begins with a # itself, so the search
            // has to start after the first line break to find the colour's.
            const size_t hash = text.find('#', text.find('\n'));
            ASSERT_NE(hash, std::string::npos) << text;
            std::vector<int> samples;
            // Every four hex digits are one 16-bit sample: 12 digits give three and 16 give four.
            // The space behind the colour ends the loop. The cast is needed because isxdigit is
            // undefined for negative characters.
            for (size_t at = hash + 1; at + 4 <= text.size() && std::isxdigit(uint8_t(text[at])); at += 4)
                samples.push_back(std::stoi(text.substr(at, 4), nullptr, 16));
            ASSERT_GE(samples.size(), 3u) << text;
            // A colour without a fourth group comes from an opaque file, so full opacity is filled
            // in.
            samples.resize(4, 65535);
            const uint16_t* held = &document.layers[probe.layer].pixels[(size_t(probe.y) * 40 + probe.x) * 4];
            for (int k = 0; k < 4; ++k) {
                // As in the CMYK test, the background's transparency is expected to be full
                // without looking at the file.
                const int expected = k == 3 && probe.layer == 0 ? 65535 : samples[size_t(k)];
                // Lab: ImageMagick offsets signed a and b by half a level less than the host.
                const bool chroma = kind.bits != 32 && (k == 1 || k == 2);
                // One level of 8 bits is 65535 / 255 = 257 at 16 bits, so half a level is 128.5
                // and the allowance 129. At 16 bits half a level rounds to at most 1. Lightness,
                // transparency and the RGB samples from floats must match exactly.
                EXPECT_NEAR(held[k], expected, chroma ? (kind.bits == 8 ? 129 : 1) : 0) << "sample " << k;
            }
        }

        testsupport::TempDir saved;
        ASSERT_TRUE(simhost::SaveDocument(document, saved.path(), error)) << error;
        EXPECT_EQ(Differing(dir.File("kind-bg.png.tif"), saved.File("layer0.tif")), 0);
        EXPECT_EQ(Differing(dir.File("kind-layer.tif.tif"), saved.File("layer1.tif")), 0);
        // The 16-bit channel is kept as it is where the document has 16 bits or more.
        const std::string savedAlpha = floats ? "channel4.tif" : "channel4.png";
        // An 8-bit document cannot keep the 16-bit ramp exactly, so neither this comparison nor
        // the one after reloading applies to it.
        if (kind.bits >= 16) {
            EXPECT_EQ(Differing(dir.File(alpha), saved.File(savedAlpha)), 0);
        }
        EXPECT_EQ(RunTool({"identify", "-format", "%[colorspace] %z", saved.File("layer1.tif")}).out,
                  std::string(kind.colorspace) + " " + std::to_string(kind.bits));
        if (floats) {
            // Identify reports 32 bits for the depth but not how they are stored. The TIFF's own
            // tags tell whether the samples really are floats.
            for (const std::string& file : {saved.File("layer1.tif"), saved.File(savedAlpha)})
                EXPECT_NE(RunTool({"tiffinfo", file}).out.find("IEEE floating point"), std::string::npos) << file;
        }
        simhost::SimDocument back;
        ASSERT_TRUE(simhost::LoadDocument(saved.File("document.txt"), back, error)) << error;
        EXPECT_EQ(back.layers[0].pixels, document.layers[0].pixels);
        EXPECT_EQ(back.layers[1].pixels, document.layers[1].pixels);
        if (kind.bits >= 16) {
            EXPECT_EQ(back.channels[3].pixels, document.channels[3].pixels);
        }
    }

    // Files that do not fit: the other model, floats outside 0 to 1, floats for Lab or CMYK. (This
    // ImageMagick fails an uncompressed float TIFF on a tag its libtiff does not know: zip it is.)
    // ImageMagick clips what it writes to 0..1: the brighter float is put into the host's own file.
    {
        simhost::SimImage white;
        white.width = 40, white.height = 30, white.channels = 1;
        // Full white in the host's 16-bit samples is written as the float 1.0, so the bytes
        // searched for below are bound to occur in the file.
        white.samples.assign(40 * 30, 65535);
        std::string error;
        ASSERT_TRUE(simhost::WriteTiffFile(dir.File("bright.tif"), white, 32, error)) << error;
        std::string bytes = testsupport::ReadFileBytes(dir.File("bright.tif"));
        // The lengths are needed because both patterns begin with zero bytes. The bytes are in
        // low-first order: 1.0 is 3F800000 and 3.0 is 40400000.
        const std::string one("\x00\x00\x80\x3f", 4), three("\x00\x00\x40\x40", 4);  // 1.0f, 3.0f
        // The search skips the 8 bytes of the TIFF header. It depends on the host's writer storing
        // the floats uncompressed and low byte first; if that changes, the assertion below fails.
        const size_t at = bytes.find(one, 8);
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, 4, three);
        std::ofstream(dir.File("bright.tif"), std::ios::binary) << bytes;
    }
    ASSERT_EQ(RunTool({"convert", dir.File("bg.png"), "-colorspace", "Lab", dir.File("labfile.tif")}).exitCode, 0);
    const struct {
        const char* what;
        std::string text;
        const char* error;
    } refused[] = {
        {"an RGB file in a Lab document", "size 40 30\nmode lab\nlayer pixels=bg.png\n", "bg.png is not Lab"},
        {"a Lab file in an RGB document", "size 40 30\nlayer pixels=labfile.tif\n", "labfile.tif is not RGB"},
        {"floats above 1", "size 40 30\nmode gray\ndepth 32\nlayer pixels=bright.tif\n",
         "bright.tif: line 0 holds a sample outside 0 to 1"},
        {"a 32-bit Lab document", "size 40 30\nmode lab\ndepth 32\nlayer pixels=bg.png\n",
         "32-bit pixels need an rgb or gray document"},
        {"a 32-bit CMYK document", "size 40 30\nmode cmyk\ndepth 32\nlayer pixels=bg.png\n",
         "32-bit pixels need an rgb or gray document"},
    };
    // Document and message are new for each case, so no text left by an earlier refusal can
    // satisfy the search.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        std::ofstream(dir.File("bad.txt")) << c.text;
        simhost::SimDocument document;
        std::string error;
        EXPECT_FALSE(simhost::LoadDocument(dir.File("bad.txt"), document, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(SimulatedHostDocument, GetsAnswerWhatTheObjectHasAndFailOtherwise)
{
    simhost::SimDocument document;
    std::string error;
    // The document is made without pixel files, since only properties are asked for. The two
    // layers are deliberately unlike: one has a mask and a vector mask, the other text, so each
    // property is present on one and lacking on the other.
    ASSERT_TRUE(simhost::ParseDocumentText("size 100 80\nbackground no\n"
                                           "layer name=\"Photo\" bounds=0,0,100,80 vectormask=yes mask=yes\n"
                                           "layer name=\"Title\" bounds=5,5,20,10 kind=text\n"
                                           "channel name=\"Alpha 1\" alpha=yes\n"
                                           "guide 40 pixels horizontal\ntarget 1\n",
                                           document, error))
        << error;
    simhost::SimHost host(simhost::SimOptions(), document);
    {
        // The block around this ends before the leftovers are checked, so all descriptors and
        // references are back with the host by then.
        HostCalls calls(host);
        // Fills one reference from parts in the order given: the property first, then the object
        // that has it, then what contains that object. Reversing the order would name something
        // else.
        auto reference = [&](std::initializer_list<std::function<void(HostReference)>> parts) {
            HostReference r = calls.Reference();
            for (const auto& part : parts)
                part(r);
            return r;
        };
        const HostReferenceSuite& refs = host.References();
        // The code is worked out when the part is made and captured by value, because the part
        // runs later, when the parameter is gone. The suite is captured by reference and outlives
        // all parts.
        auto property = [&](const char(&key)[5]) {
            return [&refs, code = HostCode(key)](HostReference r) { refs.PutProperty(r, HostCode("Prpr"), code); };
        };
        // Names the object of a class that is currently the target, without saying which one it
        // is.
        auto target = [&](const char(&cls)[5]) {
            return [&refs, code = HostCode(cls)](HostReference r) {
                refs.PutEnumerated(r, code, HostCode("Ordn"), HostCode("Trgt"));
            };
        };
        // Names an object by its place in the document, counted from 1 for layers, channels and
        // guides alike.
        auto index = [&](const char(&cls)[5], uint32_t i) {
            return [&refs, code = HostCode(cls), i](HostReference r) { refs.PutIndex(r, code, i); };
        };

        HostDescriptor documentAnswer = calls.Get(reference({target("Dcmn")}));
        ASSERT_NE(documentAnswer, nullptr);
        EXPECT_EQ(ValueOf(documentAnswer, HostCode("NmbL"))->integer, 2);
        // Three colour channels and the one named in the text.
        EXPECT_EQ(ValueOf(documentAnswer, HostCode("NmbO"))->integer, 4);
        EXPECT_EQ(ValueOf(documentAnswer, HostCode("NmbP"))->integer, 2);  // the vector mask and the text's shape

        // Without a background the host says so instead of failing.
        HostDescriptor background = calls.Get(reference({property("Bckg"), target("BckL"), target("Dcmn")}));
        ASSERT_NE(background, nullptr);
        EXPECT_EQ(ValueOf(background, HostCode("Bckg"))->integer, 0);
        EXPECT_EQ(ValueOf(background, HostCode("Nm  ")), nullptr);

        // Item indexes count from 1 at the bottom; layer 2 is the text layer.
        HostDescriptor item = calls.Get(reference({property("ItmI"), target("Lyr ")}));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(ValueOf(item, HostCode("ItmI"))->integer, 1);
        HostError failed = 0;
        // A layer without text fails the whole get instead of answering with an empty descriptor.
        // The same property on layer 2 succeeds, so it is the layer and not the key that is
        // refused. The mask checks below are the mirror image.
        EXPECT_EQ(calls.Get(reference({property("TxLr"), index("Lyr ", 1)}), &failed), nullptr);
        EXPECT_EQ(failed, simhost::kSimNoSuchObject);
        EXPECT_NE(calls.Get(reference({property("TxLr"), index("Lyr ", 2)})), nullptr);
        EXPECT_NE(calls.Get(reference({property("UsrM"), index("Lyr ", 1)})), nullptr);
        EXPECT_EQ(calls.Get(reference({property("UsrM"), index("Lyr ", 2)})), nullptr);
        HostKey vectorMask = 0, textShape = 0;
        // These two kinds have names instead of four-character codes, so their numbers have to be
        // asked of the host while it runs.
        host.Control().StringIDToTypeID("vectorMask", &vectorMask);
        host.Control().StringIDToTypeID("textShape", &textShape);
        auto path = [&](HostKey kind) {
            return [&refs, kind](HostReference r) { refs.PutEnumerated(r, HostCode("Path"), HostCode("Ordn"), kind); };
        };
        // The target is the lower layer, which has a vector mask but no text. The first path is
        // therefore found and the second is not, although the document holds both.
        EXPECT_NE(calls.Get(reference({path(vectorMask)})), nullptr);
        EXPECT_EQ(calls.Get(reference({path(textShape)})), nullptr);

        // Channel 4 comes after the three colour channels. The alpha key is present for it and
        // absent for channel 1, and that is how a caller can tell the two sorts apart.
        HostDescriptor channel = calls.Get(reference({index("Chnl", 4)}));
        ASSERT_NE(channel, nullptr);
        EXPECT_NE(ValueOf(channel, HostCode("AChn")), nullptr);
        EXPECT_EQ(ValueOf(channel, HostCode("ChnN"))->bytes, "Alpha 1");
        EXPECT_EQ(ValueOf(calls.Get(reference({index("Chnl", 1)})), HostCode("AChn")), nullptr);

        HostDescriptor guide = calls.Get(reference({index("Gd  ", 1)}));
        ASSERT_NE(guide, nullptr);
        EXPECT_EQ(ValueOf(guide, HostCode("Cnt "))->integer, 1);
        EXPECT_EQ(ValueOf(guide, HostCode("Pstn"))->number, 40);
        EXPECT_EQ(ValueOf(guide, HostCode("Ornt"))->second, HostCode("Hrzn"));
        // The document has one guide, so index 2 lies beyond the end, which is a failure and not
        // an empty answer.
        EXPECT_EQ(calls.Get(reference({index("Gd  ", 2)})), nullptr);

        // A refusal for one class leaves the others answering.
        host.MutableOptions().refuse["get:Chnl"] = -7;
        EXPECT_EQ(calls.Get(reference({index("Chnl", 1)}), &failed), nullptr);
        EXPECT_EQ(failed, -7);
        EXPECT_NE(calls.Get(reference({target("Dcmn")})), nullptr);
    }
    EXPECT_TRUE(host.Leftovers().empty());
}

TEST(SimulatedHostDocument, EventsEditTheDocumentAndAreLoggedWithTheirDescriptors)
{
    testsupport::TempDir dir;
    MakePixelFiles(dir);
    std::ofstream(dir.File("doc.txt")) << kPixelDocument;
    simhost::SimDocument document;
    std::string error;
    ASSERT_TRUE(simhost::LoadDocument(dir.File("doc.txt"), document, error)) << error;
    std::vector<std::string> log;
    // The host calls this function for each line it logs. The vector is declared before the host
    // and so is still there for as long as the host may write to it.
    simhost::SimHost host(simhost::SimOptions(), document, [&](const std::string& line) { log.push_back(line); });
    // The host's own document, so the effect of each event can be read here directly, without a
    // get.
    simhost::SimDocument& doc = host.Document();
    {
        HostCalls calls(host);
        const HostDescriptorSuite& d = host.Descriptors();
        // Takes the layer anew on each call, so it shows the bounds after the latest event.
        auto bounds = [&](size_t i) {
            const simhost::SimLayer& l = doc.layers[i];
            return std::vector<int>({l.x, l.y, l.width, l.height});
        };

        // Grown by 10 x 6 anchored right and bottom: everything moves right and down.
        ASSERT_EQ(calls.Play("CnvS", calls.CanvasEvent(50, 36, "Rght", "Bttm")), 0);
        // The line holds the event, its whole descriptor in the order the keys were put, and the
        // outcome. CanvasEvent's order of calls is therefore part of what is checked.
        EXPECT_EQ(log.back(), "play 'CnvS' {'Wdth' UntF '#Pxl' 50, 'Hght' UntF '#Pxl' 36, 'Hrzn' enum 'HrzL' 'Rght', "
                              "'Vrtc' enum 'VrtL' 'Bttm'}: canvas 50 x 36");
        EXPECT_EQ(bounds(0), std::vector<int>({0, 0, 50, 36}));
        // The shift is the growth: 50 - 40 = 10 columns and 36 - 30 = 6 rows. The layer goes from
        // (10, 5) to (20, 11) and keeps its size.
        EXPECT_EQ(bounds(1), std::vector<int>({20, 11, 12, 8}));
        EXPECT_EQ(doc.guides[0].position, 18);  // 12 + 6
        EXPECT_EQ(doc.guides[1].position, 50);  // percent stays
        // The background's new area is white, the old pixels moved.
        EXPECT_EQ(doc.layers[0].pixels[0], 65535);
        // The selected pixel (1, 2) moves with the canvas to (11, 8), and the rows are now 50
        // wide: 8 * 50 + 11 = 411.
        EXPECT_EQ(doc.selection[size_t(2 + 6) * 50 + 1 + 10], 255);

        // Anchored left and top, the same size back: the left and top columns are cut.
        ASSERT_EQ(calls.Play("CnvS", calls.CanvasEvent(40, 30, "Left", "Top ")), 0);
        // With the top left corner fixed nothing is shifted. The layer ends at column 20 + 12 = 32
        // and row 11 + 8 = 19, still inside 40 x 30, so its bounds stay whole.
        EXPECT_EQ(bounds(1), std::vector<int>({20, 11, 12, 8}));
        // Shrinking with the bottom right corner fixed moves everything by 30 - 40 = -10 and 20 -
        // 30 = -10, from (20, 11) to (10, 1).
        ASSERT_EQ(calls.Play("CnvS", calls.CanvasEvent(30, 20, "Rght", "Bttm")), 0);
        EXPECT_EQ(bounds(1), std::vector<int>({10, 1, 12, 8}));

        // The resolution alone; a size in the image-size event is refused.
        HostDescriptor resolution = calls.Descriptor();
        d.PutUnitFloat(resolution, HostCode("Rslt"), HostCode("#Rsl"), 300);
        ASSERT_EQ(calls.Play("ImgS", resolution), 0);
        EXPECT_EQ(doc.resolution, 300);
        // The size is added to the descriptor that has just succeeded, so the added key is what
        // causes the refusal.
        d.PutUnitFloat(resolution, HostCode("Wdth"), HostCode("#Pxl"), 10);
        EXPECT_EQ(calls.Play("ImgS", resolution), kHostParamError);

        // Select a rectangle inside the layer, invert, delete: only the rectangle stays.
        ASSERT_EQ(calls.Play("setd", calls.SelectionEvent(12, 3, 16, 7)), 0);
        // After this everything but the rectangle is selected, so the delete clears the layer
        // around it. The rectangle ends at column 16 and row 7, inside the layer's (10, 1, 12, 8),
        // and so its own 4 x 4 pixels become the bounds.
        ASSERT_EQ(calls.Play("Invs", nullptr), 0);
        ASSERT_EQ(calls.Play("Dlt ", nullptr), 0);
        EXPECT_EQ(bounds(1), std::vector<int>({12, 3, 4, 4}));
        // The same event as for the rectangle, with the value "None" in place of one, is how a
        // selection is dropped.
        HostDescriptor none = calls.Descriptor();
        HostReference selection = calls.Reference();
        host.References().PutProperty(selection, HostCode("Chnl"), HostCode("fsel"));
        d.PutReference(none, HostCode("null"), selection);
        d.PutEnumerated(none, HostCode("T   "), HostCode("Ordn"), HostCode("None"));
        ASSERT_EQ(calls.Play("setd", none), 0);
        // No selection is held as an empty vector and not as a mask of zeros, so code that indexes
        // the mask has to test for this first.
        EXPECT_TRUE(doc.selection.empty());
        // Nothing selected: nothing to invert or delete.
        EXPECT_EQ(calls.Play("Invs", nullptr), simhost::kSimNoSuchObject);
        EXPECT_EQ(calls.Play("Dlt ", nullptr), simhost::kSimNoSuchObject);

        // Scaled to 50 % about its centre and moved 3 pixels left.
        HostDescriptor transform = calls.Descriptor();
        HostReference layer = calls.Reference();
        host.References().PutEnumerated(layer, HostCode("Lyr "), HostCode("Ordn"), HostCode("Trgt"));
        d.PutReference(transform, HostCode("null"), layer);
        HostDescriptor offset = calls.Descriptor();
        d.PutUnitFloat(offset, HostCode("Hrzn"), HostCode("#Pxl"), -3);
        d.PutUnitFloat(offset, HostCode("Vrtc"), HostCode("#Pxl"), 0);
        d.PutObject(transform, HostCode("Ofst"), HostCode("Ofst"), offset);
        d.PutUnitFloat(transform, HostCode("Wdth"), HostCode("#Prc"), 50);
        d.PutUnitFloat(transform, HostCode("Hght"), HostCode("#Prc"), 50);
        ASSERT_EQ(calls.Play("Trnf", transform), 0);
        // The layer (12, 3, 4, 4) has its centre at (14, 5). At half size it is 2 x 2 and starts
        // at (13, 4); the offset of -3 then brings it to (10, 4).
        EXPECT_EQ(bounds(1), std::vector<int>({10, 4, 2, 2}));

        // Guides: all deleted by reference, one made in percent.
        HostDescriptor deleteGuides = calls.Descriptor();
        HostReference all = calls.Reference();
        // The same delete event without a descriptor clears the selected pixels, as above. With a
        // reference it removes the objects named, here all guides at once.
        host.References().PutEnumerated(all, HostCode("Gd  "), HostCode("Ordn"), HostCode("All "));
        d.PutReference(deleteGuides, HostCode("null"), all);
        ASSERT_EQ(calls.Play("Dlt ", deleteGuides), 0);
        EXPECT_TRUE(doc.guides.empty());
        HostDescriptor make = calls.Descriptor();
        HostDescriptor guide = calls.Descriptor();
        d.PutUnitFloat(guide, HostCode("Pstn"), HostCode("#Prc"), 25);
        d.PutEnumerated(guide, HostCode("Ornt"), HostCode("Ornt"), HostCode("Vrtc"));
        // The new guide travels as an object inside the event, and its class tells the event what
        // to make.
        d.PutObject(make, HostCode("Nw  "), HostCode("Gd  "), guide);
        ASSERT_EQ(calls.Play("Mk  ", make), 0);
        ASSERT_EQ(doc.guides.size(), 1u);
        EXPECT_TRUE(doc.guides[0].percent);

        // Refused and cancelled events change nothing.
        host.MutableOptions().refuse["CnvS"] = -5;
        EXPECT_EQ(calls.Play("CnvS", calls.CanvasEvent(90, 90, "Left", "Top ")), -5);
        // One play is to be cancelled. The next one uses this up, so the transform at the end is
        // judged on its own.
        host.MutableOptions().cancelPlays = 1;
        EXPECT_EQ(calls.Play("Mk  ", make), kHostUserCanceled);
        // The width is still that of the last successful canvas change, and there is still the one
        // guide made above.
        EXPECT_EQ(doc.width, 30);
        EXPECT_EQ(doc.guides.size(), 1u);
        EXPECT_EQ(log.back(), "play 'Mk  ': cancelled");
        // The background cannot be transformed.
        doc.target = 0;
        host.MutableOptions().refuse.clear();
        EXPECT_EQ(calls.Play("Trnf", transform), simhost::kSimEventNotHandled);
    }
    EXPECT_TRUE(host.Leftovers().empty());
}

#ifdef MAGNORA_HOST_TOOL
// Collects the complete lines that begin with the prefix, in order. A last line without a line
// break counts too: the end of the text then serves as its end.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        // Searching backwards from position 0 can match only at the start of the line, so the
        // prefix is not looked for further along.
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The program writes the document after the call; its reading of the document shows in the log, and
// its answers follow the host's refusals.
TEST(SimulatedHostDocument, TheProgramSavesTheDocumentAfterTheCall)
{
    testsupport::TempDir dir;
    MakePixelFiles(dir);
    std::ofstream(dir.File("doc.txt")) << kPixelDocument;
    const struct {
        const char* what;
        std::vector<std::string> options;
        const char* result;
    } cases[] = {
        {"the bridge refused", {"--refuse", "bridge=-7"}, "result: -7"},
        {"the channels refused", {"--refuse", "get:Chnl=-3"}, "result: -1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir saved;
        std::vector<std::string> argv{MAGNORA_HOST_TOOL};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        // The output folder does not exist beforehand; the program has to make it. The saved files
        // are looked for inside it below.
        argv.insert(argv.end(), {"--save", saved.File("out"), "automate", dir.File("doc.txt")});
        const ToolResult run = RunTool(argv);
        // The exit code says whether the program did its work, and it is 0 even where the
        // simulated call reports an error. That error is read from the result line.
        ASSERT_EQ(run.exitCode, 0) << run.out;
        // Comparing the whole list also proves that the result is printed exactly once.
        EXPECT_EQ(LinesStartingWith(run.out, "result:"), std::vector<std::string>{c.result});
        EXPECT_TRUE(LinesStartingWith(run.out, "leftover").empty()) << run.out;
        EXPECT_EQ(LinesStartingWith(run.out, "saved"), std::vector<std::string>{"saved " + saved.File("out") + "/document.txt"});
        // A refused call must leave the pixels as they were, so the saved layer and channel still
        // match the files loaded.
        EXPECT_EQ(Differing(dir.File("layer.tif"), saved.File("out/layer1.png")), 0);
        EXPECT_EQ(Differing(dir.File("alpha.png"), saved.File("out/channel4.png")), 0);
    }
    // Reading the document starts the run on the background, and the log shows the select's descriptor.
    const ToolResult run = RunTool({MAGNORA_HOST_TOOL, "--refuse", "bridge=-7", "automate", dir.File("doc.txt")});
    EXPECT_EQ(LinesStartingWith(run.out, "play 'slct'"),
              (std::vector<std::string>{"play 'slct' {'null' obj ('Lyr ' index 1)}",
                                        "play 'slct' {'null' obj ('Lyr ' index 0)}"}));
    // With this command there is no document to save, and the option is answered with exit code 2.
    EXPECT_EQ(RunTool({MAGNORA_HOST_TOOL, "--save", dir.File("x"), "about"}).exitCode, 2);
}
#endif

}  // namespace

// A layer's bounds are the smallest rectangle around every pixel with any opacity, however its
// opaque pixels lie: the edges are searched from outside in, so shapes whose extreme columns sit in
// different rows, single pixels and empty layers all have to come out as a full scan gives them.
TEST(SimulatedHostDocument, LayerBoundsEncloseEveryOpaquePixel)
{
    // The type has a name, unlike the tables in the other tests, because the generated shapes
    // further down are added to the same list.
    struct Case {
        const char* what;
        int width, height;
        std::vector<std::pair<int, int>> opaque;  // x, y
    } cases[] = {
        {"empty", 7, 5, {}},
        {"every pixel", 7, 5, {}},
        {"one pixel in a corner", 7, 5, {{6, 4}}},
        {"one pixel inside", 7, 5, {{3, 2}}},
        {"extremes in different rows", 9, 6, {{4, 1}, {0, 3}, {8, 2}, {5, 5}}},
        {"left edge found late", 9, 6, {{5, 0}, {3, 2}, {1, 4}}},
        {"one column", 1, 6, {{0, 2}, {0, 3}}},
        {"one row", 8, 1, {{2, 0}, {6, 0}}},
    };
    // Shapes from a fixed sequence too, a few points on small canvases.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // A fixed start gives the same shapes on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    // The arithmetic is unsigned, so it wraps around without undefined behaviour. The upper 16
    // bits are used because the low bits of such a generator repeat quickly. They fit in an int,
    // so the result lies between 0 and range - 1.
    auto next = [&](int range) { return int((seed = seed * 1103515245 + 12345) >> 16) % range; };
    for (int n = 0; n < 200; ++n) {
        // Sides run from 1 to 12. Values in braces are evaluated from left to right, so the draws
        // come in a fixed order and the shapes do not depend on the compiler.
        Case c{"sequence", 1 + next(12), 1 + next(12), {}};
        // The count is drawn once, giving 0 to 4 points, so empty layers turn up here too. A point
        // may be drawn twice, which changes nothing.
        for (int k = next(5); k > 0; --k)
            c.opaque.push_back({next(c.width), next(c.height)});
        all.push_back(c);
    }
    for (const Case& c : all) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.width) + " x " + std::to_string(c.height));
        simhost::SimDocument document;
        document.mode = "rgb";
        document.width = c.width, document.height = c.height;
        document.hasBackground = false;
        simhost::SimLayer layer;
        // The number of samples follows from the colour mode, so the mode has to be set before
        // this is asked.
        const int samples = document.LayerSamples();
        // This case is recognised by its name, since its list of points is empty like that of the
        // empty layer. Renaming it in the table would turn it into a second empty case.
        const bool full = std::string(c.what) == "every pixel";
        layer.pixels.assign(size_t(c.width) * c.height * samples, full ? 65535 : 0);
        // The last sample of a pixel is its transparency. It is set to 1 of 65535, the faintest
        // there is, so a search that rounds to 8 bits or uses a threshold would miss the pixel.
        for (const auto& [x, y] : c.opaque)
            layer.pixels[(size_t(y) * c.width + x) * samples + samples - 1] = 1;
        document.layers.push_back(layer);
        // The document holds a copy of the layer, and its bounds are worked out there. The local
        // layer keeps the pixels for the plain scan that follows.
        document.UpdateBounds(0);
        // The starting values are outside the canvas on the far side, so the first pixel found
        // replaces all four. A right edge still at -1 means that none was found.
        int left = c.width, top = c.height, right = -1, bottom = -1;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                if (layer.pixels[(size_t(y) * c.width + x) * samples + samples - 1]) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
            }
        }
        const simhost::SimLayer& got = document.layers[0];
        // Both ends are inclusive, hence the + 1. The points (4,1), (0,3), (8,2), (5,5) give
        // columns 0 to 8 and rows 1 to 5, so (0, 1, 9, 5). A layer without any opacity has all
        // four values at zero.
        const std::vector<int> want =
            right < 0 ? std::vector<int>({0, 0, 0, 0}) : std::vector<int>({left, top, right - left + 1, bottom - top + 1});
        EXPECT_EQ(std::vector<int>({got.x, got.y, got.width, got.height}), want);
    }
}
