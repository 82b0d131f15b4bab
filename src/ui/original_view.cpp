/*
 * Passes image descriptions unchanged to the panel, which it creates under the given parent with a
 * pointer back to itself.
 */
#include "ui/original_view.h"

qmOriginalView::qmOriginalView(wxWindow* parent, bool withFrame)
    : m_panel(new qmOriginalPanel(parent, this, withFrame))
{
}

void qmOriginalView::SetImageInfo(const qm::BasicImageInfo* info, int64_t fileSize, bool showSize,
                                  SizeUnit sizeUnit, SizeUnit resUnit)
{
    m_panel->SetImageInfo(info, fileSize, showSize, sizeUnit, resUnit);
}
