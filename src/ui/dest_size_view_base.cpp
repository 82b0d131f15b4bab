/*
 * Turns each edit in the size fields into a change of the selected documents and fills the fields
 * back from them. A changed field or unit choice arrives at OnValueChanged or OnUnitChanged, which
 * pack it into a request holding one value or just units. ApplySizeEdit merges that request into
 * each document while the preview is paused, and NotifyViews sends the result out as an update
 * hint. UpdateControls goes the other way: it compares the documents, blanks what they disagree on
 * and writes the rest to the controls.
 */
#include "ui/dest_size_view_base.h"

#include "appframe/image_app/image_app.h"
#include "documents/filter_doc_selection.h"
#include "documents/resize_document.h"
#include "documents/update_view_hint.h"
#include "foundation/widgets/unit_ctrl.h"
#include "ui/edit_dimension.h"
#include "ui/main_window_services.h"

#include <wx/choice.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kHintOutputSize = kHintSourceChanged | kHintOutputSizeChanged;

bool IsPixelOrPrint(SizeDimension dimension)
{
    // Relies on the four size dimensions being consecutive in the enumeration, with the
    // resolutions outside that range; the indexed loops below rely on the same order.
    return dimension >= DimPixelWidth && dimension <= DimPrintHeight;
}

// The value one dimension has in `unit` when the document computes it from its other settings.
double ComputeDimension(const mnSizeSettings& settings, const qm::BasicImageInfo& source, SizeDimension dimension,
                        SizeUnit unit)
{
    double value[5] = {0, 0, 0, 0, 0};
    SizeUnit units[5] = {UnitNone, UnitNone, UnitNone, UnitNone, UnitNone};
    // Both resolutions share slot 4, because the calculation answers a single resolution; a size
    // uses its own number as its slot.
    const int place = dimension == DimResolutionY ? 4 : int(dimension);
    units[place] = unit;
    mnSizeSettings::GetOutputSize(settings, source, place == 0 ? &value[0] : nullptr, units[0],
                                  place == 1 ? &value[1] : nullptr, units[1], place == 2 ? &value[2] : nullptr,
                                  units[2], place == 3 ? &value[3] : nullptr, units[3],
                                  place == 4 ? &value[4] : nullptr, units[4]);
    return value[place];
}

}  // namespace

bool IsCoupledAspectMode(AspectMode mode)
{
    return mode == AspectConstrain || mode == AspectWidthDrives || mode == AspectHeightDrives;
}

void UnsetSizeDimension(mnSizeSettings& settings, SizeDimension dimension)
{
    settings.SetValue(dimension, UnitNone, -1.0);
    settings.SetUnit(dimension, UnitNone);
}

SizeEditPreviewPause::SizeEditPreviewPause()
{
    // Disabled before the stop, so that no new render takes the place of the one being stopped.
    GetMainWindowServices().SetPreviewEnabled(false);
    GetMainWindowServices().StopPreview();
}

SizeEditPreviewPause::~SizeEditPreviewPause()
{
    // Enables the preview whatever its state was before the pause, so pauses must not be nested:
    // the end of an inner one would end the outer one too.
    GetMainWindowServices().SetPreviewEnabled(true);
}

// ---- EditSizeValueModifier ----------------------------------------------------------------------------

EditSizeValueModifier::EditSizeValueModifier(wxWindow* parent, UnitGroup group, int maximum, bool width)
    : m_editor(new qmEditDimension(parent, group, maximum, width))
{
}

SizeDimension EditSizeValueModifier::GetDimension()
{
    return m_editor->GetDimension();
}

double EditSizeValueModifier::GetValue()
{
    return m_editor->GetValue();
}

SizeUnit EditSizeValueModifier::GetUnit()
{
    return m_editor->GetUnit();
}

wxString EditSizeValueModifier::GetText()
{
    // An editor without a text control reads as blank, which SetAspectMode takes to mean that the
    // field shows no usable value.
    return m_editor->GetEdit() ? m_editor->GetEdit()->GetValue() : wxString();
}

