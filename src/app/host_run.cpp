// The automation entry's run: the host document's layers and alpha channels become the batch's items,
// whose outputs the save loop writes back into the host; the parameters are recorded and the job
// reported complete only when every item was saved.
#include "app/batch_document.h"
#include "app/doc_manager.h"
#include "app/host_calls.h"
#include "app/host_session.h"
#include "app/veltra_app.h"
#include "documents/host_layer_document.h"
#include "documents/output_size_settings.h"
#include "documents/resize_document.h"
#include "foundation/size_units.h"

#include <wx/log.h>

namespace {

// The host image's input format: the source names that follow it are the host codec's.
const char kHostImageFormat[] = "plugin";

bool HasAbsoluteSize(const mnSizeSettings& settings)
{
    for (int dimension = 0; dimension < mnSizeSettings::kDimensionCount; ++dimension) {
        const auto d = SizeDimension(dimension);
        if (settings.IsSet(d) && IsAbsoluteUnit(settings.GetUnit(d)))
            return true;
    }
    return false;
}

}  // namespace

bool VeltraApp::RunHostJob()
{
    AutomationFilterData* context = GetPublishedAutomationContext();
    FilterDoc* current = m_batch ? m_batch->GetCurrentDoc() : nullptr;
    if (!context || !current)
        return false;
    double horizontal = 100, vertical = 100, resolution = 72;
    current->GetOutputSize(&horizontal, UnitPixelPercent, &vertical, UnitPixelPercent);
    current->GetOutputResolution(&resolution, UnitPixelsPerInch);
    CallSetJobScale(horizontal, vertical);
    // Without the new geometry no layer has a place to go: nothing is written, and the host hears
    // of a run that did not complete.
    if (!CallComputeResizeGeometry(context, horizontal / 100, vertical / 100, resolution))
        return false;
    AddLayerJobs(context, m_batch);
    m_batch->m_closeWhenDone = true;
    const bool saved = StartBatch();
    if (saved) {
        CallRecordParameters(*current);
        PublishAutomationContext(nullptr);
    }
    return saved;
}

void VeltraApp::AddLayerJobs(AutomationFilterData* context, BatchDoc* batch)
{
    if (!batch)
        return;
    const bool background = CallHasBackground(context);
    const int layers = (background ? 1 : 0) + CallGetLayerCount(context);
    for (int i = 0; i < layers; ++i) {
        if (qmPsFilterDoc* document = CreateLayerJob(batch, background ? i : i + 1, -1, -1)) {
            batch->GetItemList().Add(document);
            batch->Modify(true);
        }
    }
    int nonAlphaBefore = 0;
    const int channels = CallGetChannelCount(context);
    for (int k = 0; k < channels; ++k) {
        if (!CallIsAlphaChannel(context, k)) {
            ++nonAlphaBefore;
            continue;
        }
        if (qmPsFilterDoc* document = CreateLayerJob(batch, 0, k, nonAlphaBefore)) {
            batch->GetItemList().Add(document);
            batch->Modify(true);
        }
    }
}

qmPsFilterDoc* VeltraApp::CreateLayerJob(BatchDoc* batch, int layerIndex, int channel, int nonAlphaBefore)
{
    if (!m_docManager)
        m_docManager = new mnDocManager;
    AutomationFilterData* context = GetPublishedAutomationContext();
    CallSelectLayerForJob(layerIndex);
    CallProbeLayerFilterable(context, layerIndex);
    if (layerIndex != 0 && !CallIsLayerProcessable(context, layerIndex)) {
        auto* skipped = new qmPsFilterDoc();
        skipped->m_layerIndex = layerIndex;
        skipped->m_alphaChannel = -1;
        skipped->m_processable = false;
        return skipped;
    }
    if (channel == -1)
        CallSelectColorChannels(context);
    else
        CallSelectAlphaChannel(context, channel);

    FilterDoc* current = batch ? batch->GetCurrentDoc() : nullptr;
    if (!current)
        return nullptr;
    // A layer the host image cannot give is left out quietly: the others are still made.
    wxLogNull quiet;
    auto* document = new qmPsFilterDoc(*current);
    document->m_alphaChannel = channel;
    document->m_processable = true;
    document->m_layerIndex = layerIndex;
    wxString name;
    if (channel != -1) {
        name = wxString::Format("Alpha channel %u", unsigned(channel + 1 - nonAlphaBefore));
    } else {
        name = CallGetLayerName(context, layerIndex);
        if (name.empty())
            name = "Layer";
    }
    if (!document->SetSource(wxString::Format("%d:%s", layerIndex, name), kHostImageFormat)) {
        delete document;
        return nullptr;
    }
    document->SetOwner(batch);
    // Layers above the first follow the document's scale, whatever absolute size it was given.
    if (layerIndex != 0 && HasAbsoluteSize(*document)) {
        double horizontal = 100, vertical = 100;
        CallGetJobScale(horizontal, vertical);
        document->Clear();
        document->SetSizeMode(AspectStretch);
        document->SetPixelWidth(UnitPixelPercent, horizontal);
        document->SetPixelHeight(UnitPixelPercent, vertical);
    }
    return document;
}
