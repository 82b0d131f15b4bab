// The descriptor helpers against the simulated host: every type read as the host stored it, the
// errors for missing pointers and unknown types, absent keys, text capacities around the length,
// selects whose reply carries a message, names through the host's Unicode strings with their
// fallbacks, and nothing left with the host afterwards, also when an exception ends the reading.
#include "host/action_descriptors.h"
#include "platform/host_suites.h"
#include "platform/mem_handle.h"
#include "platform/simhost/sim_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr HostError kParm = kHostParamError;

// Holds one host descriptor with an entry per value type, each under a key of its own, so a test
// picks a type by its key. The tests need not track the fixture's descriptor: TearDown frees it
// and then requires that the host has nothing left, which catches whatever a test or a helper
// failed to free.
class DescriptorHelpers : public ::testing::Test {
protected:
    void SetUp() override { Start(simhost::SimOptions()); }
    // The order matters: the fixture's descriptor and the acquired suites are given back first,
    // since Leftovers counts what is still held, and the global suite pointer is cleared while the
    // host it points into is still alive.
    void TearDown() override
    {
        Free();
        ReleaseHostSuites();
        EXPECT_TRUE(m_host->Leftovers().empty());
        SetHostBasicSuite(nullptr);
    }

    // Puts a fresh host with the given options in place of the current one and fills a new
    // descriptor. A test may call it midway; anything the test itself made on the old host must be
    // freed before that.
    void Start(const simhost::SimOptions& options)
    {
        // The descriptor and the suites belong to the old host, so they go back to it before it is
        // destroyed. On the first call there is no host and nothing to give back.
        if (m_host) {
            Free();
            ReleaseHostSuites();
        }
        std::string error;
        simhost::SimDocument document;
        // Back becomes the background at index 0 and Top the layer at index 1, which is hidden and
        // is also the target.
        simhost::ParseDocumentText("size 64 48\nlayer name=\"Back\" bounds=0,0,64,48\n"
                                   "layer name=\"Top\" bounds=4,4,10,10 visible=no\n"
                                   "channel name=\"Mask\" alpha=yes\ntarget 1\n",
                                   document, error);
        // Without this reset the assignment below would construct the new host while the old one
        // is still alive.
        m_host.reset();
        m_host = std::make_unique<simhost::SimHost>(options, document);
        // The helpers take no host argument and find it through these globals, so both are set
        // before any helper runs.
        SetHostBasicSuite(m_host->Basic());
        SetPluginRef(m_host->PluginRef());
        const HostDescriptorSuite& d = m_host->Descriptors();
        d.Make(&m_descriptor);
        d.PutInteger(m_descriptor, HostCode("long"), -7);
        // The value needs more than 32 bits: cut to 32 it would read as 0, so a narrowed read
        // cannot pass.
        d.PutInteger64(m_descriptor, HostCode("comp"), 1LL << 40);
        d.PutFloat(m_descriptor, HostCode("doub"), 2.5);
        d.PutUnitFloat(m_descriptor, HostCode("UntF"), HostCode("#Pxl"), 12.25);
        d.PutString(m_descriptor, HostCode("TEXT"), "seven");
        d.PutBoolean(m_descriptor, HostCode("bool"), 1);
        d.PutEnumerated(m_descriptor, HostCode("enum"), HostCode("Ordn"), HostCode("Trgt"));
        d.PutClass(m_descriptor, HostCode("type"), HostCode("Lyr "));
        d.PutGlobalClass(m_descriptor, HostCode("GlbC"), HostCode("Dcmn"));
        // One inner descriptor is stored twice under different classes, so the reads can tell the
        // two entries apart. It is freed at once, and the tests still read Left as 3 through the
        // outer descriptor.
        HostDescriptor inner = nullptr;
        d.Make(&inner);
        d.PutInteger(inner, HostCode("Left"), 3);
        d.PutObject(m_descriptor, HostCode("Objc"), HostCode("Rctn"), inner);
        d.PutGlobalObject(m_descriptor, HostCode("GlbO"), HostCode("Pnt "), inner);
        d.Free(inner);
        HostList list = nullptr;
        m_host->Lists().Make(&list);
        m_host->Lists().PutInteger(list, 9);
        d.PutList(m_descriptor, HostCode("VlLs"), list);
        m_host->Lists().Free(list);
        HostReference reference = nullptr;
        m_host->References().Make(&reference);
        m_host->References().PutIndex(reference, HostCode("Lyr "), 2);
        d.PutReference(m_descriptor, HostCode("obj "), reference);
        m_host->References().Free(reference);
        // The handle holds exactly four bytes with no final zero, so whoever reads it back has to
        // use the length.
        HostHandle alias = platform::NewMemHandle(4);
        std::memcpy(*alias, "path", 4);
        d.PutAlias(m_descriptor, HostCode("alis"), alias);
        platform::DisposeMemHandle(alias);
        const char raw[3] = {1, 2, 3};
        // This is the one stored type that GetDescriptorValue does not read; the error test relies
        // on it for kHostUnimplemented.
        d.PutData(m_descriptor, HostCode("tdta"), 3, raw);
    }