wxWindow* EditSizeValueModifier::GetWindow()
{
    return m_editor;
}

void EditSizeValueModifier::SetValue(double value)
{
    m_editor->SetValue(false, value);
}

void EditSizeValueModifier::SetText(const wxString& text)
{
    m_editor->SetText(text);
}

void EditSizeValueModifier::SetUnit(SizeUnit unit, double referenceSize, double referenceResolution)
{
    m_editor->SetUnit(unit, referenceSize, referenceResolution);
}

// ---- mnDestSizeViewBase -------------------------------------------------------------------------------

void mnDestSizeViewBase::AddValueModifier(SizeValueModifier* modifier)
{
    // A null modifier leads to a null window, which fails both casts, so it is neither bound nor
    // registered.
    wxWindow* window = modifier ? modifier->GetWindow() : nullptr;
    if (dynamic_cast<qmEditRange*>(window))
        window->Bind(EVT_EDITRANGE_CHANGED, &mnDestSizeViewBase::OnValueChanged, this);
    else if (dynamic_cast<wxChoice*>(window))
        window->Bind(wxEVT_CHOICE, &mnDestSizeViewBase::OnValueChanged, this);
    else
        return;
    m_modifiers.push_back(modifier);
}

void mnDestSizeViewBase::AddUnitCtrl(qmUnitCtrl* control)
{
    if (!control)
        return;
    // Width and height share one choice: it is registered twice, but must answer once.
    bool bound = false;
    for (qmUnitCtrl* known : m_unitCtrls)
        bound = bound || known == control;
    if (!bound)
        control->Bind(wxEVT_CHOICE, &mnDestSizeViewBase::OnUnitChanged, this);
    // The duplicate entry is harmless to OnUnitChanged, which first picks the matching control and
    // then applies its unit once.
    m_unitCtrls.push_back(control);
}

void mnDestSizeViewBase::ClearControls()
{
    // Only the pointers are dropped; the event bindings stay. A late event then matches no entry,
    // and its handler just skips it.
    m_modifiers.clear();
    m_unitCtrls.clear();
}

std::vector<FilterDoc*> mnDestSizeViewBase::GetSizeDocs()
{
    std::vector<FilterDoc*> docs;
    // The cast also yields null for a missing document, so both cases end in an empty list, which
    // callers treat as nothing to do.
    auto* selection = dynamic_cast<mnFilterDocSelection*>(GetSizeDocument());
    if (!selection)
        return docs;
    const uint64_t count = selection->GetCount();
    for (uint64_t index = 0; index < count; ++index) {
        FilterDoc* doc = selection->GetDoc(index);
        if (doc && doc->GetSourceImage().GetWidth() > 0 && doc->GetSourceImage().GetHeight() > 0)
            docs.push_back(doc);
    }
    return docs;
}

void mnDestSizeViewBase::OnValueChanged(wxCommandEvent& event)
{
    for (SizeValueModifier* modifier : m_modifiers) {
        // The sender's window identifies the field. Its dimension is asked for now rather than
        // stored, since it changes with the field's unit.
        if (modifier->GetWindow() == event.GetEventObject()) {
            ApplyValue(modifier->GetDimension(), modifier->GetUnit(), modifier->GetValue());
            return;
        }
    }
    event.Skip();
}

void mnDestSizeViewBase::OnUnitChanged(wxCommandEvent& event)
{
    qmUnitCtrl* control = nullptr;
    for (qmUnitCtrl* known : m_unitCtrls) {
        if (known == event.GetEventObject())
            control = known;
    }
    if (!control) {
        event.Skip();
        return;
    }
    qmImageApp* app = GetMainWindowServices().GetImageApp();
    switch (control->GetGroup()) {
    case GroupResolution:
        // The chosen unit is stored in the application as well as applied to the documents;
        // without an application object the documents still change.
        if (app)
            app->SetResolutionUnit(control->GetUnit());
        break;
    case GroupPixel:
    case GroupLength:
    case GroupPixelAndLength:
        if (app)
            app->SetSizeUnit(control->GetUnit());
        break;
    default:
        event.Skip();
        return;
    }
    ApplyUnit(control->GetUnit());
}

