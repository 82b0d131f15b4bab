// The print dialog on a printer of known paper and resolution: the warning row, the summary, the
// margins, the overlap and the offsets as they land in the current printer, the page preview's back
// buffer, and the system setup dialogs answered through the toolkit's modal hook.
#include <gtest/gtest.h>

#include <memory>

#include <wx/paper.h>
#include <wx/printdlg.h>

#include "foundation/widgets/unit_ctrl.h"
#include "image/ixa_image.h"
#include "image/raster_drawing.h"
#include "printing/page_layout.h"
#include "printing/print_dialog.h"
#include "printing/print_preview.h"
#include "printing/printer.h"
#include "support/test_support.h"
#include "support/window_test.h"
#include "ui/edit_range_pd.h"

namespace {

// 12 x 8 inch at 300 pixels per inch.
const IxaPoint kPage(3600, 2400);

class PrintDialogTest : public testsupport::WindowTest {
protected:
    // The "C" locale fixes the decimal point, on which texts such as "6.67" depend. The page
    // values come after InitPrintData because they go onto the printer that is current by then.
    // The two zero points are the unprintable margins, so a test starts with the whole paper
    // printable.
    void SetUp() override
    {
        WindowTest::SetUp();
        m_locale = std::make_unique<testsupport::ScopedLocale>("C");
        InitPrintData();
        printer()->SetPageValues(kPage.x, kPage.y, 300, 300, IxaPoint(0, 0), IxaPoint(0, 0));
    }
    // The base class goes first, while the printer and the locale are still in place. The current
    // printer is shared by the whole program, so it is cleared here to keep one test's offsets and
    // margins out of the next.
    void TearDown() override
    {
        WindowTest::TearDown();
        SetCurrentPrinter(nullptr);
        m_locale.reset();
    }
    // Looks the printer up on each call, since a setup dialog replaces it and a kept pointer would
    // go stale. It is static so that the lambdas without captures given to PumpUntil can call it.
    static qmwxPrinter* printer() { return GetCurrentPrinter(); }
    // The resolution is the image's, used for both axes, not the printer's. The dialog is a child
    // window of the frame, and callers end it with Destroy() rather than delete, because wxWidgets
    // may still have events waiting for it.
    qmPrintDialog* Open(int width, int height, double resolution = 300.0, const IxaImage* preview = nullptr)
    {
        auto* dialog = new qmPrintDialog(frame(), true);
        dialog->SetImage(width, height, preview, resolution, resolution);
        return dialog;
    }

