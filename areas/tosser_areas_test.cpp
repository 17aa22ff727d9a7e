// tosser_areas_test.cpp -- the dispatcher, the opening rule for tosser files,
// the lookup by tag, the Altair reader over a registry of the test's making,
// and whole setups written for each tosser read back.
#include <gtest/gtest.h>

#include <map>

#include "areas/altair_areas.h"
#include "areas/tosser_areas.h"
#include "support/buffered_file.h"
#include "testing/program_runner.h"
#include "testing/tosser_writers.h"

namespace qm {
namespace {

// What the last reading gave.
TosserAreas g_tosser;

using testing::DescribeAreas;
using Lines = std::vector<std::string>;

AreaRecord Area(const std::string& tag) {
  AreaRecord area;
  area.Tag = tag;
  return area;
}

TEST(FindArea, MatchesUpperCasedTagsAndTakesTheFirst) {
  // Entries 1 and 3 both fold to RU.LINUX, so the expected position 1 shows that the first one
  // wins. The fourth tag has bytes above 127, whose upper-case forms lie at different distances:
  // A0 becomes 80, 20 hex lower, while E5 becomes 95, 50 hex lower. A fixed offset would therefore
  // not pass.
  g_tosser.areas = {Area("ru.linux"), Area("FIDO.TEST"), Area("Ru.Linux"), Area("\xA0\xE5.x"), Area("")};
  struct Case {
    const char* tag;
    int32_t position;
  };
  const Case cases[] = {
      {"RU.LINUX", 1},  {"FIDO.TEST", 2}, {"\x80\x95.X", 4}, {"", 5},
      {"ru.linux", -1},  // callers pass the tag upper-cased
      {"RU.LINU", -1},   {"RU.LINUXX", -1}, {"FIDO", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(FindArea(g_tosser.areas, c.tag), c.position);
  }
  // An empty list must give -1 as well, for a tag that was found a moment ago.
  g_tosser.areas.clear();
  EXPECT_EQ(FindArea(g_tosser.areas, "RU.LINUX"), -1);
}

TEST(LoadTosserAreas, UnknownTypesGiveAnEmptyList) {
  for (int32_t type : {9, 10, 255, -1}) {
    SCOPED_TRACE(type);
    // Stale contents are planted on every pass, since checking a list that was already empty could
    // not show that LoadTosserAreas resets it, even for types without a reader.
    g_tosser.areas = {Area("STALE")};
    g_tosser.importLogName = "stale.log";
    EXPECT_EQ(LoadTosserAreas(type, "/nonexistent/", g_tosser).Code(), testing::kAreasRead);
    EXPECT_TRUE(g_tosser.areas.empty());
    EXPECT_EQ(g_tosser.importLogName, "");
  }
}

TEST(LoadTosserAreas, MissingConfigurationsFailToOpen) {
  testing::ScratchDirectory dir;
  // Covers every type code in the table, 0 to 8, except the registry one.
  for (int32_t type = 0; type <= 8; ++type) {
    if (type == kTosserAltair) continue;  // no file: altair_run_<platform>_test.cpp
    SCOPED_TRACE(type);
    g_tosser.areas = {Area("STALE")};
    // The folder exists but is empty, so both the path itself and the default name inside it fail
    // to open.
    EXPECT_EQ(LoadTosserAreas(type, dir.Path(), g_tosser).Code(), testing::kAreasNotOpened);
    EXPECT_TRUE(g_tosser.areas.empty());
    // Here the folder is missing too, and the result must be the same.
    EXPECT_EQ(LoadTosserAreas(type, dir.File("nothing/here/"), g_tosser).Code(), testing::kAreasNotOpened);
  }
}

TEST(LoadTosserAreas, PathNamesTheFileOrItsFolder) {
  testing::ScratchDirectory dir;
  const std::string bytes = testing::FastEchoFile({{"FIDO.TEST", "/jam/fido", 0, 0, 0, 3, 0}});
  ASSERT_TRUE(dir.WriteFile("fe/fastecho.cfg", bytes));
  ASSERT_TRUE(dir.WriteFile("upper/FASTECHO.CFG", bytes));
  ASSERT_TRUE(dir.WriteFile("other/my.cfg", bytes));
  ASSERT_TRUE(dir.WriteFile("dos/fastecho.cfg", bytes));
  struct Case {
    std::string path;
    uint8_t result;
  };
  // Each path is tried as given and then as a folder holding fastecho.cfg. So my.cfg is read when
  // named in full, but "other/" leads to other/fastecho.cfg, which is not there. Likewise
  // "fe/fastecho.cfg/" treats the file as a folder and fails.
  const Case cases[] = {
      {dir.File("fe"), testing::kAreasRead},
      {dir.File("fe/"), testing::kAreasRead},
      {dir.File("fe/fastecho.cfg"), testing::kAreasRead},
      {dir.File("upper/"), testing::kAreasRead},  // the name is matched without regard to case
      {dir.File("FE/"), testing::kAreasRead},
      {dir.File("other/my.cfg"), testing::kAreasRead},
      {dir.File("dos\\"), testing::kAreasRead},   // DOS separators work as well
      {dir.File("other/"), testing::kAreasNotOpened},
      {dir.File("fe/fastecho.cfg/"), testing::kAreasNotOpened},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    g_tosser.areas.clear();
    EXPECT_EQ(LoadTosserAreas(kTosserFastEcho, c.path, g_tosser).Code(), c.result);
    // The file written above holds one area, so a successful reading gives exactly one and a
    // failed one gives none.
    EXPECT_EQ(g_tosser.areas.size(), c.result == testing::kAreasRead ? 1u : 0u);
  }
}

TEST(OpenTosserFile, OpensReadOnlyWithTheSharedWindow) {
  testing::ScratchDirectory dir;
  ASSERT_TRUE(dir.WriteFile("areas.bbs", "x"));
  LineFile file;
  ASSERT_TRUE(OpenTosserFile(file, dir.Path(), "areas.bbs"));
  EXPECT_EQ(file.OpenMode(), kOpenConfigShared);
  EXPECT_EQ(file.BufferSize(), kTosserFileBufferSize);
  // One byte is the length of the "x" written above, which shows that the file inside the folder
  // was opened and not the folder.
  EXPECT_EQ(file.Size(), 1);
  file.Close();
  BufferedFile missing;
  // The folder exists but holds no fastecho.cfg, so both attempts fail, and the object must not be
  // left open.
  EXPECT_FALSE(OpenTosserFile(missing, dir.Path(), "fastecho.cfg"));
  EXPECT_FALSE(missing.IsOpen());
}

TEST(LoadTosserAreas, EveryAreaStartsUnvisited) {
  testing::ScratchDirectory dir;
  ASSERT_TRUE(dir.WriteFile("areas.bbs", "!/a A 1:1/1\r\n!/b B 1:1/1\r\n"));
  ASSERT_EQ(LoadTosserAreas(kTosserAreasBbs, dir.Path(), g_tosser).Code(), testing::kAreasRead);
  ASSERT_EQ(g_tosser.areas.size(), 2u);
  // Marks an area between two readings of the same file; the second reading must not carry the
  // mark over.
  g_tosser.areas[0].Visited = true;
  ASSERT_EQ(LoadTosserAreas(kTosserAreasBbs, dir.Path(), g_tosser).Code(), testing::kAreasRead);
  for (const AreaRecord& area : g_tosser.areas) EXPECT_FALSE(area.Visited);
}

// A registry tree held in memory.
class FakeRegistry : public AltairRegistry {
 public:
  bool exists = true;
  // What SubKeys returns; false stands for an areas key that cannot be opened.
  bool keyPresent = true;
  std::vector<std::string> keys;
  std::map<std::string, std::string> strings;  // key + "|" + name
  std::map<std::string, uint32_t> numbers;

  bool Exists() const override { return exists; }
  bool SubKeys(const std::string& key, std::vector<std::string>& names) override {
    EXPECT_EQ(key, kAltairAreasKey);
    names = keys;
    return keyPresent;
  }
  std::string StringValue(const std::string& key, const std::string& name) override {
    auto it = strings.find(key + "|" + name);
    // A missing value reads as empty text, and a missing number below as 0, so a key without
    // values still answers every query.
    return it == strings.end() ? std::string() : it->second;
  }
  uint32_t NumberValue(const std::string& key, const std::string& name) override {
    auto it = numbers.find(key + "|" + name);
    return it == numbers.end() ? 0 : it->second;
  }
  void AddArea(const std::string& name, const std::string& tag, const std::string& dir,
               const std::string& file, uint32_t format, uint32_t type) {
    // The name is joined on without a separator, so this must spell the key just as the reader
    // does. A mismatch would not fail here: the lookups would quietly return empty texts and
    // zeros.
    const std::string key = std::string(kAltairAreasKey) + name;
    keys.push_back(name);
    strings[key + "|echotag"] = tag;
    strings[key + "|dir"] = dir;
    strings[key + "|filename"] = file;
    numbers[key + "|mbfmt"] = format;
    numbers[key + "|mbtype"] = type;
  }
};

TEST(AltairAreas, RegistryValuesBecomeAreas) {
  FakeRegistry registry;
  registry.AddArea("0", "ODD.FIRST", "", "", 7, 99);  // unknown type first: other
  // The explicit lengths, 11 and 5, count a NUL at the end of each text, which a plain literal
  // would lose. The reader has to drop both NULs before joining, or the path would not be
  // C:\ALTAIR\FIDO.
  registry.AddArea("1", "FIDO.TEST", std::string("C:\\ALTAIR\\\0", 11), std::string("FIDO\0", 5), 1, 2);
  registry.AddArea("2", "NET", "C:\\NET\\", "NETMAIL", 2, 1);
  registry.AddArea("3", "KEEPS", "", "", 3, 9);  // unknown type: kept from NET
  // Paired by index with baseTypes: mbtype 0 gives 7, 3 gives 8, 4 gives 2, and so on. Types 1 and
  // 2 are left out because NET and FIDO.TEST cover them.
  const uint32_t types[] = {0, 3, 4, 5, 6, 7, 8};
  const uint8_t baseTypes[] = {7, 8, 2, 9, 10, 11, 12};
  for (size_t i = 0; i < std::size(types); ++i) {
    registry.AddArea("t" + std::to_string(i), "T", "", "", 1, types[i]);
  }
  registry.keys.push_back("empty");  // a key without values
  // Longer than an area can hold: the tag is cut from 80 to 63 characters, and the joined path
  // from 400 to 255, which keeps all 200 of the folder and 55 of the file name.
  registry.AddArea("long", std::string(80, 'L'), std::string(200, 'd'), std::string(200, 'f'), 1, 2);

  // The reader is called directly here, without LoadTosserAreas to empty the list first.
  g_tosser.areas.clear();
  EXPECT_EQ(ReadAltairAreas(registry, g_tosser).Code(), testing::kAreasRead);
  // Four named areas, seven from types, then the empty key and the long one: 13 in all.
  ASSERT_EQ(g_tosser.areas.size(), 4 + std::size(types) + 2);
  const Lines areas = DescribeAreas(g_tosser.areas);
  EXPECT_EQ(areas[0], "ODD.FIRST||A|2|5|0|-1");
  EXPECT_EQ(areas[1], "FIDO.TEST|C:\\ALTAIR\\FIDO|A|0|3|0|-1");
  EXPECT_EQ(areas[2], "NET|C:\\NET\\NETMAIL|A|1|1|0|-1");
  EXPECT_EQ(areas[3], "KEEPS||A|2|1|0|-1");
  for (size_t i = 0; i < std::size(types); ++i) {
    EXPECT_EQ(areas[4 + i], "T||A|0|" + std::to_string(baseTypes[i]) + "|0|-1");
  }
  // With every number read as 0, format 0 gives kind 2 and type 0 gives base type 7.
  EXPECT_EQ(areas[4 + std::size(types)], "||A|2|7|0|-1");
  const AreaRecord& longArea = g_tosser.areas.back();
  EXPECT_EQ(longArea.Tag, std::string(63, 'L'));
  EXPECT_EQ(longArea.Path, std::string(200, 'd') + std::string(55, 'f'));
}

TEST(AltairAreas, ResultsWithoutAreas) {
  FakeRegistry none;
  // No registry at all counts as a configuration that did not open, unlike the two cases below,
  // where it is there but holds no usable areas.
  none.exists = false;
  EXPECT_EQ(ReadAltairAreas(none, g_tosser).Code(), testing::kAreasNotOpened);
  FakeRegistry missingKey;
  missingKey.keyPresent = false;
  const AreasResult noKey = ReadAltairAreas(missingKey, g_tosser);
  EXPECT_EQ(noKey.Code(), testing::kAreasNotRecognised);
  EXPECT_EQ(noKey.rejection.kind, RejectKind::kNoKey);
  EXPECT_EQ(noKey.rejection.file, kAltairAreasKey);
  // The key opens, by the default of keyPresent, but keys is empty, so the reason must be kNoAreas
  // and not kNoKey.
  FakeRegistry noSubkeys;
  const AreasResult empty = ReadAltairAreas(noSubkeys, g_tosser);
  EXPECT_EQ(empty.Code(), testing::kAreasNotRecognised);
  EXPECT_EQ(empty.rejection.kind, RejectKind::kNoAreas);
}

TEST(TosserSetups, EveryWritableTosserReadsBackItsAreas) {
  const std::vector<testing::SetupArea> areas = {
      {"FIDO.TEST", "/jam/fidotest", kKindEchomail, kBaseJam, 0, 'A'},
      {"RU.LINUX", "/jam/rulinux", kKindEchomail, kBaseJam, 0, 'C'},
      {"LOCAL.CHAT", "/jam/local", kKindLocal, kBaseJam, 0, 'A'},
      {"NETMAIL", "/msg/netmail", kKindNetmail, kBaseMsg, 0, 'A'},
      {"PASS.ECHO", "", kKindEchomail, kBasePassthrough, 0, 'A'},
  };
  struct Expect {
    int32_t type;
    Lines tagKindBase;  // tag|path|kind|base|group
  };
  const Lines full = {"FIDO.TEST|/jam/fidotest|0|3|A", "RU.LINUX|/jam/rulinux|0|3|C",
                      "LOCAL.CHAT|/jam/local|2|3|A", "NETMAIL|/msg/netmail|1|1|A", "PASS.ECHO||0|7|A"};
  Lines fmail = full;
  fmail[3] = "NETMAIL||0|7|A";  // FMail knows no netmail and no *.MSG
  Lines groupless = full;
  // RU.LINUX is the one area with a group other than A, so it alone changes where the group is not
  // kept.
  groupless[1] = "RU.LINUX|/jam/rulinux|0|3|A";
  Lines fidoConfig = groupless;
  fidoConfig[4] = "PASS.ECHO|passthrough|0|7|A";  // the path word itself says passthrough
  // The registry type is absent because it has no file to write.
  const Expect cases[] = {
      {kTosserFastEcho, full}, {kTosserGEcho, full},       {kTosserAreasBbs, groupless},
      {kTosserIMail, full},    {kTosserFMail, fmail},      {kTosserWaterGate, full},
      {kTosserCrashMail, full}, {kTosserFidoConfig, fidoConfig},
  };
  for (const Expect& c : cases) {
    SCOPED_TRACE(c.type);
    testing::ScratchDirectory dir;
    const std::string tosserPath = testing::WriteTosserSetup(c.type, dir.Path(), areas, {"FIDO.TEST"});
    ASSERT_FALSE(tosserPath.empty());
    EXPECT_TRUE(dir.Exists("import.jam"));
    // Uses the path the writer returned rather than the folder, since the fidoconfig type needs
    // the file itself.
    ASSERT_EQ(LoadTosserAreas(c.type, tosserPath, g_tosser).Code(), testing::kAreasRead);
    Lines got;
    // Compares just the five fields a setup defines; others, such as SourcePos, depend on each
    // format's layout.
    for (const AreaRecord& a : g_tosser.areas) {
      got.push_back(a.Tag + "|" + a.Path + "|" + std::to_string(a.Kind) + "|" +
                    std::to_string(a.BaseType) + "|" + a.Group);
    }
    EXPECT_EQ(got, c.tagKindBase);
  }
  testing::ScratchDirectory dir;
  // For the registry type the writer returns an empty path.
  EXPECT_EQ(testing::WriteTosserConfiguration(kTosserAltair, dir.Path(), areas), "");
}

}  // namespace
}  // namespace qm
