// read_settings.cpp -- placeholder until the configuration reader lands.
#include "config/read_settings.h"

#include "config/settings.h"

namespace qm {

int ReadSettings(const std::string& baseDirectory, const std::string&) {
  SetDefaults(baseDirectory);
  return 1;
}

}  // namespace qm
