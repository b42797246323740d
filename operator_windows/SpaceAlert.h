#pragma once

#include <QString>

// The refresh of the space-alert tables HDD and TS: a row for every disk or tablespace not seen
// before (threshold 0), new size and free figures for the others; thresholds are never
// touched and no row is deleted.
namespace SpaceAlert {

// Measures the fixed disks of this host ("LOCAL") or of the partner ("REMOTE") and refreshes
// that host's rows of HDD. A host that cannot be measured keeps its rows as they were.
void HDDSpace(const QString& which);

// Offers to clear the primary's recycle bin when it is overfull, then measures the primary's
// tablespaces and refreshes TS. A tablespace without free extents ("null" free bytes) counts as
// 0 MB free, as the space check counts it.
void TSSpace();

// The tablespace query, sent as it stands.
QString tablespaceQuery();

}  // namespace SpaceAlert
