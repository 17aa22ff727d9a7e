// named_bases.h -- links the bases named with /BN, /SBN, /MP and /SMP.
#pragma once

namespace qm {

// Links the four command-line lists; ends the run itself when a linker's
// outcome asks for it.
void LinkNamedBases();

}  // namespace qm
