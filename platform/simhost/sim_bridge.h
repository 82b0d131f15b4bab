// The simulated host's play of the pixel bridge's event: the bridge is loaded from the host's plug-in
// folder and called with prepare and start, with a filter record of the current layer (or the current
// extra channel) and of the merged document, as a host runs a filter played as an action. The rows
// the bridge writes land in the layer or channel; the bridge's reply is the filter's descriptor
// parameters after the call.
// One thread, inside the host's play call. The record, its rows, ports and handles are the host's and
// live for the play only; the bridge's module, once loaded, stays for the
// process (as a host keeps its plug-ins), since it registers formatters with the shared colour engine.
#pragma once

#include "platform/host_colour_services.h"
#include "platform/simhost/sim_host.h"
#include "platform/simhost/sim_objects.h"

#include <vector>

namespace simhost {

// Plays the bridge on `descriptor` and fills `reply`; 0 or the bridge's (or the host's) error.
HostError PlayBridge(SimHost& host, const HostDescriptorObject* descriptor, HostDescriptorObject& reply);

// A sample of the host's document at `depth` (8, 16 with values 0..32768) from the model's 16 bits,
// and back. 32-bit documents hold floats 0..1.
uint32_t HostSampleFromModel(uint16_t value, int depth);
uint16_t ModelSampleFromHost(uint32_t value, int depth);
// The same for `pixels` pixels of `planes` samples each: `sourceStep` and `destStep` are the distances
// from one pixel to the next, in model samples on the model's side and in bytes on the host's.
void StoreHostSamples(uint8_t* dest, size_t destStep, const uint16_t* source, size_t sourceStep, size_t pixels,
                      int planes, int depth);
void LoadHostSamples(uint16_t* dest, size_t destStep, const uint8_t* source, size_t sourceStep, size_t pixels,
                     int planes, int depth);

// The host's colour services: CMYK to RGB by its own multiplicative rule (each of red, green and blue
// is its CMYK counterpart times black, in the host's convention where 255 is no ink), a space to
// itself unchanged; other pairs are refused.
HostError SimColourServices(HostColorServicesInfo* info);

// The export record's answer to an advance: the merged document's planes loPlane..hiPlane of the
// asked rectangle (32-bit or 16-bit, as the plug-in uses) at the document's depth in `buffer`, or no
// data when nothing is asked. A rectangle outside the canvas, bad planes, or more bytes than maxData
// are refused ('Parm').
HostError FillExportData(const SimDocument& document, HostExportRecord& record, std::vector<uint8_t>& buffer);

}  // namespace simhost
