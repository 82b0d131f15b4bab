/*
 * Turns the values kept by a host action into a job command line, and a document's settings back
 * into such values. On replay, GetRecordedCommandLine reads the descriptor of the current action
 * parameters, and ApplyRecordedParameters binds the document to the host image before it applies
 * the resulting line. On recording, RecordParameters fills a new descriptor and swaps it in for
 * the old one. Both directions walk the same key table, so a change to its order or value kinds
 * affects reading and writing together.
 */
#include "host/recorded_parameters.h"

#include "app/host_session.h"
#include "documents/job_command_line.h"
#include "documents/job_command_line_reader.h"
#include "documents/resize_document.h"
#include "foundation/number_format.h"
#include "foundation/size_units.h"
#include "host/action_descriptors.h"
#include "host/host_entry_points.h"
#include "methods/resize_method.h"
#include "platform/host_suites.h"

#include <vector>

namespace {

constexpr uint32_t kPlayShowsDialog = 1;

constexpr HostKey kRecordedMethod = HostCode("Mnrm");
constexpr HostKey kRecordedSettings = HostCode("Mnms");
constexpr HostKey kUnitPixels = HostCode("#Pxl");
constexpr HostKey kUnitPercent = HostCode("#Prc");
constexpr HostKey kUnitOther = HostCode("null");

// The recorded keys of the size values, in recording order; the first two are unit floats.
struct RecordedSize {
    HostKey key;
    SizeDimension dimension;
};
constexpr RecordedSize kRecordedSizes[] = {
    {HostCode("Mndw"), DimPixelWidth},  {HostCode("Mndh"), DimPixelHeight}, {HostCode("Mnpw"), DimPrintWidth},
    {HostCode("Mnph"), DimPrintHeight}, {HostCode("Mnrw"), DimResolutionX},
};
// Entries before this index go through the unit-float calls, the rest through strings. A new
// unit-float key therefore belongs in front of the texts, with this count raised to match.
constexpr size_t kRecordedUnitFloats = 2;

// The descriptor suite, or null when the host does not lend it.
const HostDescriptorSuite* Descriptors()
{
    // The thrown error becomes a null pointer here, so callers can answer false or empty instead
    // of handling an exception.
    try {
        return &DescriptorSuite();
    } catch (HostError) {
        return nullptr;
    }
}

// Null outside an automation call and also inside one whose action has no descriptor yet; the
// readers below treat both cases alike.
HostDescriptor RecordedDescriptor()
{
    const HostActionParameters* parameters = GetActionParameters();
    return parameters ? parameters->descriptor : nullptr;
}

// A key counts as present only when the call succeeded and the flag was set, so a host error reads
// as an absent key.
bool HasKey(const HostDescriptorSuite& suite, HostDescriptor descriptor, HostKey key)
{
    uint8_t has = 0;
    return suite.HasKey(descriptor, key, &has) == kHostNoError && has;
}

// Shared by recording and replay, so both format a given unit with the same precision.
int DecimalsFor(SizeUnit unit)
{
    return unit == UnitPixels ? 0 : 4;
}

}  // namespace

bool IsSilentReplay()
{
    if (!IsAutomationSession())
        return false;
    // The parameters can be missing even in an automation session; the job is then not silent.
    const HostActionParameters* parameters = GetActionParameters();
    return parameters && parameters->playInfo != kPlayShowsDialog;
}

bool HasRecordedKey(HostKey key)
{
    const HostDescriptor descriptor = RecordedDescriptor();
    const HostDescriptorSuite* suite = descriptor ? Descriptors() : nullptr;
    return suite && HasKey(*suite, descriptor, key);
}

bool GetRecordedUnitValue(HostKey key, double& value, bool& pixels)
{
    const HostDescriptor descriptor = RecordedDescriptor();
    const HostDescriptorSuite* suite = descriptor ? Descriptors() : nullptr;
    if (!suite || !HasKey(*suite, descriptor, key))
        return false;
    HostKey unit = 0;
    double read = 0;
    if (suite->GetUnitFloat(descriptor, key, &unit, &read) != kHostNoError)
        return false;
    // Written only after the read has succeeded, so the caller's values survive a false result.
    value = read;
    pixels = unit != kUnitPercent;
    return true;
}

bool GetRecordedString(HostKey key, wxString& text)
{
    const HostDescriptor descriptor = RecordedDescriptor();
    const HostDescriptorSuite* suite = descriptor ? Descriptors() : nullptr;
    if (!suite || !HasKey(*suite, descriptor, key))
        return false;
    uint32_t length = 0;
    // The limit is checked before the buffer is sized: it bounds the allocation and keeps length +
    // 1 from wrapping to 0.
    if (suite->GetStringLength(descriptor, key, &length) != kHostNoError || length > kLongestRecordedText)
        return false;
    // One byte longer than the text and filled with zeros, because FromUTF8 below reads up to a
    // terminator.
    std::vector<char> bytes(size_t(length) + 1, '\0');
    if (suite->GetString(descriptor, key, bytes.data(), length + 1) != kHostNoError)
        return false;
    text = wxString::FromUTF8(bytes.data());
    return true;
}