void mnDestSizeViewBase::ApplyValue(SizeDimension dimension, SizeUnit unit, double value)
{
    // The request serves as a carrier: a dimension with a value means "set this", one with only a
    // unit means "convert to this".
    ResampleJobMain request;
    request.SetValue(dimension, unit, value);
    ApplySizeEdit(request, dimension, true);
}

void mnDestSizeViewBase::ApplyUnit(SizeUnit unit)
{
    if (!IsValidUnit(unit))
        return;
    ResampleJobMain request;
    // Units without values, for both sides at once. The width dimension is then reported as the
    // edited one, which UpdateControls relies on when it sets the units of a width and height pair
    // together.
    request.SetUnit(GetDimensionOfUnit(unit, true), unit);
    request.SetUnit(GetDimensionOfUnit(unit, false), unit);
    ApplySizeEdit(request, GetDimensionOfUnit(unit, true), false);
}

void mnDestSizeViewBase::NotifyViews(SizeDimension dimension, bool valueEdit)
{
    UpdateAdjustButton();
    wxDocument* doc = GetSizeDocument();
    if (!doc)
        return;
    doc->Modify(true);
    // The hint lives on the stack, so views must take what they need from it during the update.
    // The null sender means that no view is left out, including this one.
    mnUpdateViewHint hint(kHintOutputSize, dimension, valueEdit);
    doc->UpdateAllViews(nullptr, &hint);
}

