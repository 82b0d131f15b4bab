// mnUpdateViewHint: the hint object that document edits pass to the views' update operation, saying
// what changed so that the preview navigator and the panels redo only what they must.
// Main thread, like every view update. The hint is owned by whoever sends it (usually on the stack)
// and lives only for the update call; its document pointer is borrowed. Nothing here fails.
#pragma once

#include <cstdint>

#include <wx/object.h>

class FilterDoc;

// Bits of mnUpdateViewHint::m_kind.
enum UpdateViewHintKind : uint32_t {
    kHintSourceChanged = 0x2,         // the source or its geometry: set source and output size again
    kHintOutputSizeChanged = 0x4,     // take the new output pixel size
    kHintMethodChanged = 0x8,         // take a copy of the document's method
    kHintTransformChanged = 0x20000,  // restart a running preview render
    kHintImageEditPending = 0x40000,  // stop rendering, nothing else: an image edit follows
};

class mnUpdateViewHint : public wxObject {
public:
    // Every hint of this system is made with value 6 and flag true; the document starts null.
    mnUpdateViewHint(uint32_t kind, int32_t value, bool flag)
        : m_kind(kind), m_value(value), m_flag(flag), m_document(nullptr)
    {
    }

    uint32_t GetKind() const { return m_kind; }
    bool HasKind(uint32_t bits) const { return (m_kind & bits) != 0; }
    void AddKind(uint32_t bits) { m_kind |= bits; }
    int32_t GetValue() const { return m_value; }
    bool GetFlag() const { return m_flag; }
    FilterDoc* GetDocument() const { return m_document; }
    void SetDocument(FilterDoc* document) { m_document = document; }

private:
    uint32_t m_kind;
    int32_t m_value;
    bool m_flag;
    FilterDoc* m_document;  // not owned

    wxDECLARE_CLASS(mnUpdateViewHint);
};
