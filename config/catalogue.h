// catalogue.h -- the message catalogue: every user-visible text and most
// configuration key names, fetched by number.
#pragma once

#include <cstdint>
#include <string>

namespace qm {

class Catalogue {
 public:
  // Loads the catalogue file; false when it is missing or invalid.
  bool Init(const std::string& path);
  // The text of message number; the empty text when there is none.
  std::string GetMessage(int32_t number) const;
  void Done();
  // (implementation members are added by the catalogue's owner)
};

extern Catalogue g_catalogue;

}  // namespace qm