void mnDestSizeViewBase::ApplySizeEdit(FilterDoc& request, SizeDimension dimension, bool valueEdit)
{
    const std::vector<FilterDoc*> docs = GetSizeDocs();
    if (docs.empty())
        return;
    // Lives until the function returns, so the preview also rests while NotifyViews updates the
    // views.
    SizeEditPreviewPause pause;
    const mnSizeSettings& r = request;
    for (FilterDoc* p : docs) {
        mnSizeSettings& s = *p;
        const qm::BasicImageInfo source = p->GetSourceImage().GetImageInfo(false);
        // Read before ConstrainProportions gets a chance to change the mode; the tests for stale
        // values below need the mode from before the edit.
        const AspectMode oldMode = s.GetSizeMode();
        bool handled = false;
        bool drop = false;
        bool convert[mnSizeSettings::kDimensionCount] = {};
        for (int index = 0; index < mnSizeSettings::kDimensionCount; ++index) {
            const SizeDimension i = SizeDimension(index);
            const SizeUnit unit = r.GetUnit(i);
            // Only the first value in dimension order is applied. After it, and for dimensions
            // without a value, a valid unit is just a request to convert.
            if (!r.IsSet(i) || handled) {
                if (!IsValidUnit(unit))
                    continue;
                const bool resolution = i == DimResolutionX || i == DimResolutionY;
                // A new size unit leaves one kind of size in force, so the sizes that are not
                // converted are removed in the last loop.
                if (!resolution)
                    drop = true;
                // A size is converted if the document holds it or its counterpart of the other
                // kind. With only a print width set, a change to pixels converts the pixel width
                // and leaves the height to be computed. A resolution is converted only if it is
                // set itself.
                if (!s.IsSet(i) && (resolution || !s.IsSet(GetPixelPrintDimension(i))))
                    continue;
                convert[i] = true;
                continue;
            }
            const double value = r.GetValue(i);
            p->SetLastEditedDimension(i);
            if (i == DimPixelWidth || i == DimPixelHeight || i == DimPrintWidth || i == DimPrintHeight) {
                if (IsCoupledAspectMode(s.GetSizeMode()))
                    p->ConstrainProportions();
                // A new value of one kind makes the other kind's values of that side stale.
                const bool pixel = i == DimPixelWidth || i == DimPixelHeight;
                const SizeDimension otherWidth = pixel ? DimPrintWidth : DimPixelWidth;
                const SizeDimension otherHeight = pixel ? DimPrintHeight : DimPixelHeight;
                // In a coupled mode an edit of one side moves the other as well, so both values of
                // the other kind go; otherwise only the one on the edited side does.
                if (IsCoupledAspectMode(oldMode) || IsWidthDimension(i))
                    UnsetSizeDimension(s, otherWidth);
                if (IsCoupledAspectMode(oldMode) || !IsWidthDimension(i))
                    UnsetSizeDimension(s, otherHeight);
            } else {
                // The factor from the old resolution to the new one. Pixel sizes are multiplied by
                // it, so that the print size they amount to stays the same.
                double q = 0.0;
                if (s.IsSet(DimResolutionX) && s.GetUnit(DimResolutionX) == UnitResolutionPercent) {
                    q = value / s.GetValue(DimResolutionX);
                } else if (unit == UnitResolutionPercent) {
                    q = value / 100.0;
                } else {
                    // Without a resolution of its own the document starts from the source's. From
                    // 300 pixels per inch, typing 150 gives a factor of 0.5, and a set pixel width
                    // of 3000 becomes 1500.
                    const bool own = s.IsSet(DimResolutionX);
                    const SizeUnit oldUnit = own ? s.GetUnit(DimResolutionX) : UnitPixelsPerInch;
                    const double oldValue = own ? s.GetValue(DimResolutionX) : source.GetXResolutionDpi();
                    q = value / FilterDoc::ConvertResolution(oldUnit, unit, oldValue);
                }
                // A resolution passing through 0 while it is typed must not wipe out the pixel sizes:
                // 0 would zero them and the next digit would divide by that 0.
                if (std::isfinite(q) && q > 0.0) {
                    // The factor has no unit, so each side keeps the unit it is stored in. Unset
                    // sides are left alone and go on being computed.
                    for (SizeDimension side : {DimPixelWidth, DimPixelHeight}) {
                        if (s.IsSet(side))
                            s.SetValue(side, s.GetUnit(side), s.GetValue(side) * q);
                    }
                }
            }
            // A value the other settings already give stays unset, so it keeps following them.
            mnSizeSettings without = s;
            // The trial runs on a copy, so the document is untouched until the outcome is known.
            // The comparison is exact: a value that differs by a rounding error is stored.
            UnsetSizeDimension(without, i);
            if (ComputeDimension(without, source, i, unit) == value) {
                UnsetSizeDimension(s, i);
            } else {
                // A vertical resolution the document already holds takes the new value and unit
                // too, so the two cannot drift apart; an unset one stays unset.
                const bool hadVertical = s.IsSet(DimResolutionY);
                s.SetValue(i, unit, value);
                if (i == DimResolutionX && hadVertical)
                    s.SetValue(DimResolutionY, unit, value);
            }
            handled = true;
        }
        // Called before the output values are read and again after they are written, because both
        // steps change the sizes.
        p->UpdateCropAspect();
        double values[5] = {0, 0, 0, 0, 0};
        const SizeUnit resolutionUnit = convert[DimResolutionX] ? r.GetUnit(DimResolutionX) : r.GetUnit(DimResolutionY);
        // All conversions are computed in one call before any is written back; otherwise the first
        // value written could alter the result of the next.
        p->GetOutputValues(convert[0] ? &values[0] : nullptr, r.GetUnit(DimPixelWidth),
                           convert[1] ? &values[1] : nullptr, r.GetUnit(DimPixelHeight),
                           convert[2] ? &values[2] : nullptr, r.GetUnit(DimPrintWidth),
                           convert[3] ? &values[3] : nullptr, r.GetUnit(DimPrintHeight),
                           (convert[4] || convert[5]) ? &values[4] : nullptr, resolutionUnit);
        // Example: a document holds only a print width and the unit changes to pixels. The pixel
        // width receives the computed value, while pixel height, print width and print height are
        // unset. Resolutions are never dropped here.
        for (int index = 0; index < mnSizeSettings::kDimensionCount; ++index) {
            const SizeDimension i = SizeDimension(index);
            if (convert[i])
                s.SetValue(i, r.GetUnit(i), values[index < 4 ? index : 4]);
            else if (drop && IsPixelOrPrint(i))
                UnsetSizeDimension(s, i);
        }
        p->UpdateCropAspect();
    }
    NotifyViews(dimension, valueEdit);
}

