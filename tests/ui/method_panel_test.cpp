// The resize-method panel over a selection of documents: pages built from each method's descriptor
// table, methods built back from a page, undetermined rows, different methods, a switch turned off and
// on, presets matched while editing, the width kept for smaller pages, an empty selection, and the
// hints the other views receive.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "method_panel_fixture.h"
#include "ui/collapsible_pane.h"

namespace {

using namespace methodpanel;

// Walks every registered method and compares its page row by row with the descriptors. No document
// is selected here, so this covers what the view builds from the registry alone.
TEST_F(MethodPanelTest, EveryPageFollowsItsDescriptorTable)
{
    MakeView();
    // An assert, because the page count below and the loop over the pages rest on it. Registering
    // another shipped method means raising both counts.
    ASSERT_EQ(GetMethodCount(), 12u);
    mnChoicebook* book = m_view->GetPanel()->GetBook();
    ASSERT_EQ(book->GetPageCount(), 12u);
    EXPECT_EQ(book->GetId(), kMethodBookId);
    // Before a selection is loaded the book stands on the default method's page. Loading an empty
    // or mixed selection is what takes it to wxNOT_FOUND.
    EXPECT_EQ(book->GetSelection(), int(GetDefaultMethodIndex()));
    EXPECT_TRUE(book->GetChoiceCtrl()->IsShown());
    for (uint64_t m = 0; m < GetMethodCount(); ++m) {
        const Filter* method = GetMethod(m);
        SCOPED_TRACE(method->GetDisplayName().utf8_string());
        EXPECT_EQ(book->GetPageText(m), method->GetDisplayName());
        mnResizeMethodPanel* page = m_view->GetPage(int(m));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->GetPresetCombo()->GetId(), kPresetChoiceId);
        EXPECT_EQ(page->GetPresetsLabel()->GetLabel(), "Presets:");
        // Runs separately from i because an invisible descriptor gets no row. If setting 1 were
        // hidden, setting 2 would have i = 2 but control = 1, and GetControlSetting(1) would have
        // to give 2.
        size_t control = 0;
        for (uint64_t i = 0; i < method->GetSettingInfoCount(); ++i) {
            const FilterSettingInfo* info = method->GetSettingInfo(int64_t(i));
            if (!info->visible)
                continue;
            // Stops before the index below could run past the end on a page with too few rows.
            ASSERT_LT(control, page->GetControls().Count());
            TriStateContainer* row = page->GetControls()[control];
            EXPECT_EQ(page->GetControlSetting(int(control)), int(i));
            const wxString label = wxString::FromUTF8(info->label);
            switch (info->kind) {
            case kSettingSwitch:
                // The assert on the dynamic_cast is what makes the static_cast in the next check
                // valid.
                ASSERT_NE(dynamic_cast<CheckedDelimiterContainer*>(row), nullptr);
                EXPECT_EQ(static_cast<CheckedDelimiterContainer*>(row)->GetCheckBox()->GetLabel(), label);
                break;
            case kSettingGroup:
                EXPECT_NE(dynamic_cast<LineDelimiterContainer*>(row), nullptr);
                break;
            case kSettingNumber: {
                auto* number = dynamic_cast<CommonValue*>(row);
                ASSERT_NE(number, nullptr);
                // Number rows add a colon to the descriptor's label, while switches and booleans
                // carry the label as it is.
                EXPECT_EQ(number->GetLabel()->GetLabel(), label + ":");
                EXPECT_EQ(number->GetMax(), info->max);
                break;
            }
            case kSettingBoolean:
                ASSERT_NE(dynamic_cast<TriStateCheckBoxContainer*>(row), nullptr);
                EXPECT_EQ(static_cast<TriStateCheckBoxContainer*>(row)->GetCheckBox()->GetLabel(), label);
                break;
            }
            ++control;
        }
        // The loop catches missing rows. This catches surplus ones left after the last visible
        // descriptor.
        EXPECT_EQ(control, page->GetControls().Count());
        // The preset choice: listed presets, the first marked, then the two commands.
        const std::vector<mnMethodPreset*> listed = method->GetListedPresets();
        wxChoice* presets = page->GetPresetCombo();
        // With 5 listed presets the choice has 7 entries: presets at 0 to 4, then the two commands
        // at 5 and 6. Reading listed[0] relies on each method listing at least one preset.
        ASSERT_EQ(presets->GetCount(), listed.size() + 2);
        EXPECT_EQ(presets->GetString(0), listed[0]->GetDisplayName() + " *");
        EXPECT_EQ(presets->GetString(presets->GetCount() - 2), "Add Custom Preset...");
        EXPECT_EQ(presets->GetString(presets->GetCount() - 1), "Manage Custom Presets...");
        // Settings stay hidden until the page is first shown for documents.
        EXPECT_FALSE(page->GetSizer()->IsShown(page->GetSettingsSizer()));
    }
}

