// changed_areas.h -- "/CHANGED": the areas to link are those whose base
// changed since the last run, by the record quillmar.chg in the base
// directory, so that no tosser has to write an import list. Every run that
// finds the record keeps it up to date for the areas it linked, so that the
// program's own writes never count as a change.
#pragma once

#include <string>

#include "linking/link_context.h"

namespace qm {

// Whether this run takes the changed areas: "/CHANGED" is given, or
// LinkChangedAreas is on, no switch names areas or bases and the import
// list does not open.
bool ChangedAreasWanted();

// Reads the record (for every run: an existing record is kept up to date).
// A damaged record is reported and counts as "everything changed".
void LoadBaseSnapshots();

// Appends to the areas to link the tag of every area whose base differs
// from its record (or has none), in area-list order. Areas that are never
// linked here (base type or kind switched off) are recorded as they are and
// not listed.
void CollectChangedAreas();

// After an entry of the area loop: records its base as it is now, unless it
// could not be linked or linking stopped inside it (the next run tries
// again). Only when a record is kept.
void RecordAreaAfterLink(const std::string& entry, LinkOutcome outcome);

// Writes the record when it changed; a failure is reported, and the next
// run links those areas again.
void SaveBaseSnapshots();

}  // namespace qm
