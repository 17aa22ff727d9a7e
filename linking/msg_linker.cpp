// msg_linker.cpp -- placeholder until the *.MSG linker lands.
#include "linking/msg_linker.h"

namespace qm {

int32_t LinkMsgArea(int32_t, int32_t, const LinkOptions&) { return kOutcomeDone; }

}  // namespace qm
