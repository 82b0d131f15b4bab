// Undoable edits of a resize document's source image: crop to the navigator's selection (keeping the
// output scale, or keeping the output size), flip, quarter turns and reset (mnFilterCommand), and the
// command processor every resize document owns (qmCommandProcessor), whose Undo and Redo menu labels
// are translated.
// Main thread only: commands change the document and its source transform without a lock and call the
// views. A command borrows its document and navigator view; once submitted it belongs to the
// processor, which deletes it when Do fails. Do and Undo answer false, changing nothing, while the
// preview navigator is stopping its render (render_stop_flag.h) or when the source refuses the crop.
#pragma once

#include <cstdint>

#include <wx/cmdproc.h>
#include <wx/string.h>

#include "foundation/crop_rect.h"

class FilterDoc;
class wxView;

// Which edit a command makes; the names are the commands' names (and menu label texts).
enum FilterCommandType : int32_t {
    FilterCommandCrop = 1,            // "Crop": absolute output sizes shrink with the image
    FilterCommandCropExtend = 2,      // "Crop-Extend": the output size settings stay as they are
    FilterCommandFlipHorizontal = 3,  // "Flip Horizontal"
    FilterCommandFlipVertical = 4,    // "Flip Vertical"
    FilterCommandRotateLeft = 5,      // "Rotate Left"
    FilterCommandRotateRight = 6,     // "Rotate Right"
    FilterCommandResetImage = 7,      // "Reset Image": cannot be undone
};

// The untranslated name of a command type; "" for values outside 1-7.
wxString GetFilterCommandName(FilterCommandType type);

class mnFilterCommand : public wxCommand {
public:
    // An undoable crop (types 1 and 2) to `rect`, in fractions of the image as the navigator shows it
    // (already cropped and turned).
    mnFilterCommand(const wxString& name, FilterCommandType type, FilterDoc* document, const CropRect& rect);
    // Flips, turns and the reset; `navigator` is the view that issued a flip or turn (may be null).
    mnFilterCommand(const wxString& name, FilterCommandType type, FilterDoc* document, wxView* navigator,
                    bool canUndo);
    ~mnFilterCommand() override;

    bool Do() override;
    bool Undo() override;

    FilterCommandType GetType() const { return m_type; }
    const CropRect& GetRect() const { return m_rect; }
    // The source's crop before the last Do of a crop command; unset until then.
    const CropRect& GetUndoRect() const { return m_undoRect; }

private:
    bool Apply(bool undo);
    // Crops the source to `crop` (fractions of the decoded image); with `scale`, every absolute
    // output size follows the change of the cropped size. False when the source refuses the crop.
    bool ApplyCrop(const CropRect& crop, bool scale);
    // The crop a Do of a crop command sets, in fractions of the decoded image.
    CropRect ComposeCrop() const;

    FilterCommandType m_type;
    FilterDoc* m_document;  // not owned
    CropRect m_rect;
    CropRect m_undoRect;
    wxView* m_navigator;  // not owned
};

class qmCommandProcessor : public wxCommandProcessor {
public:
    // -1: an unlimited history.
    explicit qmCommandProcessor(int maxCommands = -1);

    // With an edit menu attached: the Undo and Redo items take the labels below and are enabled as
    // far as there is something to undo or redo. Without one, nothing.
    void SetMenuStrings() override;

    // "Undo", "Undo <name>" or "Can't Undo <name>", translated, then the undo accelerator text.
    wxString GetUndoLabel() const;
    // "Redo" or "Redo <name>", translated, then the redo accelerator text.
    wxString GetRedoLabel() const;
};
