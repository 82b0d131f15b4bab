// The main window's information about the source image: the memory it takes and its file size, its
// colour mode, its size in the user's unit and its resolution. The panel keeps the last units it
// accepted, so the dimensions stay in the user's last absolute unit from one document to the next,
// and it is enabled exactly while a description is shown. Main thread only.
#pragma once

#include <cstdint>

#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "foundation/size_units.h"

namespace qm {
class BasicImageInfo;
}
class qmOriginalView;

class qmOriginalPanel : public wxPanel {
public:
    // withFrame: the texts sit in a titled box.
    qmOriginalPanel(wxWindow* parent, qmOriginalView* view, bool withFrame);

    // info null: no single document ("-" everywhere, disabled). fileSize 0: no file (a host image),
    // so only the memory size shows. showSize false hides the size line and the colour mode.
    // UnitNone or a percent unit stands for the unit the size panel remembers.
    void SetImageInfo(const qm::BasicImageInfo* info, int64_t fileSize, bool showSize, SizeUnit sizeUnit,
                      SizeUnit resUnit);

    qmOriginalView* GetView() const { return m_view; }
    bool ShowsLengthUnits() const { return m_lengthUnits; }
    SizeUnit GetSizeUnit() const { return m_sizeUnit; }
    SizeUnit GetResolutionUnit() const { return m_resUnit; }
    wxStaticBox* GetBox() const { return m_box; }
    wxStaticText* GetSizeText() const { return m_sizeText; }
    wxStaticText* GetModeText() const { return m_modeText; }
    wxStaticText* GetDimensionsText() const { return m_dimText; }
    wxStaticText* GetResolutionText() const { return m_resText; }

private:
    qmOriginalView* m_view;
    bool m_lengthUnits;
    wxStaticBox* m_box = nullptr;
    wxStaticText* m_sizeText = nullptr;
    wxStaticText* m_modeText = nullptr;
    wxStaticText* m_dimText = nullptr;
    SizeUnit m_sizeUnit;
    wxStaticText* m_resText = nullptr;
    SizeUnit m_resUnit;
};
