// qmPsFilterDoc: the resize document of one host layer or alpha channel, made by the host run for each
// layer and channel it writes back. Plain data on a FilterDoc: it lives here, beside the document, so
// that the save loop (which sits below the application and the host bridge) can read it.
// Main thread only, like every FilterDoc; owned by the batch that holds it.
#pragma once

#include <cstdint>

#include "documents/resize_document.h"

class qmPsFilterDoc : public FilterDoc {
public:
    qmPsFilterDoc() = default;
    // A copy of the batch's current document as the host run takes it; the host fields are set after.
    explicit qmPsFilterDoc(const FilterDoc& other) : FilterDoc(other) {}

    // Host layer index; -1 for the whole document.
    int32_t m_layerIndex = -1;
    // Index in the host document's channel list; -1 for the layer's colour channels.
    int32_t m_alphaChannel = -1;
    // False for a layer no resize job can process: the host scales it itself.
    bool m_processable = true;
};
