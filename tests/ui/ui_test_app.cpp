// The application object of the controls' test program: an image application, so the panels find the
// units the size panel remembers, without the OpenCL manager and start-up work of a real start.
#include "appframe/image_app/image_app.h"
#include "support/window_test.h"

namespace {

class UiTestApp : public qmImageApp {
public:
    bool OnInit() override { return true; }
    bool OnInitApp() override { return true; }
    uint32_t GetProductId() override { return kNoProductId; }
    void OpenFile(const wxString&, bool) override {}
    bool SaveTempTiff(wxString&, wxWindow*&) override { return false; }
};

}  // namespace

wxApp* testsupport::CreateTestApp()
{
    return new UiTestApp;
}
