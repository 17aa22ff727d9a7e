// altair_areas.cpp -- reads Altair's areas from its registry tree: one subkey
// per area with its tag, directory, file name, kind and base format.
#include "areas/altair_areas.h"

#include "areas/tosser_areas.h"
#include "support/text.h"

namespace qm {
namespace {

// Until an area names a format the reader knows, its base type is "other":
// never linked. Later areas keep the previous area's value.
constexpr uint8_t kUnknownBaseType = kBaseOther;

// A string value as a short string without its terminating NUL.
std::string ValueText(AltairRegistry& registry, const std::string& key, const char* name) {
  std::string value = ShortString(registry.StringValue(key, name));
  if (!value.empty() && value.back() == '\0') value.pop_back();
  return value;
}

uint8_t KindOf(uint32_t format) {
  switch (format) {
    case 1: return kKindEchomail;
    case 2: return kKindNetmail;
    default: return kKindLocal;
  }
}

uint8_t BaseTypeOf(uint32_t type, uint8_t previous) {
  switch (type) {
    case 0: return kBasePassthrough;
    case 1: return kBaseMsg;
    case 2: return kBaseJam;
    // 3 and 5..8 are base kinds not linked here: codes 8 and 9..12.
    case 3: return 8;
    case 4: return kBaseSquish;
    case 5:
    case 6:
    case 7:
    case 8: return static_cast<uint8_t>(type + 4);
    default: return previous;
  }
}

}  // namespace

AreasResult ReadAltairAreas(AltairRegistry& registry, TosserAreas& out) {
  if (!registry.Exists()) return AreasResult::NotOpened();
  std::vector<std::string> names;
  if (!registry.SubKeys(kAltairAreasKey, names)) {
    return AreasResult::NotRecognised(kAltairAreasKey, -1, -1, "", RejectKind::kNoKey);
  }
  if (names.empty()) {
    return AreasResult::NotRecognised(kAltairAreasKey, -1, -1, "", RejectKind::kNoAreas);
  }

  AreaRecord area;
  area.BaseType = kUnknownBaseType;
  for (const std::string& name : names) {
    const std::string key = kAltairAreasKey + name;
    area.Path = ShortString(ValueText(registry, key, "dir") + ValueText(registry, key, "filename"));
    area.Tag = ShortString(ValueText(registry, key, "echotag"), kMaxTagLength);
    area.Kind = KindOf(registry.NumberValue(key, "mbfmt"));
    area.BaseType = BaseTypeOf(registry.NumberValue(key, "mbtype"), area.BaseType);
    area.Group = 'A';
    area.Board = 0;
    area.SourcePos = -1;
    out.Append(area);
  }
  return AreasResult::Read();
}

AreasResult ReadAltairAreas(const std::string&, TosserAreas& out) {
  std::unique_ptr<AltairRegistry> registry = SystemRegistry();
  return ReadAltairAreas(*registry, out);
}

}  // namespace qm
