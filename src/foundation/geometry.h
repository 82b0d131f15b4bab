// Point and rectangle values in int, float and double coordinates.
// Plain values: any thread may use them, nothing is owned, nothing allocates.
// A rectangle's right edge is x + width and its bottom edge y + height, both exclusive; the default
// rectangle is {0, 0, -1, -1}. Integer results that would leave the 32-bit range are clamped to it
// (and NaN reads as 0), so hostile sizes give odd rectangles, never undefined arithmetic.
#pragma once

#include <cstdint>

struct IxaPointF;
struct IxaPointD;
struct IxaRectD;

struct IxaPoint {
    int32_t x = 0;
    int32_t y = 0;

    IxaPoint() = default;
    IxaPoint(int32_t px, int32_t py) : x(px), y(py) {}
    explicit IxaPoint(const IxaPointF& p);  // truncates toward zero
    IxaPoint(const IxaPoint&) = default;
    IxaPoint& operator=(const IxaPoint&) = default;

    // Truncates toward zero; a divisor of 0 gives {0, 0}.
    IxaPoint operator/(int d) const;
    bool operator==(const IxaPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const IxaPoint& o) const { return x != o.x || y != o.y; }
};

struct IxaPointF {
    float x = 0;
    float y = 0;

    IxaPointF() = default;
    IxaPointF(float px, float py) : x(px), y(py) {}
    IxaPointF(double px, double py) : x(float(px)), y(float(py)) {}
    explicit IxaPointF(const IxaPointD& p);
    IxaPointF(const IxaPointF&) = default;
    IxaPointF& operator=(const IxaPointF&) = default;

    IxaPointF operator-(const IxaPointF& o) const { return IxaPointF(x - o.x, y - o.y); }
    IxaPointF operator*(float f) const { return IxaPointF(x * f, y * f); }
    bool operator==(const IxaPointF& o) const { return x == o.x && y == o.y; }
    bool operator!=(const IxaPointF& o) const { return !(*this == o); }
};

struct IxaPointD {
    double x = 0;
    double y = 0;

    IxaPointD() = default;
    IxaPointD(double px, double py) : x(px), y(py) {}
    IxaPointD(const IxaPointD&) = default;
    IxaPointD& operator=(const IxaPointD&) = default;

    bool operator==(const IxaPointD& o) const { return x == o.x && y == o.y; }
    bool operator!=(const IxaPointD& o) const { return !(*this == o); }
};

struct IxaRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = -1;
    int32_t height = -1;

    IxaRect() = default;
    IxaRect(int32_t px, int32_t py, int32_t w, int32_t h) : x(px), y(py), width(w), height(h) {}
    // The smallest integer rectangle that covers the double one.
    explicit IxaRect(const IxaRectD& r);
    IxaRect(const IxaRect&) = default;
    IxaRect& operator=(const IxaRect&) = default;

    bool operator==(const IxaRect& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    bool operator!=(const IxaRect& o) const { return !(*this == o); }

    // Rectangles that only touch do not overlap; no overlap makes all four fields 0.
    void IntersectWith(const IxaRect& other);
    static IxaRect Intersect(const IxaRect& a, const IxaRect& b);
    // Only a zero width or height counts as empty here: the default rectangle (size -1) takes part.
    void UnionWith(const IxaRect& other);
    static IxaRect Union(const IxaRect& a, const IxaRect& b);
    // Negative amounts shrink.
    void Inflate(int32_t left, int32_t top, int32_t right, int32_t bottom);
};

struct IxaRectF {
    float x = 0;
    float y = 0;
    float width = -1;
    float height = -1;

    IxaRectF() = default;
    IxaRectF(float px, float py, float w, float h) : x(px), y(py), width(w), height(h) {}
    explicit IxaRectF(const IxaRectD& r);  // narrows each field
    IxaRectF(const IxaRectF&) = default;
    IxaRectF& operator=(const IxaRectF&) = default;

    bool operator==(const IxaRectF& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    bool operator!=(const IxaRectF& o) const { return !(*this == o); }

    void IntersectWith(const IxaRectF& other);
};

struct IxaRectD {
    double x = 0;
    double y = 0;
    double width = -1;
    double height = -1;

    IxaRectD() = default;
    IxaRectD(double px, double py, double w, double h) : x(px), y(py), width(w), height(h) {}
    IxaRectD(const IxaRectD&) = default;
    IxaRectD& operator=(const IxaRectD&) = default;

    bool operator==(const IxaRectD& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    bool operator!=(const IxaRectD& o) const { return !(*this == o); }
};
