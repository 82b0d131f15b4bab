// qmToolWindow: the row of small buttons above the preview: the navigation and selection tools, the
// image commands (crop to the selection, flip, rotate) and the four preview layouts. It forwards every
// click to the navigator, and the navigator tells it the current tool and whether a crop is possible
// through NavigatorToolPalette (the navigator sits below this library and knows the palette only so;
// InstallToolPaletteMaker hands the navigator the maker it calls from CreateToolWindow).
// Main thread only. A child of the navigator's parent, destroyed with it; the navigator is borrowed.
// Nothing fails: without the image tools their buttons are null and their calls do nothing.
#pragma once

#include <wx/bmpbuttn.h>
#include <wx/panel.h>

#include "navigator/wx_image_navigator.h"

class qmToggleButton;

class qmToolWindow : public wxPanel, public NavigatorToolPalette {
public:
    qmToolWindow(wxWindow* parent, wxImageNavigator* navigator, bool includeImageTools);

    // ---- NavigatorToolPalette ----
    wxWindow* GetPaletteWindow() override { return this; }
    bool HasImageTools() const override { return m_cropButton != nullptr; }
    void SetToolMode(int mode) override;
    void EnableCrop(bool enable) override;
    void EnableImageCommands(bool enable) override;
    void EnableLayouts(bool enable) override;

    // The row of buttons at its own width even where the panel is narrower: the buttons beyond the
    // panel's right end are cut off, never squeezed below the size the toolkit draws them at.
    bool Layout() override;

    void OnButton(wxCommandEvent& event);

    // The four preview layouts, in the order of their buttons: single, halves, columns, rows.
    static constexpr int kLayoutCount = 4;
    // What pressing that layout's button does: it alone stays pressed and the navigator takes the
    // layout. An index out of range does nothing.
    void SelectLayout(int layout);
    // The pressed layout button's index; -1 when none is pressed.
    int GetLayout() const;

    qmToggleButton* GetNavigationTool() const { return m_navigationTool; }
    qmToggleButton* GetSelectionTool() const { return m_selectionTool; }
    wxBitmapButton* GetCropButton() const { return m_cropButton; }
    wxBitmapButton* GetFlipHorizontalButton() const { return m_flipHorizontalButton; }
    wxBitmapButton* GetFlipVerticalButton() const { return m_flipVerticalButton; }
    wxBitmapButton* GetRotateLeftButton() const { return m_rotateLeftButton; }
    wxBitmapButton* GetRotateRightButton() const { return m_rotateRightButton; }
    qmToggleButton* GetSingleButton() const { return m_singleButton; }
    qmToggleButton* GetHalvesButton() const { return m_halvesButton; }
    qmToggleButton* GetColumnsButton() const { return m_columnsButton; }
    qmToggleButton* GetRowsButton() const { return m_rowsButton; }
    int GetToolMode() const { return m_toolMode; }

    // An image command button: the XPM picture with magenta made transparent, 32 x 24 pixels.
    static wxBitmapButton* CreateImageButton(wxWindow* parent, const char* const* xpm, const wxString& tooltip);
    // The 16 x 16 picture of a tool or command button (0 navigation, 1 selection, 2 crop, 3 flip
    // horizontally, 4 flip vertically, 5 rotate left, 6 rotate right), magenta where transparent.
    static wxImage GetButtonImage(int index);

private:
    qmToggleButton* m_navigationTool = nullptr;
    qmToggleButton* m_selectionTool = nullptr;
    wxBitmapButton* m_cropButton = nullptr;
    wxBitmapButton* m_flipHorizontalButton = nullptr;
    wxBitmapButton* m_flipVerticalButton = nullptr;
    wxBitmapButton* m_rotateLeftButton = nullptr;
    wxBitmapButton* m_rotateRightButton = nullptr;
    qmToggleButton* m_singleButton = nullptr;
    qmToggleButton* m_halvesButton = nullptr;
    qmToggleButton* m_columnsButton = nullptr;
    qmToggleButton* m_rowsButton = nullptr;
    wxImageNavigator* m_navigator;
    int m_toolMode = 0;
};

// Hands the navigator the maker of these palettes; the main window calls it before it makes one.
void InstallToolPaletteMaker();
