// mnImageNavigator: the navigator the product uses, a wxImageNavigator bound to the main window's
// selection document (mnFilterDocSelection). It keeps one copy of a resize method per pane so panes can
// compare methods, and renders each pane from a working copy of the one selected document through the
// preview resizer, which it makes just before each render thread starts and deletes after the join.
// Main thread, except RenderPreview (render thread). Owns its pane methods and the resizer; the working
// document copy goes with it. Without exactly one selected document a render leaves the quick underlay.
#pragma once

#include <cstdint>

#include "navigator/wx_image_navigator.h"

class FilterDoc;
class Filter;
class PreviewResizer;

class mnImageNavigator : public wxImageNavigator {
public:
    static constexpr int kMaxPaneMethods = 16;
    static constexpr int kOverviewWidth = 149;
    static constexpr int kOverviewHeight = 100;

    mnImageNavigator(wxWindow* parent, int overviewWidth, int overviewHeight, wxWindow* navigationParent);
    ~mnImageNavigator() override;

    // The navigator as the main panel makes it: no forced underlay, and the tool tips.
    static mnImageNavigator* Create(wxWindow* parent, int overviewWidth, int overviewHeight,
                                    wxWindow* navigationParent);

    // The only selected document of the view's selection document; null unless exactly one.
    FilterDoc* GetSelectedDoc();
    // Pane i's own method (null: the document's); the navigator keeps a copy.
    void SetPaneMethod(uint64_t pane, const Filter* method);
    const Filter* GetPaneMethod(uint64_t pane) const;
    PreviewResizer* GetPreviewResizer() const { return m_previewResizer; }

    // The document's hints: a new source, a new output size, a new method, render again, stop.
    void OnDocumentChanged(wxView* sender, wxObject* hint) override;
    // Gives the panes their methods for the new layout, then rebuilds the windows.
    void RebuildPreviewWindows() override;
    // The current pane's method becomes the document's.
    void OnCurrentViewChanged() override;
    // Every view of the selection document is told to update, without a hint.
    void NotifySelectionDoc();

    // ---- Selection and image commands, on the selected document ----
    void OnSelectionChanged() override;
    void Crop(bool cropToScale) override;
    void FlipHorizontal() override;
    void FlipVertical() override;
    void RotateLeft() override;
    void RotateRight() override;
    void ResetImage() override;

    void ClearSource() override;
    void StopRender() override;
    void OnRenderThreadStart() override;
    void OnRenderThreadEnd() override;
    void OnRenderThreadStartFailed() override;
    void RenderPreview(qmNavSourceImage* source, IxaImage& paneBuffer, IxaPoint origin) override;

private:
    Filter* m_paneMethods[kMaxPaneMethods] = {};
    PreviewResizer* m_previewResizer = nullptr;
};
