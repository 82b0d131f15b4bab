// The document view behind the main window's "Original Image" pane: it owns nothing but its
// information panel (a child window of the pane, destroyed with it) and draws nothing itself; the
// product's view follows the documents and hands the current source's description over.
#pragma once

#include <cstdint>

#include <wx/docview.h>

#include "ui/original_panel.h"

class qmOriginalView : public wxView {
public:
    qmOriginalView(wxWindow* parent, bool withFrame);

    qmOriginalPanel* GetPanel() const { return m_panel; }
    void SetImageInfo(const qm::BasicImageInfo* info, int64_t fileSize, bool showSize, SizeUnit sizeUnit,
                      SizeUnit resUnit);
    void OnDraw(wxDC* dc) override {}

private:
    qmOriginalPanel* m_panel;
};
