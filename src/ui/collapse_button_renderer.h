// The toolkit draws the collapsible panes' header buttons through its generic renderer, which it
// deletes when it shuts down; its native renderer lives on with a reference to the deleted one. The
// host starts and ends the toolkit at every call, so from the second call on a pane's header would
// reach a deleted object. A renderer of this run's own sends those two operations to the generic
// renderer as it exists now and everything else to the native one.
// Main thread; the toolkit owns the installed renderer and deletes it when it shuts down.
#pragma once

// Installs the renderer for this run of the toolkit; later calls in the same run do nothing.
void InstallCollapseButtonRenderer();