void mnDestSizeViewBase::SetAspectMode(AspectMode mode)
{
    const std::vector<FilterDoc*> docs = GetSizeDocs();
    if (docs.empty())
        return;
    SizeEditPreviewPause pause;
    for (FilterDoc* p : docs) {
        const AspectMode oldMode = p->GetSizeMode();
        if (mode == AspectStretch || mode == AspectCrop || mode == AspectFitInside) {
            p->SetSizeMode(mode);
            if (IsCoupledAspectMode(oldMode)) {
                // Taken before any partner is written. Otherwise a height just derived from the
                // width would count as set and be used to derive the width again.
                bool wasSet[4];
                for (int j = 0; j < 4; ++j)
                    wasSet[j] = p->IsSet(SizeDimension(j));
                const SourceImageSize cropped = p->GetSourceImage().GetCroppedSize();
                for (int j = 0; j < 4; ++j) {
                    if (!wasSet[j])
                        continue;
                    const SizeDimension side = SizeDimension(j);
                    const SizeDimension partner = GetPartnerDimension(side);
                    qmUnitCtrl* control = GetUnitCtrl(partner);
                    // The choice's unit counts only if it belongs to the partner's kind. A choice
                    // showing inches cannot serve a pixel height, which then gets the default unit
                    // of its group.
                    SizeUnit unit = control ? control->GetUnit() : UnitNone;
                    if (!IsValidUnit(unit) || GetDimensionOfUnit(unit, IsWidthDimension(partner)) != partner)
                        unit = GetDefaultUnit(GetDimensionUnitGroup(partner));
                    // A field shows this document's value only when the documents agree.
                    SizeValueModifier* editor = GetValueModifier(partner);
                    double value = 0.0;
                    if (editor && editor->GetDimension() == partner && !editor->GetText().empty()) {
                        // The number on show is taken over as it is, so leaving a coupled mode
                        // does not change what the user sees.
                        value = editor->GetValue();
                        unit = editor->GetUnit();
                    } else {
                        // Derived from the proportions of the cropped source: for 4000 by 3000, a
                        // width of 2000 gives a height of 2000 * 3000 / 4000 = 1500. A percentage
                        // applies equally to both sides and is copied, as is the value when the
                        // source side is 0.
                        value = p->GetValue(side);
                        if (!IsPercentUnit(unit)) {
                            const double own = IsWidthDimension(side) ? cropped.width : cropped.height;
                            const double other = IsWidthDimension(side) ? cropped.height : cropped.width;
                            value = own > 0 ? value * other / own : value;
                        }
                    }
                    p->SetValue(partner, unit, value);
                }
                p->UpdateCropAspect();
            }
        } else if (mode == AspectConstrain) {
            p->ConstrainProportions();
        }
    }
    // No dimension is named, so UpdateControls does not treat any field as being typed in and
    // refreshes them all.
    NotifyViews(DimNone, true);
}