// A round trip: preset values go into a method, the method into the document, the document into
// the page, and CreateFilter reads them back from the page. A row that rounds, clamps or loses a
// value shows up as a difference from the preset.
TEST_F(MethodPanelTest, APageGivesBackEveryBuiltInPresetOfEveryMethod)
{
    FilterDoc* doc = AddDoc("nn");
    Select();
    int checked = 0;
    for (uint64_t m = 0; m < GetMethodCount(); ++m) {
        for (const mnMethodPreset* preset : GetMethod(m)->GetBuiltInPresets()) {
            SCOPED_TRACE(GetMethod(m)->GetId().utf8_string() + " / " + preset->GetName().utf8_string());
            // The settings are copied in by hand rather than through ApplyPreset, which would also
            // change the method's default preset.
            std::unique_ptr<Filter> method(CreateMethod(int64_t(m)));
            for (uint64_t i = 0; i < method->GetSettingCount(); ++i)
                method->SetSetting(int64_t(i), *preset->GetSetting(int64_t(i)));
            doc->SetMethod(method.get());
            // The document was changed behind the panel's back, so the page has to be loaded
            // before CreateFilter can read the new values from it.
            m_view->UpdateFromDocument(nullptr);
            std::unique_ptr<Filter> built(m_view->CreateFilter());
            ASSERT_NE(built, nullptr);
            EXPECT_EQ(built->GetCode(), method->GetCode());
            EXPECT_EQ(built->GetSettingsText(false), preset->GetSettingsText(false));
            EXPECT_EQ(built->GetSettingsText(true), preset->GetSettingsText(true));
            EXPECT_TRUE(built->HasSameValues(preset->GetSettingValues()));
            ++checked;
        }
    }
    // Keeps the test from passing on empty preset lists, where the inner loop would check nothing.
    // For 12 methods, more than 24 means over two built-in presets each on average.
    EXPECT_GT(checked, 24);
}

