// named_bases.h -- links the bases named on the command line ("/BN", "/SBN",
// "/MP", "/SMP", "/SQ", "/SSQ", "/HB", "/SHB"), each over its whole base with
// the top-level link options.
#pragma once

namespace qm {

// Links the command-line lists in the order of the format table (by reply
// identifiers, then by subject, per format) and empties them. Expects the
// spare area record as the last entry of g_areaList (the run flow appends
// it); every path becomes that record in turn. Changes ImportKeep,
// LinkAreaKinds and the top-level options and drops the three block lists
// for the rest of the run. Ends the run itself (SaveAreaIndex, then ExitRun)
// when a linker's outcome asks for it.
void LinkNamedBases();

}  // namespace qm
