#include "documents/edit_commands.h"

#include <cmath>

#include <wx/docview.h>
#include <wx/menu.h>

#include "appframe/translation.h"
#include "documents/render_stop_flag.h"
#include "documents/resize_document.h"
#include "documents/update_view_hint.h"

namespace {

// Every hint of the system carries these.
constexpr int32_t kHintValue = 6;
constexpr bool kHintFlag = true;

bool IsCropType(FilterCommandType type)
{
    return type == FilterCommandCrop || type == FilterCommandCropExtend;
}

// The document's processor; a document built directly rather than through a template gets its own
// here, so that its edits are undoable all the same.
wxCommandProcessor& CommandProcessorOf(FilterDoc& document)
{
    if (!document.GetCommandProcessor())
        document.SetCommandProcessor(document.OnCreateCommandProcessor());
    return *document.GetCommandProcessor();
}

wxString NameForLabel(const wxCommand& command)
{
    const wxString name = command.GetName();
    return name.empty() ? wxString("Unnamed command") : GetTranslation(name);
}

}  // namespace

wxString GetFilterCommandName(FilterCommandType type)
{
    switch (type) {
    case FilterCommandCrop: return "Crop";
    case FilterCommandCropExtend: return "Crop-Extend";
    case FilterCommandFlipHorizontal: return "Flip Horizontal";
    case FilterCommandFlipVertical: return "Flip Vertical";
    case FilterCommandRotateLeft: return "Rotate Left";
    case FilterCommandRotateRight: return "Rotate Right";
    case FilterCommandResetImage: return "Reset Image";
    }
    return wxString();
}

// ---- mnFilterCommand ---------------------------------------------------------------------------------

mnFilterCommand::mnFilterCommand(const wxString& name, FilterCommandType type, FilterDoc* document,
                                 const CropRect& rect)
    : wxCommand(true, name), m_type(type), m_document(document), m_navigator(nullptr)
{
    // The rectangle is in fractions whatever its flag says (a default CropRect is flagged as pixels),
    // and the flag decides how it is turned back into the stored orientation.
    m_rect.ResetRelative();
    m_rect.rect = rect.rect;
    m_rect.isSet = rect.isSet;
    m_undoRect.ResetRelative();
}

mnFilterCommand::mnFilterCommand(const wxString& name, FilterCommandType type, FilterDoc* document,
                                 wxView* navigator, bool canUndo)
    : wxCommand(canUndo, name), m_type(type), m_document(document), m_navigator(navigator)
{
    m_rect.ResetRelative();
    m_undoRect.ResetRelative();
}

mnFilterCommand::~mnFilterCommand() = default;

bool mnFilterCommand::Do()
{
    return Apply(false);
}

bool mnFilterCommand::Undo()
{
    return Apply(true);
}

CropRect mnFilterCommand::ComposeCrop() const
{
    const mnImage& source = m_document->GetSourceImage();
    const ImageTransform& transform = source.GetTransform();
    const IxaRectF outer = transform.GetEffectiveCrop().rect;
    // Mapping works on whole pixels and would widen an empty (or unreadable) selection to one; kept
    // empty, the source refuses it below.
    const IxaRectF& r = m_rect.rect;
    if (!(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
          r.width > 0 && r.height > 0)) {
        CropRect empty;
        empty.SetRelative(IxaRectF(outer.x, outer.y, 0, 0));
        return empty;
    }
    const SourceImageSize shown = source.GetCroppedSize();
    // The selection was made on the image as shown; undo the turns, then the flip, to reach the
    // stored orientation in which the crop is kept.
    const CropRect stored = m_rect.Transformed(shown.width, shown.height, (4 - transform.GetQuarterTurns()) % 4,
                                               transform.IsFlipped());
    // The shown image is the current crop with its aspect, so the selection is a part of that.
    const IxaRectF& inner = stored.rect;
    CropRect composed;
    composed.SetRelative(IxaRectF(inner.x * outer.width + outer.x, inner.y * outer.height + outer.y,
                                  inner.width * outer.width, inner.height * outer.height));
    return composed;
}