bool PutRecordedString(HostDescriptor descriptor, HostKey key, const wxString& text)
{
    const HostDescriptorSuite* suite = descriptor ? Descriptors() : nullptr;
    return suite && suite->PutString(descriptor, key, text.utf8_str().data()) == kHostNoError;
}

wxString GetRecordedCommandLine()
{
    if (!RecordedDescriptor() || !Descriptors())
        return wxString();
    // The input option comes first, so a descriptor with none of the known keys still gives a line
    // that is not empty. Keys that are absent or unreadable are simply left out.
    wxString line = GetOptionPrefix("i") + " plugin ";
    for (size_t i = 0; i < kRecordedUnitFloats; ++i) {
        double value = 0;
        bool pixels = true;
        if (!GetRecordedUnitValue(kRecordedSizes[i].key, value, pixels))
            continue;
        // A recorded 50 in percent becomes the number with four decimals joined to the unit name
        // without a space; a width of 800 in pixels gets no decimals.
        const SizeUnit unit = pixels ? UnitPixels : UnitPixelPercent;
        line << mnSizeSettings::GetOptionName(kRecordedSizes[i].dimension) << " "
             << QuoteCommandLineArgument(FormatNumberC(1, DecimalsFor(unit), DecimalsFor(unit), value) +
                                         GetUnitName(unit, true))
             << " ";
    }
    for (size_t i = kRecordedUnitFloats; i < std::size(kRecordedSizes); ++i) {
        wxString text;
        if (!GetRecordedString(kRecordedSizes[i].key, text))
            continue;
        // Recorded as "<number> <unit>"; the size reader wants the two joined.
        text.Replace(" ", "");
        line << mnSizeSettings::GetOptionName(kRecordedSizes[i].dimension) << " " << QuoteCommandLineArgument(text)
             << " ";
    }
    wxString text;
    if (GetRecordedString(kRecordedMethod, text))
        line << "--method=" << QuoteCommandLineArgument(text) << " ";
    if (GetRecordedString(kRecordedSettings, text))
        line << "--settings=" << QuoteCommandLineArgument(text) << " ";
    return line;
}

bool ApplyRecordedParameters(FilterDoc& document)
{
    const wxString line = GetRecordedCommandLine();
    if (line.empty())
        return false;
    // The host image is bound and its lines are prepared first; if either fails, nothing of the
    // recorded line reaches the document.
    if (!document.SetSource("plugin", "plugin") || !document.GetSourceImage().PrepareLines(PixelFormat(), false))
        return false;
    document.SetOutputFormat("plugin");
    // A negative result means the line was refused; zero and above count as applied.
    return ApplyJobCommandLine(line, document, 0) >= 0;
}

bool RecordParameters(const FilterDoc& document)
{
    HostActionParameters* parameters = GetActionParameters();
    const HostDescriptorSuite* suite = parameters ? Descriptors() : nullptr;
    const Filter* method = document.GetMethod();
    if (!suite || !method)
        return false;
    try {
        // The new descriptor is filled completely before the old one is touched, so a failed put
        // leaves the action with its previous values.
        qmPsDescriptor recorded(true);
        for (size_t i = 0; i < std::size(kRecordedSizes); ++i) {
            const SizeDimension dimension = kRecordedSizes[i].dimension;
            // A dimension that is not set gets no key, and the replayed line then has no option
            // for it.
            if (!document.IsSet(dimension))
                continue;
            const double value = document.GetValue(dimension);
            const SizeUnit unit = document.GetUnit(dimension);
            if (i < kRecordedUnitFloats) {
                const HostKey hostUnit = unit == UnitPixels ? kUnitPixels : unit == UnitPixelPercent ? kUnitPercent
                                                                                                     : kUnitOther;
                if (suite->PutUnitFloat(recorded.handle, kRecordedSizes[i].key, hostUnit, value) != kHostNoError)
                    return false;
            } else {
                // The space between number and unit is part of the recorded form;
                // GetRecordedCommandLine takes it out again.
                const wxString text = FormatNumberC(1, DecimalsFor(unit), DecimalsFor(unit), value) + " " +
                                      GetUnitName(unit, true);
                if (!PutRecordedString(recorded.handle, kRecordedSizes[i].key, text))
                    return false;
            }
        }
        if (!PutRecordedString(recorded.handle, kRecordedMethod, method->GetDisplayName()) ||
            !PutRecordedString(recorded.handle, kRecordedSettings, method->GetSettingsText(true)))
            return false;
        // There must be no early return between this Free and the assignment below, or the
        // parameters would keep a freed handle.
        if (parameters->descriptor)
            suite->Free(parameters->descriptor);
        // From here on the host's action owns the descriptor.
        recorded.owned = 0;
        parameters->descriptor = recorded.handle;
        parameters->recordInfo = 0;
        return true;
    } catch (HostError) {
        return false;
    }
}