// Two documents agree on radius and vividness and differ in intensity. The test covers how such a
// row is shown, then how typing into it settles the value for both.
TEST_F(MethodPanelTest, DifferingIntensityIsUndeterminedOtherRowsShowTheFirstDocument)
{
    FilterDoc* first = AddDocWithSharpening();
    FilterDoc* second = AddDocWithSharpening();
    first->GetMethod()->SetSettingValue(kRadius, 3.0f);
    second->GetMethod()->SetSettingValue(kRadius, 3.0f);
    second->GetMethod()->SetSettingValue(kIntensity, 2.0f);
    second->GetMethod()->SetSettingValue(kVividness, 40.0f);
    first->GetMethod()->SetSettingValue(kVividness, 40.0f);
    Select();
    mnResizeMethodPanel* page = Page("veltramax");
    EXPECT_EQ(m_view->GetShownMethod(), int(FindMethodIndex("veltramax")));
    EXPECT_TRUE(page->GetSizer()->IsShown(page->GetSettingsSizer()));

    auto* intensity = RowOf<CommonValue>(page, kIntensity);
    // State 2 marks a row whose documents differ and 1 a row with a shared value. In the switch
    // test, 0 is a setting that is off.
    EXPECT_EQ(intensity->GetState(), 2);
    EXPECT_EQ(intensity->GetEdit()->GetEdit()->GetValue(), "");
    // The empty edit field stays usable so that a value can be typed to settle the difference. The
    // slider has no single position to show, so it waits until there is one.
    EXPECT_TRUE(intensity->GetEdit()->IsEnabled());
    EXPECT_FALSE(intensity->GetSlider()->IsEnabled());
    auto* radius = RowOf<CommonValue>(page, kRadius);
    EXPECT_EQ(radius->GetState(), 1);
    EXPECT_EQ(radius->GetEdit()->GetEdit()->GetValue(), "3.00");
    EXPECT_EQ(RowOf<CommonValue>(page, kVividness)->GetEdit()->GetEdit()->GetValue(), "40.00");
    EXPECT_EQ(RowOf<CheckedDelimiterContainer>(page, kSwitch)->GetCheckBox()->Get3StateValue(), wxCHK_CHECKED);
    // No preset has these values.
    EXPECT_EQ(page->GetPresetCombo()->GetSelection(), int(GetMethod(FindMethodIndex("veltramax"))->GetListedPresets().size()) - 1);
    // Filling the rows from the documents must not count as an edit. If it did, loading would send
    // hints and could write the shown values back.
    EXPECT_TRUE(m_recorder->hints.empty());

    // Typing a value gives it to both documents, the first document's own value too.
    const float firstIntensity = first->GetMethod()->GetSettingValue(kIntensity);
    Type(intensity, wxString::FromCDouble(firstIntensity));
    // The second document held 2.0 until now, so this shows that the typed text reached it even
    // though the first document's value did not change.
    EXPECT_EQ(second->GetMethod()->GetSettingValue(kIntensity), firstIntensity);
    EXPECT_EQ(intensity->GetState(), 1);
    EXPECT_TRUE(intensity->GetSlider()->IsEnabled());
    Type(intensity, "1.5");
    EXPECT_EQ(first->GetMethod()->GetSettingValue(kIntensity), 1.5f);
    EXPECT_EQ(second->GetMethod()->GetSettingValue(kIntensity), 1.5f);
    EXPECT_TRUE(m_selection->IsModified());
    // The kind is compared whole, not as a mask: editing a value sends the method bit alone, while
    // picking a method or applying a preset adds the transform bit.
    ExpectLastHint(kHintMethodChanged);
}

