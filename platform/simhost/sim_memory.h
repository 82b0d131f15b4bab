// Fresh memory for the simulated host's large pixel buffers. One thread calls; see sim_host.h.
#pragma once

#include <cstddef>

namespace simhost {

// Backs memory just reserved (not yet written) with pages before its first write, a few threads
// side by side, so that the kernel's page clearing does not come one fault at a time on the host's
// thread. The contents stay as they are; where the kernel cannot do it, the writes fault as before.
void PopulateForWriting(const void* begin, size_t bytes);

}  // namespace simhost
