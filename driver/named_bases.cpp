// named_bases.cpp -- placeholder until the named-base linking lands.
#include "driver/named_bases.h"

namespace qm {

void LinkNamedBases() {}

}  // namespace qm
