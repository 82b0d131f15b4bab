// qmSelectionRectView: the rectangle the selection tool draws over a preview window. It is held in
// source pixels, drawn into the window's composed image with marching ants and eight handles, resized
// by its handles or moved, scrolls the view when dragged past the window's edge, and can keep the
// output's proportions. The preview window hands it the mouse events; it only receives its own timer's.
// Main thread only. Owned by its preview window, which deletes it; the navigator is borrowed.
// Nothing fails: a rectangle left without area after clipping clears the selection on release.
#pragma once

#include <cstdint>

#include <wx/event.h>
#include <wx/timer.h>

#include "foundation/crop_rect.h"
#include "foundation/geometry.h"
#include "navigator/wx_image_navigator.h"

class IxaImage;

class qmSelectionRectView : public wxEvtHandler {
public:
    // Modes of a drag.
    static constexpr int kIdle = 0;
    static constexpr int kDrawing = 1;
    static constexpr int kResizing = 2;
    static constexpr int kMoving = 3;
    // Hit-test results: 0..7 the handles (top-left, top-middle, top-right, middle-left, middle-right,
    // bottom-left, bottom-middle, bottom-right), kInside the inside, kNoHit elsewhere.
    static constexpr int kInside = 8;
    static constexpr int kNoHit = -1;
    static constexpr int kBand = 7;           // window pixels on each side of an edge that grab it
    static constexpr int kClickSlop = 3;      // a new rectangle's release within this many pixels clears
    static constexpr int kAntsTimerMs = 50;
    static constexpr uint32_t kAntsStepMs = 245;
    static constexpr int kMoveLead = 20;      // how far ahead of a move auto-scroll looks

    qmSelectionRectView(wxImageNavigator::PreviewWindow* window, wxImageNavigator* navigator);
    ~qmSelectionRectView() override;

    void SetRectSourceCoords(const CropRect& r);
    // Shows the position in the status line, repaints and tells the navigator.
    void RefreshSelectionRect();
    // 0: free proportions; 1: the output's, refitting an existing selection.
    void SetProportionLock(int mode);
    // Returns whether the event was used.
    bool OnMouse(const wxMouseEvent& event);
    void EndSelection(const wxPoint& pos);
    void UpdateCursor(const wxPoint& pos);
    int HitTest(const wxPoint& pos) const;
    // Draws the ants (and, when idle in selection mode, the handles) into the window's composed image.
    void Draw(IxaImage& canvas, int phase, bool opaque) const;
    void StartAnts();
    void StopAnts();
    void OnTimer(wxTimerEvent& event);
    void StopAnimation();

    bool HasSelection() const;
    const CropRect& GetRect() const { return m_rect; }
    int GetMode() const { return m_mode; }
    int GetAntsPhase() const { return m_antsPhase; }
    bool IsAntsRunning() const { return m_antsTimer != nullptr; }
    bool IsAnimating() const { return m_bAnimate; }
    bool IsProportionLocked() const { return m_bLockProportion; }
    double GetAspect() const { return m_aspect; }
    // The selection in window pixels.
    IxaRect SelectionInWindow() const;

    // Handle geometry: the size of handle (dx, dy) of a rectangle r, for drawing or hit-testing, and
    // the handle's rectangle of that size.
    static IxaRect HandleSize(int dx, int dy, const IxaRect& r, bool forDrawing);
    static IxaRect HandleRect(int dx, int dy, const IxaRect& r, const IxaRect& size);
    static wxStockCursor CursorFor(int hit);

private:
    IxaPoint PointToSource(const wxPoint& pos) const;
    void SetMode(int mode);
    void SetAnchor(int handle);
    // May move a (the side centred on the anchor) as well as b.
    void ApplyAspect(IxaPoint& a, IxaPoint& b);
    void AutoScroll(const wxPoint& pos);
    void GetImageSize(int32_t& width, int32_t& height) const;

    wxImageNavigator::PreviewWindow* m_window;
    wxImageNavigator* m_navigator;
    wxTimer* m_antsTimer = nullptr;
    CropRect m_rect;
    int32_t m_antsPhase = 0;
    uint32_t m_lastTickMs = 0;
    int32_t m_mode = kIdle;
    bool m_bFreeX = true;
    bool m_bFreeY = true;
    IxaPoint m_anchor;
    double m_aspect = 1.0;
    bool m_bLockProportion = false;
    IxaPointF m_moveCentre;
    IxaPoint m_lastPos;
    IxaPoint m_pressPos;
    CropRect m_moveRect;
    bool m_bAnimate = false;
    bool m_bStatusShown = false;
};
