// The navigator's window-test fixture: a product navigator in a shown frame, its overview on the left
// and the preview with its tool sizer filling the rest, and small helpers that show a patterned image
// and send mouse events.
#pragma once

#include <wx/sizer.h>

#include <memory>

#include "appframe/settings_store.h"
#include "image/ixa_image.h"
#include "navigator/mn_image_navigator.h"
#include "navigator/nav_source_image.h"
#include "support/test_support.h"
#include "support/window_test.h"

class NavigatorViewTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Every case starts as a first run: its own settings folder, read afresh (an answer a case
        // stores, such as the zoom note's, stays with that case), and the run's notes not yet shown.
        ReleaseSharedConfig();
        m_config = std::make_unique<testsupport::ScopedConfigHome>();
        wxImageNavigator::ResetZoomNoteForTesting();
        m_nav = MakeNavigator();
        auto* sizer = new wxBoxSizer(wxHORIZONTAL);
        sizer->Add(m_nav->GetNavigationWindow(), 0, wxALL, 4);
        sizer->Add(m_nav->GetToolSizer(), 1, wxEXPAND);
        frame()->SetSizer(sizer);
        frame()->Layout();
        testsupport::PumpPending();
    }
    void TearDown() override
    {
        delete m_nav;
        m_nav = nullptr;
        WindowTest::TearDown();
        ReleaseSharedConfig();
        m_config.reset();
    }

    // The navigator under test; a fixture may give one that renders differently.
    virtual mnImageNavigator* MakeNavigator()
    {
        return mnImageNavigator::Create(frame(), mnImageNavigator::kOverviewWidth, mnImageNavigator::kOverviewHeight,
                                        nullptr);
    }

    // A patterned image of w x h shown at the given output size.
    void ShowImage(int w, int h, int outW, int outH)
    {
        ASSERT_TRUE(m_image.Create(w, h, PixelFormat(PixelLayoutRGB8)));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                m_image.SetPixel(x, y, 0xFF000000u | uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8 | 0x40);
        const qmNavSourceImage source(&m_image);
        m_nav->SetSource(&source, outW, outH, true, true);
        testsupport::PumpPending();
        ASSERT_TRUE(m_nav->IsReady());
    }

    static void SendMouse(wxWindow* window, wxEventType type, int x, int y, bool leftDown)
    {
        wxMouseEvent event(type);
        event.m_x = x;
        event.m_y = y;
        event.m_leftDown = leftDown;
        event.SetEventObject(window);
        event.SetId(window->GetId());
        window->ProcessWindowEvent(event);
    }

    mnImageNavigator* m_nav = nullptr;
    IxaImage m_image;
    std::unique_ptr<testsupport::ScopedConfigHome> m_config;
};
