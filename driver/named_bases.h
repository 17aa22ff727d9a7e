// named_bases.h -- links the bases named with /BN, /SBN, /MP and /SMP, each
// over its whole base with the top-level link options.
#pragma once

namespace qm {

// Links the four command-line lists in the order /BN, /SBN, /MP, /SMP and
// empties them. Expects the spare area record as the last entry of
// g_areaList (the run flow appends it); every path becomes that record in
// turn. Changes ImportKeep, LinkAreaKinds and the top-level options and drops
// the three block lists for the rest of the run. Ends the run itself
// (SaveAreaIndex, then ExitRun) when a linker's outcome asks for it.
void LinkNamedBases();

}  // namespace qm