TEST_F(MethodPanelTest, DifferentMethodsShowNoPageUntilOneIsPicked)
{
    FilterDoc* first = AddDoc("veltramax");
    FilterDoc* second = AddDoc("lanczos");
    Select();
    mnChoicebook* book = m_view->GetPanel()->GetBook();
    EXPECT_EQ(book->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(book->GetChoiceCtrl()->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(m_view->GetShownMethod(), -1);
    EXPECT_TRUE(m_recorder->hints.empty());

    // Neither document uses bicubic, so the pick has to replace both methods.
    const int bicubic = int(FindMethodIndex("bicubic"));
    testsupport::SendChoiceSelection(book->GetChoiceCtrl(), bicubic);
    testsupport::PumpPending();
    EXPECT_EQ(book->GetSelection(), bicubic);
    EXPECT_EQ(m_view->GetShownMethod(), bicubic);
    // Built from the page now shown, so the documents are compared with what the panel displays
    // and not with fixed numbers.
    std::unique_ptr<Filter> shown(m_view->CreateFilter());
    for (FilterDoc* doc : {first, second}) {
        EXPECT_EQ(doc->GetMethod()->GetId(), "bicubic");
        EXPECT_EQ(doc->GetMethod()->GetSettingsText(false), shown->GetSettingsText(false));
    }
    EXPECT_TRUE(m_selection->IsModified());
    // One pick sends one hint for the whole selection, not one for each of the two documents.
    ASSERT_EQ(m_recorder->hints.size(), 1u);
    ExpectLastHint(kHintMethodChanged | kHintTransformChanged);
}

// Picking a method in the list with fresh settings starts it from its first preset, as a new document of
// that method (the job runner's) has it: the preset is shown, never "Custom-made", and no switch the
// preset leaves off (Veltra XL's sharpening) is turned on.
TEST_F(MethodPanelTest, APickedMethodStartsFromItsFirstPreset)
{
    FilterDoc* doc = AddDoc("nn");
    Select();
    mnChoicebook* book = m_view->GetPanel()->GetBook();
    for (uint64_t m = 0; m < GetMethodCount(); ++m) {
        const Filter* method = GetMethod(m);
        if (method->GetId() == "nn")
            continue;
        SCOPED_TRACE(method->GetDisplayName().utf8_string());
        testsupport::SendChoiceSelection(book->GetChoiceCtrl(), int(m));
        testsupport::PumpPending();
        ASSERT_EQ(doc->GetMethod()->GetId(), method->GetId());
        // CreateMethod starts from the method's default preset. SetUp registers the methods anew
        // and nothing here applies a preset, so that default is still the first one.
        std::unique_ptr<Filter> fresh(CreateMethod(int64_t(m)));
        EXPECT_EQ(doc->GetMethod()->GetSettingsText(false), fresh->GetSettingsText(false));
        if (method->GetListedPresets().size() > 1)
            EXPECT_EQ(m_view->GetPage(int(m))->GetPresetCombo()->GetSelection(), 0);
    }
}

// The second document starts with intensity 3.5 and radius 7.0. Turning the switch off and on
// again replaces both with the first document's values, so the differences inside the group are
// gone afterwards.
TEST_F(MethodPanelTest, SwitchOffShowsTheGroupOffOnAgainGivesTheFirstDocumentsValues)
{
    FilterDoc* first = AddDocWithSharpening();
    FilterDoc* second = AddDocWithSharpening();
    first->GetMethod()->SetSettingValue(kIntensity, 2.0f);
    second->GetMethod()->SetSettingValue(kIntensity, 3.5f);
    second->GetMethod()->SetSettingValue(kRadius, 7.0f);
    Select();
    mnResizeMethodPanel* page = Page("veltramax");
    auto* sw = RowOf<CheckedDelimiterContainer>(page, kSwitch);
    auto* intensity = RowOf<CommonValue>(page, kIntensity);
    auto* radius = RowOf<CommonValue>(page, kRadius);
    EXPECT_EQ(sw->GetCheckBox()->Get3StateValue(), wxCHK_CHECKED);
    EXPECT_EQ(intensity->GetState(), 2);

    // Turning the switch off sets the state of each setting in its group to 0 in both documents.
    // The group ends at the next group line, so vividness keeps state 1.
    testsupport::SendCheckBox(sw->GetCheckBox(), false);
    for (FilterDoc* doc : {first, second}) {
        EXPECT_EQ(doc->GetMethod()->GetSettingState(kSwitch), 0);
        EXPECT_EQ(doc->GetMethod()->GetSettingState(kIntensity), 0);
        EXPECT_EQ(doc->GetMethod()->GetSettingState(kRadius), 0);
        EXPECT_EQ(doc->GetMethod()->GetSettingState(kVividness), 1);  // past the group line
    }
    EXPECT_FALSE(intensity->GetEdit()->IsEnabled());
    EXPECT_FALSE(radius->GetEdit()->IsEnabled());
    EXPECT_FALSE(radius->GetSlider()->IsEnabled());
    ExpectLastHint(kHintMethodChanged);

    testsupport::SendCheckBox(sw->GetCheckBox(), true);
    // The test gives the first document no radius of its own, so the value is read here. The
    // second document's 7.0 has to give way to it.
    const float firstRadius = first->GetMethod()->GetSettingValue(kRadius);
    for (FilterDoc* doc : {first, second}) {
        EXPECT_EQ(doc->GetMethod()->GetSettingState(kSwitch), 1);
        EXPECT_EQ(doc->GetMethod()->GetSettingValue(kSwitch), 1.0f);
        EXPECT_EQ(doc->GetMethod()->GetSettingState(kIntensity), 1);
        EXPECT_EQ(doc->GetMethod()->GetSettingValue(kIntensity), 2.0f);
        EXPECT_EQ(doc->GetMethod()->GetSettingValue(kRadius), firstRadius);
    }
    EXPECT_TRUE(intensity->GetEdit()->IsEnabled());
    // The row was undetermined at 2.0 against 3.5. It now shows a number because both documents
    // hold 2.0.
    EXPECT_EQ(intensity->GetEdit()->GetEdit()->GetValue(), "2.00");
    // One hint for switching off and one for switching on. Refilling the group's rows adds none.
    EXPECT_EQ(m_recorder->hints.size(), 2u);
}

// Vividness is typed step by step, and after each edit the preset choice must follow the values: a
// matching preset is selected, otherwise the last listed entry, "Custom-made".
TEST_F(MethodPanelTest, EditsSelectTheMatchingPresetOrCustomMade)
{
    FilterDoc* doc = AddDoc("veltramax");
    Select();
    mnResizeMethodPanel* page = Page("veltramax");
    const Filter* method = GetMethod(FindMethodIndex("veltramax"));
    const std::vector<mnMethodPreset*> listed = method->GetListedPresets();
    // An index into the listed presets is also the position in the choice, since the choice lists
    // them first and in the same order.
    auto position = [&](const char* name) {
        for (size_t i = 0; i < listed.size(); ++i)
            if (listed[i]->GetName() == name)
                return int(i);
        return -1;
    };
    auto* vividness = RowOf<CommonValue>(page, kVividness);
    // Generic and "Photo - Vivid" differ in vividness only.
    struct Case {
        const char* typed;
        int expected;
    };
    // The last case has to match no preset, because the check after the loop expects "Custom-made"
    // to hold 12. The earlier 30 is stored there first and then replaced.
    const Case kCases[] = {
        {"25", position("Photo - Vivid")},
        {"30", int(listed.size()) - 1},
        {"50", position("Photo - Extra Vivid")},
        {"0", position("Generic")},
        {"12", int(listed.size()) - 1},
    };
    // A missing name gives -1, which equals wxNOT_FOUND, so without this the first case could pass
    // with nothing selected.
    ASSERT_GE(position("Photo - Vivid"), 0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.typed);
        Type(vividness, c.typed);
        EXPECT_EQ(page->GetPresetCombo()->GetSelection(), c.expected);
        // The typed numbers are small whole numbers, which a float holds exactly, so comparing for
        // equality is sound.
        EXPECT_EQ(doc->GetMethod()->GetSettingValue(kVividness), float(atof(c.typed)));
    }
    // "Custom-made" holds the values last edited.
    EXPECT_EQ(method->GetAllPresets().back()->GetName(), "Custom-made");
    EXPECT_EQ(method->GetAllPresets().back()->GetSettingValue(kVividness), 12.0f);
}

TEST_F(MethodPanelTest, ApplyingAPresetChangesTheDocumentsAndTheDefault)
{
    FilterDoc* first = AddDoc("veltramax");
    FilterDoc* second = AddDoc("veltramax");
    FilterDoc* other = AddDoc("lanczos");
    Select();
    // This is the registered method, not a document's own. It holds the name of the default
    // preset, which is why applying a preset can be seen here.
    Filter* method = GetMethod(FindMethodIndex("veltramax"));
    const std::vector<mnMethodPreset*> listed = method->GetListedPresets();
    // The selection is mixed: both veltramax documents take the preset at position 2, and the
    // lanczos document keeps its method.
    m_view->ApplyPreset(2);
    EXPECT_TRUE(first->GetMethod()->HasSameValues(listed[2]->GetSettingValues()));
    EXPECT_TRUE(second->GetMethod()->HasSameValues(listed[2]->GetSettingValues()));
    EXPECT_EQ(other->GetMethod()->GetId(), "lanczos");
    EXPECT_EQ(method->GetDefaultPresetName(), listed[2]->GetName());
    ExpectLastHint(kHintMethodChanged | kHintTransformChanged);
    // New methods start from the default preset, so one created after ApplyPreset has the applied
    // values without any document being involved.
    std::unique_ptr<Filter> fresh(CreateMethod(FindMethodIndex("veltramax")));
    EXPECT_TRUE(fresh->HasSameValues(listed[2]->GetSettingValues()));
    // Out of range and -1 change nothing.
    const size_t hints = m_recorder->hints.size();
    m_view->ApplyPreset(-1);
    // With 6 listed presets the valid positions are 0 to 5, and 6 is already the "Add Custom
    // Preset..." command in the choice.
    m_view->ApplyPreset(int(listed.size()));
    EXPECT_EQ(m_recorder->hints.size(), hints);
}

TEST_F(MethodPanelTest, SmallerPageKeepsThePanelsWidth)
{
    AddDoc("veltramax");
    Select();
    mnChoicebook* book = m_view->GetPanel()->GetBook();
    // wxWidgets caches a window's best size. Without this call before each measurement, the second
    // could return the first one's result and the comparison would prove nothing.
    book->InvalidateBestSize();
    const int wide = book->GetBestSize().x;
    testsupport::SendChoiceSelection(book->GetChoiceCtrl(), int(FindMethodIndex("nn")));
    testsupport::PumpPending();
    ASSERT_EQ(book->GetSelection(), int(FindMethodIndex("nn")));
    book->InvalidateBestSize();
    EXPECT_GE(book->GetBestSize().x, wide);
}

// Select runs with no documents made, so the view is attached to a selection whose list is empty.
TEST_F(MethodPanelTest, NoSelectedDocumentDisablesPanelAndProfilesButton)
{
    Select();
    FullPanel* panel = m_view->GetPanel();
    EXPECT_FALSE(panel->IsEnabled());
    EXPECT_FALSE(panel->GetProfilesButton()->IsEnabled());
    EXPECT_EQ(GetResizeProfilesButton(), panel->GetProfilesButton());
    EXPECT_EQ(panel->GetBook()->GetSelection(), wxNOT_FOUND);
    // With no page shown, a new document gets the default method.
    std::unique_ptr<Filter> method(m_view->CreateFilter());
    // CreateFilter still returns a method when no page is shown, falling back to the default one,
    // whereas GetFirstDocMethod has no document to ask and gives null.
    EXPECT_EQ(method->GetCode(), GetMethod(GetDefaultMethodIndex())->GetCode());
    EXPECT_EQ(GetFirstDocMethod(), nullptr);
}

TEST_F(MethodPanelTest, HintsWithTheMethodBitReloadOthersDoNot)
{
    FilterDoc* doc = AddDocWithSharpening();
    Select();
    auto* intensity = RowOf<CommonValue>(Page("veltramax"), kIntensity);
    // Written straight into the document, so the row keeps its old value until a hint makes the
    // panel reload.
    doc->GetMethod()->SetSettingValue(kIntensity, 4.5f);
    mnUpdateViewHint sizeOnly(kHintOutputSizeChanged, 6, true);
    // OnUpdate is called directly with a hint on the stack, so the panel's view alone receives it
    // and must not take ownership of it.
    m_view->OnUpdate(nullptr, &sizeOnly);
    EXPECT_NE(intensity->GetValue(), 4.5f);
    mnUpdateViewHint methodHint(kHintMethodChanged, 6, true);
    m_view->OnUpdate(nullptr, &methodHint);
    EXPECT_EQ(intensity->GetValue(), 4.5f);
    EXPECT_EQ(intensity->GetEdit()->GetEdit()->GetValue(), "4.50");
    // The same pointer, so callers get the document's own method and not a copy.
    EXPECT_EQ(GetFirstDocMethod(), doc->GetMethod());
}

TEST_F(MethodPanelTest, OneRegisteredMethodHidesTheChoice)
{
    // SetUp has registered all shipped methods. They must be gone before MakeView, because the
    // view builds its pages from what is registered at that moment.
    UnregisterAllMethods();
    size_t count = 0;
    const ShippedMethod* shipped = GetShippedMethods(count);
    RegisterMethod(shipped[3].create(), nullptr);
    ASSERT_EQ(GetMethodCount(), 1u);
    MakeView();
    EXPECT_FALSE(m_view->GetPanel()->GetBook()->GetChoiceCtrl()->IsShown());
    EXPECT_EQ(FindMethodIndexByCode(GetMethod(0)->GetCode()), 0);
    // An unknown code gives -1, since 0 is a valid index, here that of the lone method.
    EXPECT_EQ(FindMethodIndexByCode(0x20202020), -1);
    EXPECT_EQ(FindMethodIndexByCode(0x41424344), -1);
    // With one method registered, index 1 is just past the end and -1 just before the start. Both
    // give null instead of falling back to the default method.
    EXPECT_EQ(CreateMethodWithPreset(1, -1), nullptr);
    EXPECT_EQ(CreateMethodWithPreset(-1, 0), nullptr);
}

}  // namespace
