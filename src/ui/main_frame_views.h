// The two views the main window adds to the batch document's views: the frame view, which only makes
// the window one of the document's views, and the original-image view, which turns the document's
// single source into the description the "Original Image" pane shows.
// Main thread only. The views are owned by the main window; the panel is a child of the given parent.
#pragma once

#include "image/image_info.h"
#include "ui/original_view.h"

#include <wx/docview.h>

#include <cstdint>

class MainFrame;

class mnFrameView : public wxView {
public:
    explicit mnFrameView(MainFrame* frame) : m_frame(frame) {}
    ~mnFrameView() override;

    MainFrame* GetFrame() const { return m_frame; }
    void OnDraw(wxDC*) override {}
    // Looks at the attached document and changes nothing.
    void OnUpdate(wxView* sender, wxObject* hint) override;

private:
    MainFrame* m_frame;  // not owned
};

// What the original-image pane was last given.
struct OriginalViewInfo {
    bool hasImage = false;
    qm::BasicImageInfo image;
    int64_t fileSize = 0;
    bool showSize = true;
    int32_t sizeUnit = 11;
    int32_t resolutionUnit = 11;
    uint64_t updates = 0;  // how many descriptions were handed over
};

class mnOriginalView : public qmOriginalView {
public:
    mnOriginalView(wxWindow* parent, bool frame) : qmOriginalView(parent, frame) {}
    ~mnOriginalView() override;

    // Only a hint with the source-changed bit (or none) is looked at; see the window's description.
    void OnUpdate(wxView* sender, wxObject* hint) override;
    // Hands the description to the pane's panel and keeps what it was given.
    void SetImageInfo(const qm::BasicImageInfo* image, int64_t fileSize, bool showSize, SizeUnit sizeUnit,
                      SizeUnit resolutionUnit);
    const OriginalViewInfo& GetShownInfo() const { return m_shown; }

private:
    OriginalViewInfo m_shown;
};
