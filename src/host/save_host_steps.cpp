/*
 * Forwards the save loop's steps to the published automation context or to free functions that
 * work on the host document. Every step except the session query runs through OnContext, which
 * looks the context up anew each time and absorbs host failures. InstalledSaveHostSteps makes
 * these steps the current ones for a scope.
 */
#include "host/save_host_steps.h"

#include "app/host_session.h"
#include "host/automation_document.h"
#include "host/document_geometry.h"

namespace {

// Runs a step on the published context; a host call that failed inside it ends only that step.
template <class Step>
void OnContext(Step step)
{
    AutomationFilterData* context = GetPublishedAutomationContext();
    if (!context)
        return;
    try {
        step(*context);
    } catch (AutomationFilterData*) {
        // The context kept the host's error; the loop goes on with its next step.
    } catch (HostError) {
    }
}

}  // namespace

bool HostSaveSteps::IsAutomationSession()
{
    // The global qualifier is needed: without it the name would find this member and recurse
    // without end.
    return ::IsAutomationSession();
}

void HostSaveSteps::ResizeCanvasToTarget()
{
    OnContext([](AutomationFilterData& context) { context.ResizeCanvasToTarget(); });
}

IxaPoint HostSaveSteps::SelectJobLayer(int32_t layerIndex, bool select)
{
    // The caller gets (0, 0) when no context is published or the host call threw.
    IxaPoint size(0, 0);
    OnContext([&](AutomationFilterData&) { size = ::SelectJobLayer(layerIndex, select); });
    return size;
}

void HostSaveSteps::TransformCurrentLayer()
{
    OnContext([](AutomationFilterData&) { ::TransformCurrentLayer(); });
}

void HostSaveSteps::SelectColorChannels()
{
    OnContext([](AutomationFilterData& context) { context.SelectColorChannels(); });
}

void HostSaveSteps::SelectAlphaChannel(int32_t channel)
{
    OnContext([channel](AutomationFilterData& context) { context.SelectAlphaChannel(channel); });
}

void HostSaveSteps::FinishDocumentResize()
{
    OnContext([](AutomationFilterData& context) { context.FinishDocumentResize(); });
}

void HostSaveSteps::ScaleGuides()
{
    OnContext([](AutomationFilterData& context) { context.ScaleGuides(); });
}

// m_steps is declared before m_previous, so it is constructed before its address is handed out.
// Nested installations must end in reverse order to restore the right steps.
InstalledSaveHostSteps::InstalledSaveHostSteps() : m_previous(SetSaveHostSteps(&m_steps)) {}

InstalledSaveHostSteps::~InstalledSaveHostSteps()
{
    SetSaveHostSteps(m_previous);
}