bool mnFilterCommand::ApplyCrop(const CropRect& crop, bool scale)
{
    mnImage& source = m_document->GetSourceImage();
    ImageTransform& transform = source.GetTransform();
    // The scale to keep is that of the image as the user saw it, aspect constraint included.
    const SourceImageSize before = source.GetCroppedSize();
    // The new crop is exactly the rectangle given: a constraint on the old one must not narrow it
    // again (the output proportions are applied afresh below).
    transform.SetRelativeRect(IxaRectD(0, 0, 1, 1));
    transform.SetAspectRatio(-1);
    if (!transform.SetCropRect(crop))
        return false;
    m_document->SetSelection(CropRect());
    if (scale)
        m_document->ScaleSizeForCrop(before, source.GetCroppedSize());
    return true;
}

bool mnFilterCommand::Apply(bool undo)
{
    // The navigator's render thread may still be reading this source's lines.
    if (GetRenderStopFlag() || !m_document)
        return false;
    if (undo && m_type == FilterCommandResetImage)
        return false;

    mnImage& source = m_document->GetSourceImage();
    ImageTransform& transform = source.GetTransform();

    // A crop the source refuses (nothing of the image left) must leave everything as it is, the
    // preview included, and must not become a step of the history.
    CropRect cropTarget;
    if (IsCropType(m_type)) {
        cropTarget = undo ? m_undoRect : ComposeCrop();
        ImageTransform trial = transform;
        trial.SetRelativeRect(IxaRectD(0, 0, 1, 1));
        trial.SetAspectRatio(-1);
        if (!trial.SetCropRect(cropTarget))
            return false;
    }

    wxDocument* owner = m_document->GetOwner();
    if (owner) {
        if (wxView* first = owner->GetFirstView()) {
            mnUpdateViewHint stop(kHintImageEditPending, kHintValue, kHintFlag);
            first->OnUpdate(nullptr, &stop);
        }
    }

    mnUpdateViewHint hint(kHintTransformChanged, kHintValue, kHintFlag);
    bool fullUpdate = false;

    switch (m_type) {
    case FilterCommandCrop:
    case FilterCommandCropExtend:
        if (!undo)
            m_undoRect = transform.GetEffectiveCrop();
        ApplyCrop(cropTarget, m_type == FilterCommandCrop);
        m_document->UpdateCropAspect();
        break;
    case FilterCommandFlipHorizontal:
    case FilterCommandFlipVertical: {
        // A flip is its own inverse. Shown flips become a stored flip (applied before the turns)
        // plus, where needed, a half turn: on a turned image the shown vertical axis is the stored
        // horizontal one.
        const int halfTurns = m_type == FilterCommandFlipHorizontal ? 0 : 2;
        m_document->TransformSelection(halfTurns, true);
        const int step = (transform.GetQuarterTurns() & 1) ? 2 - halfTurns : halfTurns;
        transform.Rotate(step, true);
        break;
    }
    case FilterCommandRotateLeft:
    case FilterCommandRotateRight: {
        const bool left = m_type == FilterCommandRotateLeft;
        const int turns = (left != undo) ? 3 : 1;
        m_document->TransformSelection(turns, false);
        m_document->SwapSizeSides();
        transform.Rotate(turns, false);
        m_document->UpdateCropAspect();
        fullUpdate = true;
        break;
    }
    case FilterCommandResetImage:
        m_document->TransformSelection(4 - transform.GetQuarterTurns(), transform.IsFlipped());
        transform.Reset(source.GetInfo());
        m_document->mnSizeSettings::Clear();
        fullUpdate = true;
        break;
    default:
        return false;
    }

    source.ResetLineCache();
    m_document->Modify(true);

    if (!fullUpdate && m_navigator) {
        hint.AddKind(kHintSourceChanged);
        m_navigator->OnUpdate(m_navigator, &hint);
    } else if (owner) {
        hint.AddKind(kHintSourceChanged | kHintOutputSizeChanged);
        owner->UpdateAllViews(nullptr, &hint);
    }
    return true;
}