    std::unique_ptr<testsupport::ScopedLocale> m_locale;
};

TEST_F(PrintDialogTest, WarningRowOnlyWhenTheResolutionsDiffer)
{
    const struct {
        double imageResolution;
        bool shown;
    } cases[] = {{300, false}, {240, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.imageResolution);
        qmPrintDialog* dialog = Open(3000, 2000, c.imageResolution);
        EXPECT_EQ(dialog->GetWarningText()->IsShown(), c.shown);
        EXPECT_EQ(dialog->GetWarningIcon()->IsShown(), c.shown);
        EXPECT_EQ(dialog->GetAdjustButton()->IsShown(), c.shown);
        // Checked in the hidden cases too: the label holds its text whether or not the row is
        // shown.
        EXPECT_EQ("DPI of printer and image don't match!", dialog->GetWarningText()->GetLabel());
        dialog->Destroy();
    }
}

TEST_F(PrintDialogTest, OpensCentredInInchOnTheWholePaper)
{
    qmPrintDialog* dialog = Open(3000, 2000);
    EXPECT_EQ("Print", dialog->GetTitle());
    EXPECT_EQ(UnitInch, dialog->GetUnitChoice()->GetUnit());
    EXPECT_TRUE(dialog->GetIgnoreMarginsCheck()->GetValue());
    EXPECT_TRUE(dialog->GetOverlapCheck()->GetValue());
    EXPECT_EQ(0, dialog->GetOffsetChoice()->GetSelection());
    EXPECT_FALSE(dialog->IsOffsetGridShown());
    // -1 on an axis stands for centred; the printer keeps this marker, and the layout turns it
    // into a real offset.
    EXPECT_EQ(IxaPoint(-1, -1), printer()->GetOffset());
    EXPECT_EQ(IxaPoint(150, 150), printer()->GetOverlap());
    // One page: 3000 x 2000 pixels are 10 x 6.67 inch at the printer's 300 pixels per inch.
    EXPECT_EQ("10", dialog->GetSummaryWidth());
    EXPECT_EQ("6.67", dialog->GetSummaryHeight());
    EXPECT_EQ("inch", dialog->GetSummaryUnit());
    EXPECT_EQ(1, dialog->GetSummaryPages());
    EXPECT_EQ("Image will be printed at 10 x 6.67 inch, 1 pages.", dialog->GetSummary()->GetLabel());
    EXPECT_FALSE(dialog->GetOverlapCheck()->IsEnabled()) << "nothing overlaps on one page";
    EXPECT_EQ(UnitInch, dialog->GetHorizontalEditor()->m_unit);
    EXPECT_EQ("inch", dialog->GetHorizontalEditor()->GetUnitLabel()->GetLabel());

    // In pixels the summary gives the pixel size; the editors follow the unit.
    ASSERT_TRUE(testsupport::SendChoiceSelection(dialog->GetUnitChoice(), 0));
    // Entry 0 of the unit choice is pixels and entry 1 is inch; the tests below pick units by
    // these positions.
    EXPECT_EQ("Image will be printed at 3000 x 2000 pixels, 1 pages.", dialog->GetSummary()->GetLabel());
    EXPECT_EQ(UnitPixels, dialog->GetVerticalEditor()->m_unit);
    dialog->Destroy();
}

TEST_F(PrintDialogTest, OverlapAppliesAcrossSeveralPages)
{
    qmPrintDialog* dialog = Open(5000, 4000);
    // With an overlap of 150, two columns cover 2 * 3600 - 150 = 7050 of the 5000 pixels needed
    // and two rows 2 * 2400 - 150 = 4650 of 4000. Without the overlap it is still 2 x 2 pages, so
    // the check box stays usable for the second click.
    EXPECT_EQ(4, dialog->GetSummaryPages());
    EXPECT_TRUE(dialog->GetOverlapCheck()->IsEnabled());
    ASSERT_TRUE(testsupport::SendCheckBox(dialog->GetOverlapCheck(), false));
    EXPECT_EQ(IxaPoint(0, 0), printer()->GetOverlap());
    ASSERT_TRUE(testsupport::SendCheckBox(dialog->GetOverlapCheck(), true));
    EXPECT_EQ(IxaPoint(150, 150), printer()->GetOverlap()) << "half an inch at 300 pixels per inch";
    const PageLayout* layout = dialog->GetPageView()->GetLayout();
    ASSERT_NE(layout, nullptr);
    // A column's end is exclusive, so the end of the first less the start of the second is exactly
    // the strip printed twice.
    EXPECT_EQ(layout->GetColumnEnd(0) - layout->GetColumnStart(1), 150);
    dialog->Destroy();
}

TEST_F(PrintDialogTest, UnprintableMarginsRaiseTheUserMarginsAndReset)
{
    // Replaces the values from SetUp with unequal margins on all four sides, so that a mix-up of
    // two sides shows. They are given as left and top, then right and bottom.
    printer()->SetPageValues(kPage.x, kPage.y, 300, 300, IxaPoint(50, 60), IxaPoint(70, 80));
    qmPrintDialog* dialog = Open(3000, 2000);
    EXPECT_EQ(IxaPoint(0, 0), printer()->GetMarginTopLeft(true)) << "ignored at first";
    EXPECT_EQ(IxaPoint(0, 0), printer()->GetMarginBottomRight(true));

    ASSERT_TRUE(testsupport::SendCheckBox(dialog->GetIgnoreMarginsCheck(), false));
    EXPECT_EQ(IxaPoint(50, 60), printer()->GetMarginTopLeft(true));
    EXPECT_EQ(IxaPoint(70, 80), printer()->GetMarginBottomRight(true));
    // The margins take 50 + 70 from the width and 60 + 80 from the height, which leaves 3480 x
    // 2260.
    EXPECT_EQ(IxaRect(50, 60, kPage.x - 120, kPage.y - 140), dialog->GetPageView()->GetLayout()->GetPrintableRect());

    // A margin below the printer's on any side is raised at the next update; a larger one stays.
    printer()->SetLeftMargin(10);
    printer()->SetBottomMargin(5);
    printer()->SetRightMargin(200);
    // The setters above change only the printer; this call brings the margins into range and
    // refreshes the editors. Left goes from 10 to 50 and bottom from 5 to 80, while right keeps
    // its 200.
    dialog->UpdateSummary();
    EXPECT_EQ(IxaPoint(50, 60), printer()->GetMarginTopLeft(true));
    EXPECT_EQ(IxaPoint(200, 80), printer()->GetMarginBottomRight(true));
    EXPECT_EQ(50, dialog->GetHorizontalEditor()->m_minimum);
    // The printable width is 3600 - 50 - 200 = 3350, so the limit is 3350 - 150 - 1 = 3199. At
    // that offset the first page shows 151 image columns, one more than the overlap, so the second
    // page still moves on by one.
    EXPECT_EQ(kPage.x - 50 - 200 - 150 - 1, dialog->GetHorizontalEditor()->m_maximum);

    // Ignoring the margins again also drops the user's own right margin of 200, not just the
    // raised ones.
    ASSERT_TRUE(testsupport::SendCheckBox(dialog->GetIgnoreMarginsCheck(), true));
    EXPECT_EQ(IxaPoint(0, 0), printer()->GetMarginTopLeft(true));
    EXPECT_EQ(IxaPoint(0, 0), printer()->GetMarginBottomRight(true));
    EXPECT_EQ(IxaRect(0, 0, kPage.x, kPage.y), dialog->GetPageView()->GetLayout()->GetPrintableRect());
    dialog->Destroy();
}

TEST_F(PrintDialogTest, CustomOffsetPlacesTheImageAndCenterRestoresIt)
{
    printer()->SetPageValues(kPage.x, kPage.y, 300, 300, IxaPoint(50, 60), IxaPoint(70, 80));
    qmPrintDialog* dialog = Open(3000, 2000);
    ASSERT_TRUE(testsupport::SendCheckBox(dialog->GetIgnoreMarginsCheck(), false));
    ASSERT_TRUE(testsupport::SendChoiceSelection(dialog->GetOffsetChoice(), 1));
    EXPECT_TRUE(dialog->IsOffsetGridShown());
    // Switch to pixels before typing: in inch, a value of 200 would mean 60000 pixels.
    ASSERT_TRUE(testsupport::SendChoiceSelection(dialog->GetUnitChoice(), 0));
    dialog->GetHorizontalEditor()->SetValue(true, 200);
    // The edit reaches the printer through the event loop, so the test waits for it before it
    // reads the layout.
    ASSERT_TRUE(testsupport::PumpUntil([] { return printer()->GetOffset().x == 200; }));
    const PageLayout* layout = dialog->GetPageView()->GetLayout();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(50 + 200, layout->GetTargetRect(0, 0).x) << "200 pixels from the printable area's left edge";
    const int centredY = layout->GetTargetRect(0, 0).y;
    // The vertical axis is still centred: 60 + (2260 - 2000) / 2 = 190. The value is kept to
    // compare with after the vertical centre button.
    EXPECT_EQ(60 + (kPage.y - 140 - 2000) / 2, centredY);

    // The vertical editor in inch: a quarter inch is 75 pixels at the editors' 300 pixels per inch.
    ASSERT_TRUE(testsupport::SendChoiceSelection(dialog->GetUnitChoice(), 1));
    dialog->GetVerticalEditor()->SetValue(true, 0.25);
    ASSERT_TRUE(testsupport::PumpUntil([] { return printer()->GetOffset().y == 75; }));
    EXPECT_EQ(60 + 75, dialog->GetPageView()->GetLayout()->GetTargetRect(0, 0).y);

    ASSERT_TRUE(testsupport::SendButtonClick(dialog->GetCenterHorizontalButton()));
    // Each centre button resets its own axis only, so the typed 75 stays in y.
    EXPECT_EQ(IxaPoint(-1, 75), printer()->GetOffset());
    EXPECT_EQ(50 + (kPage.x - 120 - 3000) / 2, dialog->GetPageView()->GetLayout()->GetTargetRect(0, 0).x);
    ASSERT_TRUE(testsupport::SendButtonClick(dialog->GetCenterVerticalButton()));
    EXPECT_EQ(centredY, dialog->GetPageView()->GetLayout()->GetTargetRect(0, 0).y);

    // Back to "Centered": the grid goes and both axes are centred.
    printer()->SetOffsetX(10);
    // After the two buttons both axes are already centred. The 10 set just above makes sure that
    // it is this selection which centres them again.
    ASSERT_TRUE(testsupport::SendChoiceSelection(dialog->GetOffsetChoice(), 0));
    EXPECT_FALSE(dialog->IsOffsetGridShown());
    EXPECT_EQ(IxaPoint(-1, -1), printer()->GetOffset());
    dialog->Destroy();
}

TEST_F(PrintDialogTest, AdjustingTheResolutionAsksTheCallerForTheNewSize)
{
    struct Call {
        int calls = 0;
        int x = 0, y = 0;
    } call;
    // At 240 pixels per inch, 2400 x 1600 pixels measure 10 x 6.67 inch; the function below
    // answers with 3000 x 2000, the same size on paper at 300.
    qmPrintDialog* dialog = Open(2400, 1600, 240);
    dialog->SetAdjustResolutionFunc(
        [](void* data, int x, int y, int* width, int* height) {
            // The function has no captures; its state comes back through the data pointer given at
            // registration, so call has to live until the click is over.
            auto* c = static_cast<Call*>(data);
            ++c->calls;
            c->x = x;
            c->y = y;
            *width = 3000;
            *height = 2000;
            // With 0 returned, the dialog takes over the size written through the two pointers.
            return 0;
        },
        &call);
    ASSERT_TRUE(dialog->GetAdjustButton()->IsShown());
    ASSERT_TRUE(testsupport::SendButtonClick(dialog->GetAdjustButton()));
    EXPECT_EQ(1, call.calls);
    // The function is asked for the printer's resolution, not the image's 240.
    EXPECT_EQ(300, call.x);
    EXPECT_EQ(300, call.y);
    EXPECT_EQ(IxaPoint(300, 300), dialog->GetImageResolution());
    EXPECT_EQ(IxaPoint(3000, 2000), dialog->GetPageView()->GetImageSize());
    EXPECT_FALSE(dialog->GetAdjustButton()->IsShown());
    EXPECT_EQ("10", dialog->GetSummaryWidth());
    dialog->Destroy();
}

// The preview of 2 x 2 pages of 3600 x 2400 in a 600 x 450 buffer: scale 570 / 7200, pages 285 x 190
// at (5, 25), (300, 25), (5, 225) and (300, 225).
class PagePreviewTest : public PrintDialogTest {
protected:
    // Hands the size event straight to the canvas, which handles it before the call returns. The
    // buffer therefore has the known 600 x 450 size without the dialog being shown, and the sample
    // points below can be fixed numbers.
    wxImage Buffer(qmPrintDialog* dialog)
    {
        PageViewCanvas* view = dialog->GetPageView();
        wxSizeEvent size(wxSize(600, 450));
        size.SetEventObject(view);
        view->HandleWindowEvent(size);
        return view->GetBackBuffer().ConvertToImage();
    }
    static wxColour At(const wxImage& image, int x, int y)
    {
        return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
    }
};

TEST_F(PagePreviewTest, PagesShadowsGapsAndGreenParts)
{
    qmPrintDialog* dialog = Open(5000, 4000);
    ASSERT_EQ(4, dialog->GetSummaryPages());
    const wxImage image = Buffer(dialog);
    // Stops the test if the size is wrong, since the points below are read without a bounds check.
    ASSERT_EQ(wxSize(600, 450), image.GetSize());
    const wxColour light = wxLIGHT_GREY_BRUSH->GetColour(), medium = wxMEDIUM_GREY_BRUSH->GetColour();
    const wxColour green = wxGREEN_BRUSH->GetColour();
    // The first page covers x 5 to 289 and y 25 to 214, so x 292 lies in its shadow and x 296
    // beyond it. The image begins 1025 * 570 / 7200 = 81 pixels into that page, at x 86, which
    // leaves x 45 white. The second column shows 2575 image columns, 204 pixels from x 300, so x
    // 580 is white again.
    const struct {
        const char* what;
        int x, y;
        wxColour colour;
    } cases[] = {
        {"background above the pages", 300, 10, light},
        {"gap between the columns", 296, 100, light},
        {"gap between the rows", 100, 222, light},
        {"printable outline left of the first page", 4, 100, light},
        {"printable outline right of the first page", 290, 100, light},
        {"shadow right of the first page", 292, 100, medium},
        {"shadow below the first page", 100, 217, medium},
        {"shadow below the last page", 500, 417, medium},
        {"no shadow above the first page", 100, 23, light},
        {"first page outside the image (centred offset 1025, 325)", 45, 35, *wxWHITE},
        {"first page's part", 150, 120, green},
        {"second page's part", 350, 120, green},
        {"third page's part", 150, 300, green},
        {"last page's part", 350, 300, green},
        {"last page right of the image", 580, 300, *wxWHITE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.colour, At(image, c.x, c.y)) << c.what << " at " << c.x << ", " << c.y;
    dialog->Destroy();
}

TEST_F(PagePreviewTest, PreviewImageIsStretchedOntoThePages)
{
    // 100 x 80 has the proportions of 5000 x 4000, so each preview pixel stands for 50 x 50 image
    // pixels and the colours meet at image column 2500.
    IxaImage preview(100, 80, PixelFormat(PixelLayoutBGRX8));
    preview.DrawRect(0, 0, 50, 80, 0xFFFF0000u, kRasterFillRect);
    preview.DrawRect(50, 0, 50, 80, 0xFF0000FFu, kRasterFillRect);
    qmPrintDialog* dialog = Open(5000, 4000, 300, &preview);
    ASSERT_TRUE(dialog->GetPageView()->HasPreviewBitmap());
    const wxImage image = Buffer(dialog);
    // The left half of the image lies on the first column's pages, the right half on the second's.
    EXPECT_EQ(*wxRED, At(image, 150, 120));
    // The samples keep clear of the overlap, image columns 2425 to 2574, where both colours appear
    // on both pages. Here x 150 falls near image column 807 and x 350 near 3056.
    EXPECT_EQ(*wxRED, At(image, 150, 300));
    EXPECT_EQ(*wxBLUE, At(image, 350, 120));
    EXPECT_EQ(*wxBLUE, At(image, 350, 300));
    // The preview covers only the image's part of the page; the paper around it stays white.
    EXPECT_EQ(*wxWHITE, At(image, 45, 35));
    dialog->Destroy();
}

// Fit mode: no size given, the preview fills one page's printable area keeping its proportions.
TEST_F(PagePreviewTest, FitModeFillsOnePrintableArea)
{
    IxaImage preview(100, 50, PixelFormat(PixelLayoutBGRX8));
    preview.DrawRect(0, 0, 100, 50, 0xFF00FF00u, kRasterFillRect);
    qmPrintDialog* dialog = Open(0, 0, 300, &preview);
    // The width allows a scale of 3600 / 100 = 36 and the height 2400 / 50 = 48; the smaller one
    // is used, giving 3600 x 1800.
    EXPECT_EQ(IxaPoint(3600, 1800), dialog->GetPageView()->GetImageSize());
    EXPECT_EQ(1, dialog->GetSummaryPages());
    dialog->Destroy();
}

// ---- The entry points and the system dialogs ------------------------------------------------------

TEST_F(PrintDialogTest, ShowPrintDialogAnswersOkAndCancel)
{
    for (const int answer : {wxID_OK, wxID_CANCEL}) {
        SCOPED_TRACE(answer);
        qmPrintDialog* shown = nullptr;
        // The hook answers in place of a user, so the modal loop ends by itself. ASSERT macros
        // need a function returning void, so the lambda guards the pointer with an if; a dialog of
        // another type leaves shown null and fails the check after the call.
        testsupport::ModalDialogScript script([&](wxDialog* dialog) {
            shown = dynamic_cast<qmPrintDialog*>(dialog);
            if (shown) {
                // The fractions of 300.5 and 300.9 are cut off; rounding would give 301.
                EXPECT_EQ(IxaPoint(300, 300), shown->GetImageResolution());
                EXPECT_EQ(IxaPoint(2000, 1000), shown->GetPageView()->GetImageSize());
            }
            return answer;
        });
        EXPECT_EQ(answer == wxID_OK, ShowPrintDialog(frame(), 2000, 1000, nullptr, nullptr, nullptr, 300.5, 300.9));
        EXPECT_NE(shown, nullptr);
        EXPECT_EQ(1, script.entered());
    }
}

TEST_F(PrintDialogTest, ShowPrintDialogRefusesAPaperOfNoSize)
{
    wxPrintData& data = GetSharedPrintData();
    data.SetPaperId(wxPAPER_NONE);
    data.SetPaperSize(wxSize(0, 0));
    // The dialog data holds its own copy of the print data, so the empty paper has to be stored
    // there as well.
    GetSharedPrintDialogData().SetPrintData(data);
    // Answers OK so that a dialog shown by mistake would turn the result true instead of blocking
    // the test.
    testsupport::ModalDialogScript script([](wxDialog*) { return wxID_OK; });
    EXPECT_FALSE(ShowPrintDialog(frame(), 2000, 1000, nullptr, nullptr, nullptr, 300, 300));
    EXPECT_EQ(0, script.entered()) << "nothing is shown";
}

// A confirmed setup makes a new current printer with its defaults; the dialog centres again and
// re-applies the ignored margins.
TEST_F(PrintDialogTest, SetupDialogsMakeANewPrinter)
{
    const struct {
        const char* what;
        bool page;
        int answer;
    } cases[] = {
        {"printer setup confirmed", false, wxID_OK},
        {"printer setup cancelled", false, wxID_CANCEL},
        {"page setup confirmed", true, wxID_OK},
        {"page setup cancelled", true, wxID_CANCEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qmPrintDialog* dialog = Open(3000, 2000);
        // Takes the overlap off its default, so that the 150 expected below can only come from a
        // new printer.
        ASSERT_TRUE(testsupport::SendCheckBox(dialog->GetOverlapCheck(), false));
        wxDialog* system = nullptr;
        testsupport::ModalDialogScript script([&](wxDialog* d) {
            // Kept only to be compared with null; the dialog may be gone by the time the call
            // returns.
            system = d;
            return c.answer;
        });
        ASSERT_TRUE(testsupport::SendButtonClick(c.page ? dialog->GetPageSetupButton() : dialog->GetPrinterSetupButton()));
        EXPECT_EQ(1, script.entered());
        EXPECT_NE(system, nullptr);
        ASSERT_NE(printer(), nullptr);
        // Every setup starts from a fresh printer, confirmed or not.
        EXPECT_EQ(IxaPoint(150, 150), printer()->GetOverlap());
        EXPECT_EQ(IxaPoint(-1, -1), printer()->GetOffset());
        EXPECT_EQ(IxaPoint(0, 0), printer()->GetMarginTopLeft(true));
        // The new printer does not carry the page size set in SetUp, so the exact number of pages
        // is left open.
        EXPECT_GT(dialog->GetSummaryPages(), 0);
        dialog->Destroy();
        // Destroy() puts off the deletion of a top-level window until events are handled; this
        // lets it finish before the next case opens its dialog.
        testsupport::PumpPending();
    }
}

TEST_F(PrintDialogTest, PrinterSetupCopiesTheChoiceIntoTheSharedSettings)
{
    testsupport::ModalDialogScript script([](wxDialog* d) {
        // What the user picks in the system dialog: landscape.
        if (auto* print = dynamic_cast<wxPrintDialogBase*>(d))
            print->GetPrintDialogData().GetPrintData().SetOrientation(wxLANDSCAPE);
        return wxID_OK;
    });
    // Starts from portrait so that landscape can only come from the dialog. The choice has to
    // reach both shared records, the print data and the copy inside the dialog data.
    GetSharedPrintData().SetPaperId(wxPAPER_A4);
    GetSharedPrintData().SetOrientation(wxPORTRAIT);
    EXPECT_TRUE(ShowPrinterSetup(frame()));
    EXPECT_EQ(wxLANDSCAPE, GetSharedPrintData().GetOrientation());
    EXPECT_EQ(wxLANDSCAPE, GetSharedPrintDialogData().GetPrintData().GetOrientation());
    const IxaPoint page = printer()->GetPageSize();
    EXPECT_GT(page.x, page.y) << "the new printer measures the landscape paper";
}

// ---- Pictures for review (label "screens", build/screens) -----------------------------------------

class Screens : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        m_locale = std::make_unique<testsupport::ScopedLocale>("C");
        // A4 at 300 pixels per inch, the printer measured from the print data.
        GetSharedPrintDialogData().GetPrintData().SetPaperId(wxPAPER_A4);
        // The paper is chosen first because the printer is measured from the print data here. No
        // page values are forced afterwards, unlike in PrintDialogTest.
        InitPrintData();
        // A picture to lay out: sky, ground and a sun, so the parts on each page can be told apart.
        m_picture = std::make_unique<IxaImage>(800, 600, PixelFormat(PixelLayoutBGRX8));
        // Later rectangles cover earlier ones. The last one spans rows 300 to 459 and so crosses
        // the horizon at row 380.
        m_picture->DrawRect(0, 0, 800, 380, 0xFF6FA8DCu, kRasterFillRect);
        m_picture->DrawRect(0, 380, 800, 220, 0xFF5B8C3Au, kRasterFillRect);
        m_picture->DrawRect(560, 80, 120, 120, 0xFFF4C542u, kRasterFillRect);
        m_picture->DrawRect(100, 300, 200, 160, 0xFF8E5B3Cu, kRasterFillRect);
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        SetCurrentPrinter(nullptr);
        m_locale.reset();
    }
    qmPrintDialog* Open(int width, int height, double resolution)
    {
        auto* dialog = new qmPrintDialog(frame(), true);
        dialog->SetImage(width, height, m_picture.get(), resolution, resolution);
        return dialog;
    }
    // Pending events are handled before the capture so that the picture shows the finished window.
    // A failed ASSERT leaves only this function, not the calling test, so it is called last.
    void Take(qmPrintDialog* dialog, const char* name)
    {
        ASSERT_TRUE(testsupport::ShowAndWait(dialog));
        testsupport::PumpPending();
        EXPECT_TRUE(testsupport::SaveScreenshot(dialog, name));
        dialog->Destroy();
    }

    std::unique_ptr<testsupport::ScopedLocale> m_locale;
    std::unique_ptr<IxaImage> m_picture;
};

TEST_F(Screens, PrintDialogOnePage)
{
    // A4 at 300 pixels per inch is about 2480 x 3508 pixels, so this image fits on one page.
    qmPrintDialog* dialog = Open(2000, 1500, 300);
    EXPECT_EQ(1, dialog->GetSummaryPages());
    Take(dialog, "print-dialog-one-page");
}

TEST_F(Screens, PrintDialogTwoByTwoPagesWithTheWarning)
{
    qmPrintDialog* dialog = Open(4000, 5000, 240);
    // Two columns cover about 2 * 2480 - 150 = 4810 pixels and two rows about 6866, enough for
    // 4000 x 5000, while one page is too small on either axis.
    EXPECT_EQ(4, dialog->GetSummaryPages());
    EXPECT_TRUE(dialog->GetWarningText()->IsShown());
    Take(dialog, "print-dialog-2x2");
}

TEST_F(Screens, PrintDialogCustomOffsets)
{
    qmPrintDialog* dialog = Open(2000, 1500, 300);
    ASSERT_TRUE(testsupport::SendChoiceSelection(dialog->GetOffsetChoice(), 1));
    ASSERT_TRUE(testsupport::SendChoiceSelection(dialog->GetUnitChoice(), 0));
    // One edit at a time, as the user makes them: each change updates both editors from the printer.
    dialog->GetHorizontalEditor()->SetValue(true, 150);
    ASSERT_TRUE(testsupport::PumpUntil([] { return GetCurrentPrinter()->GetOffset().x == 150; }));
    dialog->GetVerticalEditor()->SetValue(true, 600);
    // Waits for both axes, because the 150 typed first has to survive the vertical edit.
    ASSERT_TRUE(testsupport::PumpUntil([] { return GetCurrentPrinter()->GetOffset() == IxaPoint(150, 600); }));
    Take(dialog, "print-dialog-custom");
}

}  // namespace
