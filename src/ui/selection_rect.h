// SelectionRect: the geometry of the crop dialog's selection, a rectangle of fixed proportions in
// fractions of the shown image, moved and resized through eight handles and a move area. It knows no
// toolkit: positions come in as control pixels, the image's place in the control comes from SetLayout.
// A plain value for one thread. Every move and resize keeps the proportion and leaves the rectangle
// inside the image (0..1). A proportion that is not positive (empty rectangle or image) is not
// supported: the caller always sets a positive one.
#pragma once

#include "foundation/geometry.h"

class SelectionRect {
public:
    // Handle numbers: corners and edge midpoints row by row; the opposite of h (1-8) is 9 - h.
    enum Handle {
        HandleNone = 0,
        HandleTopLeft = 1,
        HandleTop = 2,
        HandleTopRight = 3,
        HandleLeft = 4,
        HandleRight = 5,
        HandleBottomLeft = 6,
        HandleBottom = 7,
        HandleBottomRight = 8,
        HandleMove = 9,
    };
    // Cursor kinds GetCursorKind answers.
    enum CursorKind {
        CursorArrow = 0,
        CursorSizeWE = 1,
        CursorSizeNS = 2,
        CursorSizeNESW = 3,
        CursorSizeNWSE = 4,
        CursorMove = 5,
    };
    // A press closer than this (squared control pixels) to a handle grabs it.
    static constexpr double kGrabDistanceSquared = 60.0;

    SelectionRect() = default;
    virtual ~SelectionRect() = default;

    // pixelAspect: the selection's width / height in image pixels; stored as a ratio of fractions.
    void SetLayout(const IxaRect& imageRect, int imageWidth, int imageHeight, double pixelAspect);
    void SetRect(const IxaRectD& rect) { m_rect = rect; }
    const IxaRectD& GetRect() const { return m_rect; }
    double GetAspect() const { return m_aspect; }
    const IxaRect& GetImageRect() const { return m_imageRect; }
    int GetHandle() const { return m_handle; }

    // The selection in control pixels inside imageRect (doubles, clamped into it).
    IxaRectD GetPixelRect(const IxaRect& imageRect) const;
    int HitTest(int x, int y) const;
    void BeginDrag(int x, int y);
    void Drag(int x, int y);
    void EndDrag() { m_handle = HandleNone; }
    int GetCursorKind(int x, int y) const;
    // The largest rectangle of the proportion centred on (centreX, centreY) as far as the image allows.
    void Maximize(double centreX, double centreY);
    static IxaPointD GetHandlePoint(const IxaRectD& rect, int handle);

private:
    void DragMove(int x, int y);
    void DragResize(int x, int y);

    IxaRectD m_rect{-1, -1, -1, -1};
    double m_aspect = -1.0;
    IxaRect m_imageRect{-1, -1, -1, -1};
    int m_imageWidth = -1;
    int m_imageHeight = -1;
    IxaPoint m_dragStart;
    IxaPointD m_anchor;
    int m_handle = HandleNone;
};