    // Clearing the pointer makes a second call harmless, which lets both Start and TearDown call
    // it without knowing who was first.
    void Free()
    {
        if (m_descriptor)
            m_host->Descriptors().Free(m_descriptor);
        m_descriptor = nullptr;
    }

    std::unique_ptr<simhost::SimHost> m_host;
    HostDescriptor m_descriptor = nullptr;
};

TEST_F(DescriptorHelpers, EachTypeReadsAsStored)
{
    int32_t integer = 0;
    EXPECT_EQ(GetDescriptorValue(m_descriptor, HostCode("long"), &integer, nullptr), kHostNoError);
    EXPECT_EQ(integer, -7);
    int64_t wide = 0;
    EXPECT_EQ(GetDescriptorValue(m_descriptor, HostCode("comp"), &wide, nullptr), kHostNoError);
    EXPECT_EQ(wide, 1LL << 40);
    double number = 0;
    EXPECT_EQ(GetDescriptorValue(m_descriptor, HostCode("doub"), &number, nullptr), kHostNoError);
    EXPECT_EQ(number, 2.5);
    // The fourth argument receives the second half of a two-part value: the unit here, the
    // enumeration type or the object class further down. Types with a single part take null there.
    HostKey unit = 0;
    EXPECT_EQ(GetDescriptorValue(m_descriptor, HostCode("UntF"), &number, &unit), kHostNoError);
    EXPECT_EQ(number, 12.25);
    EXPECT_EQ(unit, HostCode("#Pxl"));
    uint8_t flag = 0;
    EXPECT_EQ(GetDescriptorValue(m_descriptor, HostCode("bool"), &flag, nullptr), kHostNoError);
    EXPECT_EQ(flag, 1);
    // PutEnumerated took the type before the value, but the read gives the value through the third
    // argument and the type through the fourth.
    HostKey value = 0, type = 0;
    EXPECT_EQ(GetDescriptorValue(m_descriptor, HostCode("enum"), &value, &type), kHostNoError);
    EXPECT_EQ(type, HostCode("Ordn"));
    EXPECT_EQ(value, HostCode("Trgt"));
    EXPECT_EQ(GetDescriptorValue(m_descriptor, HostCode("type"), &value, nullptr), kHostNoError);
    EXPECT_EQ(value, HostCode("Lyr "));
    EXPECT_EQ(GetDescriptorValue(m_descriptor, HostCode("GlbC"), &value, nullptr), kHostNoError);
    EXPECT_EQ(value, HostCode("Dcmn"));
    for (const char* key : {"Objc", "GlbO"}) {
        HostDescriptor object = nullptr;
        HostKey objectClass = 0;
        // key is a pointer here, so its four characters and a final zero are passed as a braced
        // list in place of a string literal.
        EXPECT_EQ(GetDescriptorValue(m_descriptor, HostCode({key[0], key[1], key[2], key[3], 0}), &object, &objectClass),
                  kHostNoError);
        EXPECT_EQ(objectClass, std::string(key) == "Objc" ? HostCode("Rctn") : HostCode("Pnt "));
        // Reset on each pass, because a missing key leaves the variable alone and the 3 from the
        // first object would pass for the second.
        integer = 0;
        EXPECT_EQ(GetDescriptorValue(object, HostCode("Left"), &integer, nullptr), kHostNoError);
        EXPECT_EQ(integer, 3);
        // The object read out is the caller's to free; left alone, it would show up among the
        // leftovers in TearDown. The list, the reference and the alias below follow the same rule.
        m_host->Descriptors().Free(object);
    }
    HostList list = nullptr;
    EXPECT_EQ(GetDescriptorValue(m_descriptor, HostCode("VlLs"), &list, nullptr), kHostNoError);
    uint32_t count = 0;
    m_host->Lists().GetCount(list, &count);
    EXPECT_EQ(count, 1u);
    m_host->Lists().Free(list);
    HostReference reference = nullptr;
    EXPECT_EQ(GetDescriptorValue(m_descriptor, HostCode("obj "), &reference, nullptr), kHostNoError);
    EXPECT_NE(reference, nullptr);
    m_host->References().Free(reference);
    HostHandle alias = nullptr;
    EXPECT_EQ(GetDescriptorValue(m_descriptor, HostCode("alis"), &alias, nullptr), kHostNoError);
    ASSERT_NE(alias, nullptr);
    // The length is given because the four bytes have no final zero.
    EXPECT_EQ(std::string(*alias, 4), "path");
    m_host->HandleProcs()->Dispose(alias);
}