// ---- The document's edit operations ---------------------------------------------------------------

void FilterDoc::Crop(const CropRect& crop, bool cropToScale)
{
    const FilterCommandType type = cropToScale ? FilterCommandCrop : FilterCommandCropExtend;
    CommandProcessorOf(*this).Submit(new mnFilterCommand(GetFilterCommandName(type), type, this, crop));
}

void FilterDoc::FlipHorizontal(wxView* navigator)
{
    CommandProcessorOf(*this).Submit(new mnFilterCommand(
        GetFilterCommandName(FilterCommandFlipHorizontal), FilterCommandFlipHorizontal, this, navigator, true));
}

void FilterDoc::FlipVertical(wxView* navigator)
{
    CommandProcessorOf(*this).Submit(new mnFilterCommand(GetFilterCommandName(FilterCommandFlipVertical),
                                                         FilterCommandFlipVertical, this, navigator, true));
}

void FilterDoc::RotateLeft(wxView* navigator)
{
    CommandProcessorOf(*this).Submit(new mnFilterCommand(GetFilterCommandName(FilterCommandRotateLeft),
                                                         FilterCommandRotateLeft, this, navigator, true));
}

void FilterDoc::RotateRight(wxView* navigator)
{
    CommandProcessorOf(*this).Submit(new mnFilterCommand(GetFilterCommandName(FilterCommandRotateRight),
                                                         FilterCommandRotateRight, this, navigator, true));
}

void FilterDoc::ResetImage()
{
    wxCommandProcessor& processor = CommandProcessorOf(*this);
    // Nothing before a reset can be undone after it: the reset itself cannot be.
    processor.ClearCommands();
    processor.SetMenuStrings();
    processor.Submit(new mnFilterCommand(GetFilterCommandName(FilterCommandResetImage), FilterCommandResetImage,
                                         this, nullptr, false));
}

// ---- qmCommandProcessor ----------------------------------------------------------------------------

qmCommandProcessor::qmCommandProcessor(int maxCommands) : wxCommandProcessor(maxCommands) {}

wxString qmCommandProcessor::GetUndoLabel() const
{
    const wxCommand* current = GetCurrentCommand();
    if (!current)
        return GetTranslation("Undo") + GetUndoAccelerator();
    const wxString name = NameForLabel(*current);
    const wxString label = current->CanUndo() ? wxString::Format(GetTranslation("Undo %s"), name)
                                              : wxString::Format(GetTranslation("Can't Undo %s"), name);
    return label + GetUndoAccelerator();
}

wxString qmCommandProcessor::GetRedoLabel() const
{
    const wxCommand* next = nullptr;
    if (m_currentCommand) {
        if (m_currentCommand->GetNext())
            next = static_cast<const wxCommand*>(m_currentCommand->GetNext()->GetData());
    } else if (m_commands.GetCount() != 0) {
        next = static_cast<const wxCommand*>(m_commands.GetFirst()->GetData());
    }
    if (!next)
        return GetTranslation("Redo") + GetRedoAccelerator();
    return wxString::Format(GetTranslation("Redo %s"), NameForLabel(*next)) + GetRedoAccelerator();
}

void qmCommandProcessor::SetMenuStrings()
{
#if wxUSE_MENUS
    wxMenu* menu = GetEditMenu();
    if (!menu)
        return;
    // A menu without the items is left alone rather than asserted on.
    if (menu->FindItem(wxID_UNDO)) {
        menu->SetLabel(wxID_UNDO, GetUndoLabel());
        menu->Enable(wxID_UNDO, CanUndo());
    }
    if (menu->FindItem(wxID_REDO)) {
        menu->SetLabel(wxID_REDO, GetRedoLabel());
        menu->Enable(wxID_REDO, CanRedo());
    }
#endif
}
