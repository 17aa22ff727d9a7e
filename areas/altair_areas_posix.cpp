// altair_areas_posix.cpp -- this platform has no Windows registry, so the
// Altair source always reports that its configuration failed to open.
#include "areas/altair_areas.h"

namespace qm {
namespace {

class NoRegistry : public AltairRegistry {
 public:
  bool Exists() const override { return false; }
  bool SubKeys(const std::string&, std::vector<std::string>&) override { return false; }
  std::string StringValue(const std::string&, const std::string&) override { return {}; }
  uint32_t NumberValue(const std::string&, const std::string&) override { return 0; }
};

}  // namespace

std::unique_ptr<AltairRegistry> SystemRegistry() { return std::make_unique<NoRegistry>(); }

}  // namespace qm
