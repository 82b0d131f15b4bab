/*
 * Puts the export call's record in place, switches it to 32-bit coordinates when the host offers
 * them, and at the end empties whichever requested rectangle that choice has put in use.
 */
#include "host/export_requests.h"

#include "app/host_session.h"

void SetExportContext(HostExportRecord* record)
{
    InstallExportRecord(record);
    if (record && record->hostSupports32BitCoordinates)
        record->pluginUsing32BitCoordinates = 1;
}

bool UsesExport32BitCoordinates()
{
    const HostExportRecord* record = GetInstalledExportRecord();
    return record && record->pluginUsing32BitCoordinates;
}

void EndExportRequests()
{
    HostExportRecord* record = GetInstalledExportRecord();
    if (!record)
        return;
    if (UsesExport32BitCoordinates())
        record->theRect32 = HostRect32{0, 0, 0, 0};
    else
        record->theRect = HostRect16{0, 0, 0, 0};
}
