// fidoconfig_os_posix.cpp -- the value husky's fidoconfig gives its
// predefined variable [OS] on POSIX systems.
#include "areas/tosser_areas.h"

namespace qm {

const char* FidoConfigOsName() { return "UNIX"; }

}  // namespace qm