void mnDestSizeViewBase::UpdateControls(SizeDimension edited, bool valueEdit)
{
    const UnitGroup group = GetEntryGroup();
    const bool pixelGroup = IsUnitInGroup(UnitPixels, group);
    const bool printGroup = IsUnitInGroup(UnitInch, group);
    // Width and height share one choice, so asking for the width is enough; it may be registered
    // for print sizes or for pixel sizes.
    qmUnitCtrl* sizeCtrl = GetUnitCtrl(DimPrintWidth);
    if (!sizeCtrl)
        sizeCtrl = GetUnitCtrl(DimPixelWidth);
    qmUnitCtrl* resolutionCtrl = GetUnitCtrl(DimResolutionX);
    const SizeUnit sizeCtrlUnit = sizeCtrl ? sizeCtrl->GetUnit() : UnitNone;

    SizeUnit defaults[mnSizeSettings::kDimensionCount];
    for (int j = 0; j < 4; ++j) {
        const SizeDimension dimension = SizeDimension(j);
        // The choice's unit serves the kind it belongs to; the other kind falls back to its default.
        defaults[j] = IsValidUnit(sizeCtrlUnit) && GetDimensionOfUnit(sizeCtrlUnit, IsWidthDimension(dimension)) == dimension
                          ? sizeCtrlUnit
                          : GetDefaultUnit(GetDimensionUnitGroup(dimension));
    }
    SizeUnit resolutionDefault = UnitNone;
    if (printGroup) {
        resolutionDefault = resolutionCtrl && IsValidUnit(resolutionCtrl->GetUnit()) ? resolutionCtrl->GetUnit()
                                                                                     : GetDefaultResolutionUnit();
    }
    defaults[4] = defaults[5] = resolutionDefault;

    const std::vector<FilterDoc*> docs = GetSizeDocs();
    // Leaves the controls exactly as they are, old numbers included.
    if (!GetSizeDocument() || docs.empty())
        return;

    // The maxima over all documents feed the editors' ranges. With one common percentage, the
    // largest source reaches the pixel limit first, so it has to set the bound.
    double largestWidth = 0, largestHeight = 0, largestXRes = 0, largestYRes = 0;
    double shown[mnSizeSettings::kDimensionCount] = {};
    bool blank[mnSizeSettings::kDimensionCount] = {};
    SizeUnit shownUnit[mnSizeSettings::kDimensionCount];
    AspectMode shownMode = AspectInitial;
    bool modesDiffer = false;
    bool showPixels = true;
    for (size_t n = 0; n < docs.size(); ++n) {
        FilterDoc* p = docs[n];
        const qm::BasicImageInfo source = p->GetSourceImage().GetImageInfo(false);
        largestWidth = std::max(largestWidth, double(source.GetWidth()));
        largestHeight = std::max(largestHeight, double(source.GetHeight()));
        largestXRes = std::max(largestXRes, source.GetXResolutionDpi());
        largestYRes = std::max(largestYRes, source.GetYResolutionDpi());

        double value[mnSizeSettings::kDimensionCount];
        SizeUnit unit[mnSizeSettings::kDimensionCount];
        bool compute[mnSizeSettings::kDimensionCount];
        for (int j = 0; j < mnSizeSettings::kDimensionCount; ++j) {
            const SizeDimension dimension = SizeDimension(j);
            compute[j] = !p->IsSet(dimension);
            value[j] = p->GetValue(dimension);
            unit[j] = p->IsSet(dimension) ? p->GetUnit(dimension) : UnitNone;
        }
        for (int j = 0; j < mnSizeSettings::kDimensionCount; ++j) {
            if (unit[j] != UnitNone)
                continue;
            // j ^ 1 is the other half of a pair: 0 and 1, 2 and 3, 4 and 5. An unset dimension
            // borrows the unit of a set partner, so that both fields read in the same unit.
            const SizeUnit partnerUnit = unit[j ^ 1];
            unit[j] = p->IsSet(SizeDimension(j ^ 1)) && IsValidUnit(partnerUnit) ? partnerUnit : defaults[j];
        }
        const bool hasPixels = p->IsSet(DimPixelWidth) || p->IsSet(DimPixelHeight);
        const bool hasPrint = p->IsSet(DimPrintWidth) || p->IsSet(DimPrintHeight);
        const SizeUnit kindUnit = sizeCtrl ? sizeCtrlUnit : UnitPixels;
        // With both kinds set, or only print sizes, pixels are shown only if the pane offers no
        // print units. With only pixel sizes they are shown if the pane offers pixels. With
        // neither, the unit choice decides.
        const bool pixels = (hasPixels && hasPrint && !printGroup) ||
                            (!hasPixels && !hasPrint && GetUnitGroup(kindUnit) == GroupPixel) ||
                            (hasPixels && !hasPrint && pixelGroup) || (!hasPixels && hasPrint && !printGroup);
        // The first document decides which kind of field is filled for the whole selection.
        if (n == 0)
            showPixels = pixels;
        double computed[4] = {0, 0, 0, 0};
        if (pixels) {
            p->GetOutputSize(&computed[0], unit[0], &computed[1], unit[1]);
            // Only unset sides take the computed number; a set side shows the stored one, free of
            // conversion rounding.
            for (int j = 0; j < 2; ++j)
                value[j] = compute[j] ? computed[j] : value[j];
        } else {
            p->GetOutputPrintSize(&computed[2], unit[2], &computed[3], unit[3]);
            for (int j = 2; j < 4; ++j)
                value[j] = compute[j] ? computed[j] : value[j];
        }
        if (printGroup) {
            double resolution = 0;
            if (compute[4] || compute[5])
                p->GetOutputResolution(&resolution, unit[4]);
            for (int j = 4; j < 6; ++j)
                value[j] = compute[j] ? resolution : value[j];
        }
        AspectMode mode = p->GetSizeMode();
        // Documents that differ only in which side drives count as having the same mode.
        if (IsCoupledAspectMode(mode))
            mode = AspectConstrain;
        if (n == 0) {
            for (int j = 0; j < mnSizeSettings::kDimensionCount; ++j) {
                shown[j] = value[j];
                shownUnit[j] = unit[j];
            }
            shownMode = mode;
            continue;
        }
        for (int j = 0; j < mnSizeSettings::kDimensionCount; ++j) {
            // Each document is compared with the first one, and the comparison is exact; a single
            // difference blanks the field for good.
            if (value[j] != shown[j])
                blank[j] = true;
            if (unit[j] != shownUnit[j])
                shownUnit[j] = UnitNone;
        }
        if (mode != shownMode)
            modesDiffer = true;
    }
    for (int first = 0; first < mnSizeSettings::kDimensionCount; first += 2) {
        // A pair shares one unit choice, so disagreement on either half makes the unit of both
        // undecided.
        if (shownUnit[first] == UnitNone || shownUnit[first + 1] == UnitNone)
            shownUnit[first] = shownUnit[first + 1] = UnitNone;
    }
    bool unitBlank[mnSizeSettings::kDimensionCount] = {};
    for (int j = 0; j < mnSizeSettings::kDimensionCount; ++j) {
        if (shownUnit[j] == UnitNone) {
            blank[j] = true;
            // Remembered before the default replaces the missing unit: the editor still needs a
            // real unit for its range, while the choice must show none.
            unitBlank[j] = true;
            shownUnit[j] = defaults[j];
        }
    }

    const bool typed = valueEdit && edited != DimNone;
    for (int j = 0; j <= DimResolutionX; ++j) {
        const SizeDimension dimension = SizeDimension(j);
        const bool visible = (j < 2 && showPixels) || (j >= 2 && j < 4 && !showPixels) || (j == 4 && printGroup);
        SizeValueModifier* editor = GetValueModifier(dimension);
        if (!visible || !editor)
            continue;
        qmUnitCtrl* control = GetUnitCtrl(dimension);
        // The width's turn also sets the height editor's unit, before the height gets its number
        // in a later turn. The unit must come first, since changing it does not convert the
        // number. This happens on a full refresh or after a unit change, not while a number is
        // typed.
        if (IsWidthDimension(dimension) &&
            (edited == DimNone || (j == edited && !typed && control))) {
            editor->SetUnit(shownUnit[j], largestWidth, largestXRes);
            if (j != DimResolutionX) {
                if (SizeValueModifier* heightEditor = GetValueModifier(GetPartnerDimension(dimension)))
                    heightEditor->SetUnit(shownUnit[j ^ 1], largestHeight, largestYRes);
            }
        }
        if (!(typed && j == edited)) {
            if (blank[j])
                editor->SetText(wxString());
            else
                editor->SetValue(shown[j]);
        }
        // The choice is left alone while a number is typed, and also when it caused the update
        // itself, because it already shows the new unit.
        if (!typed && j != edited && IsWidthDimension(dimension) && control)
            control->SetUnit(unitBlank[j] ? UnitNone : shownUnit[j]);
    }
    // AspectInitial stands for a selection whose modes differ.
    SetAspectChoice(modesDiffer ? AspectInitial : shownMode);
}
