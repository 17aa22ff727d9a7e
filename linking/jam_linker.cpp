// jam_linker.cpp -- placeholder until the JAM linker lands.
#include "linking/jam_linker.h"

namespace qm {

int32_t LinkJamArea(int32_t, int32_t, const LinkOptions&) { return kOutcomeDone; }

}  // namespace qm
