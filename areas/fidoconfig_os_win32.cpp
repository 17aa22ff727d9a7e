// fidoconfig_os_win32.cpp -- the value husky's fidoconfig gives its
// predefined variable [OS] on Windows.
#include "areas/tosser_areas.h"

namespace qm {

const char* FidoConfigOsName() { return "WIN"; }

}  // namespace qm
