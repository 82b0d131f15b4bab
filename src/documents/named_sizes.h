// Named output sizes: the process-wide list of paper sheets, envelopes, photo prints and screen and
// video formats that the size menus offer and that size texts may name, with look-up by label.
// Main thread only: the application fills the list once at start-up (after choosing the language)
// and empties it at shut-down; readers in between take no lock. The list owns its entries; pointers
// handed out stay valid until ClearNamedSizes. Nothing here fails loudly: a look-up that finds no
// single entry gives null, and an index outside the list gives null.
#pragma once

#include "foundation/size_units.h"

#include <cstdint>
#include <wx/string.h>

// One named size. Group openers have a label beginning with "+" (the group's name follows) and a
// unit of their members; group closers are "-" with UnitNone; separators have no label and UnitNone.
class Dimension {
public:
    Dimension(const wxString& label, double width, double height, SizeUnit unit);

    double GetWidth() const { return m_width; }
    double GetHeight() const { return m_height; }
    SizeUnit GetUnit() const { return m_unit; }
    // The label as registered (translated where its record asked for it).
    const wxString& GetName() const { return m_label; }
    bool IsSeparator() const { return m_unit == UnitNone && m_label.empty(); }
    bool IsGroupOpener() const { return m_label.StartsWith("+"); }
    bool IsGroupCloser() const { return m_label == "-" && m_unit == UnitNone; }
    // The menu text: "label (width x height unit)", or "width x height unit" without a label.
    wxString GetLabel() const;

private:
    wxString m_label;
    double m_width;
    double m_height;
    SizeUnit m_unit;
};

// One row of a table handed to RegisterNamedSizes; `unit` holds a SizeUnit value.
struct NamedSizeRecord {
    const char* label;  // null reads as empty
    bool translate;
    double width;
    double height;
    int unit;
};

// The number of rows in the built-in table.
constexpr int kBuiltInNamedSizeCount = 162;

// Appends one entry per record. Null records register the built-in table whatever the count; a
// count of 0 or below with records given adds nothing. Registering twice appends a second copy.
void RegisterNamedSizes(const NamedSizeRecord* records, int count);
// Deletes every entry; pointers from GetNamedSize and FindNamedSize become invalid.
void ClearNamedSizes();
int64_t GetNamedSizeCount();
// Null for an index outside 0 .. count - 1.
const Dimension* GetNamedSize(int64_t index);

// The entry whose label matches `text` by letters and digits alone, ignoring case: an exact match
// first, else the single shortest label beginning with the text. Null when none or several fit,
// and for a text without letters or digits (which would otherwise match separators).
const Dimension* FindNamedSize(const wxString& text);

// A value as "whole n/d" when its fraction is exactly n/d for a denominator 2 to 9 (the smallest
// wins: 8.5 is "8 1/2"), else the number in the current locale with at most three decimals.
wxString FormatInchFraction(double value);