TEST_F(DescriptorHelpers, ErrorsForMissingPointersAndUnknownTypes)
{
    // The first row lacks the value pointer, which fails even for a plain integer. The rows with a
    // value but no extra fail for types that need the second output, and "long" succeeds because
    // it needs none. The "tdta" row passes both pointers, so its error can come only from the
    // type.
    const struct {
        const char* key;
        bool withValue;
        bool withExtra;
        HostError result;
    } cases[] = {
        {"long", false, false, kParm},  {"tdta", true, true, kHostUnimplemented},
        {"GlbO", true, false, kParm},   {"Objc", true, false, kParm},
        {"TEXT", true, false, kParm},   {"UntF", true, false, kParm},
        {"enum", true, false, kParm},   {"long", true, false, kHostNoError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Big enough for any of the types, so only the missing pointers matter.
        alignas(8) char value[64] = {};
        alignas(8) char extra[8] = {};
        // Read as a 32-bit capacity these bytes give 0x7f7f7f7f, so a buffer that seems too small
        // cannot be the reason for a refusal.
        std::memset(extra, 0x7f, sizeof(extra));
        EXPECT_EQ(GetDescriptorValue(m_descriptor, HostCode({c.key[0], c.key[1], c.key[2], c.key[3], 0}),
                                     c.withValue ? value : nullptr, c.withExtra ? extra : nullptr),
                  c.result);
    }
}

TEST_F(DescriptorHelpers, AMissingKeyIsSuccessAndLeavesThePresetValue)
{
    // The return code does not tell an absent key from a stored one, so callers have to preset the
    // default they want, as here with 1234.
    int32_t value = 1234;
    EXPECT_EQ(GetDescriptorValue(m_descriptor, HostCode("none"), &value, nullptr), kHostNoError);
    EXPECT_EQ(value, 1234);
}

// "seven" has 5 characters: a buffer of 5 cannot hold its final zero.
TEST_F(DescriptorHelpers, TextIsReadOnlyWhenItFitsWithItsFinalZero)
{
    const struct {
        uint32_t capacity;
        HostError result;
        const char* text;
    } cases[] = {{4, kParm, ""}, {5, kParm, ""}, {6, kHostNoError, "seven"}, {64, kHostNoError, "seven"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        // Exactly the claimed size on the heap, so a write past it is caught.
        std::unique_ptr<char[]> buffer(new char[c.capacity]());
        // On entry extra is the buffer's capacity, on return the text's length without the final
        // zero, also after a refusal. With capacity 5 the six bytes needed do not fit: the call
        // answers kParm, extra is still 5, and the zero-filled buffer stays an empty string.
        uint32_t extra = c.capacity;
        EXPECT_EQ(GetDescriptorValue(m_descriptor, HostCode("TEXT"), buffer.get(), &extra), c.result);
        EXPECT_EQ(extra, 5u);
        EXPECT_STREQ(buffer.get(), c.text);
    }
}

TEST_F(DescriptorHelpers, PropertiesOfTheTargetAndIndexedObjects)
{
    char name[32] = {};
    uint32_t capacity = sizeof(name);
    EXPECT_EQ(GetTargetProperty(HostCode("Lyr "), HostCode("Nm  "), name, &capacity), kHostNoError);
    EXPECT_STREQ(name, "Top");
    // Preset to the opposite of the expected answer, so the 0 has to come from the host.
    uint8_t visible = 1;
    EXPECT_EQ(GetIndexedProperty(1, HostCode("Lyr "), HostCode("Vsbl"), &visible, nullptr), kHostNoError);
    EXPECT_EQ(visible, 0);
    HostDescriptor document = nullptr;
    // Property 0 asks for the whole object as a descriptor instead of one of its properties; the
    // caller frees it.
    EXPECT_EQ(GetTargetProperty(HostCode("Dcmn"), 0, &document, nullptr), kHostNoError);
    ASSERT_NE(document, nullptr);
    HostKey unit = 0;
    double width = 0;
    EXPECT_EQ(GetDescriptorValue(document, HostCode("Wdth"), &width, &unit), kHostNoError);
    EXPECT_EQ(width, 64);
    m_host->Descriptors().Free(document);
    // An object that does not exist is an error, unlike a key that is absent from an existing
    // descriptor.
    EXPECT_EQ(GetIndexedProperty(9, HostCode("Lyr "), HostCode("Nm  "), name, &capacity), simhost::kSimNoSuchObject);
    EXPECT_EQ(GetTargetProperty(HostCode("Lyr "), HostCode("Nm  "), nullptr, nullptr), kParm);
}

TEST_F(DescriptorHelpers, SelectsAnswerMinusOneWhenTheReplyCarriesAMessage)
{
    EXPECT_EQ(SelectByIndex(HostCode("Lyr "), 0), kHostNoError);
    EXPECT_EQ(m_host->Document().target, 0);
    EXPECT_EQ(SelectByIndex(HostCode("Lyr "), 7), simhost::kSimNoSuchObject);
    simhost::SimOptions options;
    options.selectMessage = "The layer is locked.";
    Start(options);
    EXPECT_EQ(SelectByIndex(HostCode("Lyr "), 1), -1);
    // The message is still set in options, so this host both refuses and carries a message: the
    // refusal's own code wins over -1.
    options.refuse["slct"] = -9;
    Start(options);
    EXPECT_EQ(SelectByIndex(HostCode("Lyr "), 1), -9);
    // A null reply is answered with -1 as well, the same value as a reply with a message.
    EXPECT_EQ(PlayResultHasMessage(nullptr), -1);
}

TEST_F(DescriptorHelpers, NamesComeThroughUnicodeStringsOrFallBack)
{
    const HostDescriptorSuite& d = m_host->Descriptors();
    HostDescriptor named = nullptr, unnamed = nullptr, badText = nullptr;
    d.Make(&named);
    // The name has a two-byte and a four-byte UTF-8 sequence; the second lies outside the basic
    // plane and would need a surrogate pair in UTF-16.
    d.PutString(named, HostCode("Nm  "), "Ebene \xc3\xbc \xf0\x9f\x98\x80");
    d.Make(&unnamed);
    d.Make(&badText);
    // The bytes 0xff and 0xfe never occur in valid UTF-8, so this name exists but cannot be
    // converted, and the fallback is expected.
    d.PutString(badText, HostCode("Nm  "), "\xff\xfe");
    EXPECT_STREQ(GetDescriptorName(named, "Layer").c_str(), "Ebene \xc3\xbc \xf0\x9f\x98\x80");
    EXPECT_STREQ(GetDescriptorName(unnamed, "Channel").c_str(), "Channel");
    EXPECT_STREQ(GetDescriptorName(badText, "Background").c_str(), "Background");
    for (HostDescriptor descriptor : {named, unnamed, badText})
        d.Free(descriptor);

    simhost::SimOptions options;
    // Here the string suite is present but its calls fail; further down the suite is missing
    // altogether. Both must give the fallback though the descriptor has a good name.
    options.refuse["zstring"] = -1;
    Start(options);
    HostDescriptor again = nullptr;
    m_host->Descriptors().Make(&again);
    m_host->Descriptors().PutString(again, HostCode("Nm  "), "Top");
    EXPECT_STREQ(GetDescriptorName(again, "Layer").c_str(), "Layer");
    // Freed before the next Start, which destroys the host this descriptor belongs to.
    m_host->Descriptors().Free(again);
    options.refuse.clear();
    options.missingSuites.insert(kHostZStringSuiteName);
    Start(options);
    m_host->Descriptors().Make(&again);
    m_host->Descriptors().PutString(again, HostCode("Nm  "), "Top");
    EXPECT_STREQ(GetDescriptorName(again, "Layer").c_str(), "Layer");
    m_host->Descriptors().Free(again);
}

TEST_F(DescriptorHelpers, OwnersFreeTheirObjectsWhenAnExceptionEndsTheReading)
{
    try {
        // Passing true makes the host object in the constructor, which the count of two
        // descriptors below confirms.
        qmPsDescriptor descriptor(true);
        qmPsReference reference(true);
        qmPsList list(true);
        EXPECT_EQ(m_host->Leftovers()["descriptor"], 2);  // the fixture's and this one
        // Nothing in the block frees the three objects explicitly, so only the owners'
        // destructors, run by the unwinding, can give them back.
        throw 5;
    } catch (int) {
    }
    // A kind with nothing left has no entry in the map, hence the counts of 0. The one descriptor
    // that remains is the fixture's.
    const std::map<std::string, int> left = m_host->Leftovers();
    EXPECT_EQ(left.count("reference"), 0u);
    EXPECT_EQ(left.count("list"), 0u);
    EXPECT_EQ(left.at("descriptor"), 1);
    // A make the host refuses ends the construction with the host's error.
    simhost::SimOptions options;
    options.refuse["reference"] = -31;
    Start(options);
    try {
        // The constructor throws, so no destructor runs for this object; TearDown still checks
        // that nothing was left behind.
        qmPsReference refused(true);
        ADD_FAILURE() << "the make succeeded";
    } catch (HostError error) {
        EXPECT_EQ(error, -31);
    }
}

// A plain test without the fixture, since the fixture would install a basic suite.
TEST(HostSuiteTable, WithoutABasicSuiteAcquisitionThrowsParm)
{
    SetHostBasicSuite(nullptr);
    try {
        DescriptorSuite();
        ADD_FAILURE() << "acquired without a basic suite";
    } catch (HostError error) {
        EXPECT_EQ(error, kParm);
    }
    // The failed attempt must not be counted as an acquired suite.
    EXPECT_EQ(AcquiredHostSuiteCount(), 0u);
}

}  // namespace
