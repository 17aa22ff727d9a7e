// catalogue_test.cpp -- loading quillmar.lng (its four refusals, exact lines)
// and fetching texts by number; the shipped catalogue and its tool.
#include "config/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "config/catalogue_format.h"
#include "support/endian.h"
#include "testing/catalogue_writer.h"
#include "testing/program_runner.h"

namespace qm {
namespace {

using testing::CatalogueBytes;
using testing::CatalogueEntry;
using testing::ScratchDirectory;

// Loads bytes as a catalogue; returns what the loader printed.
std::string LoadBytes(Catalogue& catalogue, const ScratchDirectory& dir, const std::string& bytes,
                      bool* loaded) {
  // The image goes through a real file because Init takes a path. Capturing starts only after the
  // write and ends right after Init, so the returned text is what was printed during the load.
  dir.WriteFile("quillmar.lng", bytes);
  ::testing::internal::CaptureStdout();
  *loaded = catalogue.Init(dir.File("quillmar.lng"));
  return ::testing::internal::GetCapturedStdout();
}

// Works on its own copy, so the caller's image stays intact. The two writes reach bytes 28 to 31,
// so bytes must already hold a full 32-byte header.
std::string WithCounts(std::string bytes, uint16_t count, uint16_t dataSize) {
  uint8_t* header = reinterpret_cast<uint8_t*>(bytes.data());
  PutU16LE(header + kCatalogueCountOffset, count);
  PutU16LE(header + kCatalogueDataSizeOffset, dataSize);
  return bytes;
}

TEST(CatalogueLoad, RefusalsPrintTheirLine) {
  ScratchDirectory dir;
  // Each text takes a length byte and three letters, so the image is 32 + 4 * 2 + 8 = 48 bytes.
  std::string good = CatalogueBytes({{1, "one"}, {2, "two"}});  // Count 2, DataSize 8
  std::string badSignature = good;
  // Byte 5 lies inside the signature and the size is unchanged, so this image gets past the size
  // check and fails on the signature alone.
  badSignature[5] = 'X';
  struct Case {
    const char* name;
    std::string bytes;
    std::string line;
  };
  // Each image breaks one rule. 31 bytes is the largest size below the header. The exact size rule
  // is missed from both sides, with 49 and 47 bytes against 48. A Count of 3 asks for 32 + 12 + 8
  // = 52 bytes where 48 exist.
  const Case cases[] = {
      {"short file", good.substr(0, 31), "Invalid FileSize: 31\n"},
      {"empty file", "", "Invalid FileSize: 0\n"},
      {"signature", badSignature, "Signature not found! [" + badSignature.substr(0, 28) + "]\n"},
      {"one byte longer", good + "x", "Broken file! Elems=2, DataSize=8\n"},
      {"one byte shorter", good.substr(0, good.size() - 1), "Broken file! Elems=2, DataSize=8\n"},
      {"count too large", WithCounts(good, 3, 8), "Broken file! Elems=3, DataSize=8\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Catalogue catalogue;
    // Starts as true so that the false expected below has to come from Init.
    bool loaded = true;
    EXPECT_EQ(LoadBytes(catalogue, dir, c.bytes, &loaded), c.line);
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(catalogue.Loaded());
    // Number 1 is present in the good image, so an empty answer shows that a refused load leaves
    // no text reachable.
    EXPECT_EQ(catalogue.GetMessage(1), "");
  }
}

TEST(CatalogueLoad, MissingFilePrintsItsName) {
  ScratchDirectory dir;
  Catalogue catalogue;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(catalogue.Init(dir.File("none.lng")));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Can't open file [" + dir.File("none.lng") + "]\n");
}

TEST(CatalogueLoad, DirectoryIsRefused) {
  ScratchDirectory dir;
  // The file inside is there only to make "sub" exist as a directory.
  dir.WriteFile("sub/x", "");
  Catalogue catalogue;
  ::testing::internal::CaptureStdout();
  // Some systems let a directory be opened for reading, so a successful open alone would not prove
  // that the path is a file. The expected line is the same as for a missing file.
  EXPECT_FALSE(catalogue.Init(dir.File("sub")));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Can't open file [" + dir.File("sub") + "]\n");
}

TEST(CatalogueLoad, HeaderOnlyCatalogueLoadsWithEveryMessageEmpty) {
  ScratchDirectory dir;
  Catalogue catalogue;
  bool loaded = false;
  std::string bytes = CatalogueBytes({});
  // With no entries and no data the size is 32 + 0 + 0, the smallest that passes the check which
  // refuses 31.
  ASSERT_EQ(bytes.size(), 32u);
  EXPECT_EQ(LoadBytes(catalogue, dir, bytes, &loaded), "");
  EXPECT_TRUE(loaded);
  for (int32_t n : {0, 1, 499, 1000, 65535}) EXPECT_EQ(catalogue.GetMessage(n), "");
}

TEST(CatalogueLoad, FindsTheFileWhateverItsCase) {
  ScratchDirectory dir;
  // On a case-sensitive file system the name asked for below does not exist, so Init has to find
  // this spelling itself.
  dir.WriteFile("Quillmar.LNG", CatalogueBytes({{7, "seven"}}));
  Catalogue catalogue;
  ASSERT_TRUE(catalogue.Init(dir.File("quillmar.lng")));
  EXPECT_EQ(catalogue.GetMessage(7), "seven");
}

// Hand-made images for the index cases the writer never produces.
std::string Image(const std::vector<std::pair<uint16_t, uint16_t>>& index, const std::string& data) {
  std::string bytes(kCatalogueSignature);
  // Extends the 28 signature bytes with four zero bytes, giving WithCounts room to write Count and
  // DataSize.
  bytes.resize(kCatalogueHeaderSize);
  // Both counts are taken from the actual parts, so the image meets the exact size rule however
  // odd its offsets are, and a test reaches the lookup instead of a refusal.
  bytes = WithCounts(bytes, static_cast<uint16_t>(index.size()), static_cast<uint16_t>(data.size()));
  for (auto [number, offset] : index) {
    uint8_t entry[4];
    PutU16LE(entry, number);
    PutU16LE(entry + 2, offset);
    bytes.append(reinterpret_cast<const char*>(entry), 4);
  }
  return bytes + data;
}

TEST(CatalogueMessages, LookupRules) {
  std::string data = "\x03one";
  // Appended as a single character, since a string literal would end at its zero byte and add
  // nothing.
  data += '\0';
  data += "\x05three";
  // Kept apart from "cut" because c is a hexadecimal digit and would be read as part of the
  // escape.
  data += '\x09';
  data += "cut";
  // data offsets: 1 "one", 5 "" (length 0), 6 "three", 12 length 9 with 3 bytes left
  const std::string image =
      Image({{1, 1}, {2, 6}, {1, 6}, {3, 5}, {4, 12}, {5, 0}, {7, 200}}, data);
  struct Case {
    const char* name;
    int32_t number;
    std::string text;
  };
  const Case cases[] = {
      {"offset 1 is the first data byte", 1, "one"},
      {"first of two equal numbers wins", 1, "one"},
      {"shared data place", 2, "three"},
      {"text of length 0", 3, ""},
      {"absent number", 6, ""},
      {"number compared as 16 bits", 65536 + 2, "three"},
      {"text cut at the end of the file", 4, "cut"},
      {"offset beyond the file", 7, ""},
  };
  ScratchDirectory dir;
  Catalogue catalogue;
  bool loaded = false;
  EXPECT_EQ(LoadBytes(catalogue, dir, image, &loaded), "");
  ASSERT_TRUE(loaded);
  // 65536 + 2 keeps only its low 16 bits, which are 2, and so finds "three". Number 4 claims 9
  // characters, but the file ends after 3, so those 3 are returned.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(catalogue.GetMessage(c.number), c.text);
  }
  // Offset 0 reads its length from the last byte of the index (the high byte
  // of offset 200, which is 0): an empty text.
  EXPECT_EQ(catalogue.GetMessage(5), "");
  // Number 1 gave "one" above, so the empty answer after Close shows that the texts are gone.
  catalogue.Close();
  EXPECT_EQ(catalogue.GetMessage(1), "");
}

TEST(CatalogueMessages, ListsTheIndexInFileOrder) {
  ScratchDirectory dir;
  Catalogue catalogue;
  bool loaded = false;
  // The numbers are unsorted and 9 occurs twice. Access by index must show both entries in file
  // order, while GetMessage(9) stops at the first.
  LoadBytes(catalogue, dir, CatalogueBytes({{9, "nine"}, {3, "three"}, {9, "again"}}), &loaded);
  ASSERT_TRUE(loaded);
  // Fatal on purpose, as the calls below use indexes up to 2.
  ASSERT_EQ(catalogue.EntryCount(), 3u);
  EXPECT_EQ(catalogue.EntryNumber(0), 9);
  EXPECT_EQ(catalogue.EntryText(2), "again");
  EXPECT_EQ(catalogue.GetMessage(9), "nine");
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// The catalogue shipped with the program, as the build compiled it.
class ShippedCatalogue : public ::testing::Test {
 protected:
  // Runs before each test of the fixture. A fatal failure here makes the framework skip the test
  // body, so no test works on an unloaded catalogue.
  void SetUp() override {
    ASSERT_TRUE(catalogue_.Init(std::string(QM_BINARY_DIR) + "/quillmar.lng"));
  }
  Catalogue catalogue_;
};

TEST_F(ShippedCatalogue, HasATextForEveryNumberTheProgramFetches) {
  // The loops leave out 20, 1020, 1023 to 1026, 10007 and 10008; 102 numbers are checked in total.
  // An absent number and a text of length 0 both come back empty, so either one fails.
  std::vector<int32_t> numbers = {499};
  for (int32_t n = 1; n <= 52; ++n) {
    if (n != 20) numbers.push_back(n);
  }
  for (int32_t n = 1000; n <= 1030; ++n) {
    if (n != 1020 && (n < 1023 || n > 1026)) numbers.push_back(n);
  }
  for (int32_t n = 10000; n <= 10014; ++n) {
    if (n != 10007 && n != 10008) numbers.push_back(n);
  }
  numbers.push_back(10016);
  numbers.push_back(10019);
  for (int32_t n = 2160; n <= 2168; ++n) numbers.push_back(n);
  for (int32_t n : numbers) EXPECT_FALSE(catalogue_.GetMessage(n).empty()) << "message " << n;
}

TEST_F(ShippedCatalogue, HelpRangeIsShortLines) {
  std::string range = catalogue_.GetMessage(499);
  size_t comma = range.find(',');
  // Must stop the test here: npos + 1 wraps to 0, and the last number would be read from the start
  // of the text.
  ASSERT_NE(comma, std::string::npos);
  int first = std::stoi(range.substr(0, comma));
  int last = std::stoi(range.substr(comma + 1));
  ASSERT_LE(first, last);
  for (int n = first; n <= last; ++n) {
    // A number in the range without a text passes, as its size is 0.
    EXPECT_LE(catalogue_.GetMessage(n).size(), 79u) << "message " << n;
  }
}

// Key messages: "Key" or "Key,rest"; choice and flag keys list their words.
TEST_F(ShippedCatalogue, KeyMessagesListTheirWordsInOrder) {
  struct Case {
    int32_t number;
    const char* message;
  };
  const Case cases[] = {
      {1008, "TosserType,FASTECHO,GECHO,AREASBBS,IMAIL,FMAIL,WATERGATE,ALTAIR,CRASHMAIL,FIDOCONFIG"},
      {1012, "LogClasses,INFO,STAT,ERROR,SESSION,SUMMARY,LOOP"},
      {10011, "HeaderExtension,JHR"},
      {10012, "IndexExtension,JDX"},
      {1003, "UseAreaIndex,T"},
      {1007, "Relink,F"},
      {10005, "ReplaceUnlinked,T"},
  };
  // Compared as whole strings because word order carries meaning: ChoiceItem stores a word's
  // position and FlagSetItem uses it as the bit number.
  for (const Case& c : cases) EXPECT_EQ(catalogue_.GetMessage(c.number), c.message);
  // Flag sets need a word for every bit a Parts' table names.
  auto words = [&](int32_t n) {
    std::string m = catalogue_.GetMessage(n);
    // One comma precedes each word after the key, so "Key,A,B" counts as 2 words.
    return std::count(m.begin(), m.end(), ',');
  };
  EXPECT_EQ(words(1013), 12);  // ImportKeep bits 0..11
  EXPECT_EQ(words(1014), 4);   // LinkAreaKinds bits 0..3
  EXPECT_EQ(words(1017), 11);  // Options bits 0..10
  EXPECT_EQ(words(1021), 11);
  EXPECT_EQ(words(1022), 11);
  EXPECT_EQ(words(1005), 3);   // EscapeAction 0..2
  EXPECT_EQ(words(1009), 3);   // OnLowMemory 0..2
  EXPECT_EQ(words(1010), 3);   // ConsoleOutput 0..2
  EXPECT_EQ(words(1011), 3);   // JamShareMode 0..2
}

TEST(CatalogueTool, DecompilesAndCompilesBackToTheSameFile) {
  testing::ScratchDirectory dir;
  // The suffix macro has to be a string literal, as it is joined to "/lngtool" at compile time.
  const std::string tool = std::string(QM_BINARY_DIR) + "/lngtool" QM_EXE_SUFFIX;
  const std::string shipped = std::string(QM_BINARY_DIR) + "/quillmar.lng";
  testing::ProgramResult listed =
      testing::RunProgram(tool, {"decompile", shipped, dir.File("back.txt")}, dir.Path());
  ASSERT_EQ(listed.exitCode, 0) << listed.errors;
  testing::ProgramResult compiled = testing::RunProgram(
      tool, {"compile", dir.File("back.txt"), dir.File("back.lng")}, dir.Path());
  ASSERT_EQ(compiled.exitCode, 0) << compiled.errors;
  // Binary mode keeps line-end translation from altering the bytes compared.
  std::ifstream original(shipped, std::ios::binary);
  std::string originalBytes((std::istreambuf_iterator<char>(original)),
                            std::istreambuf_iterator<char>());
  EXPECT_EQ(dir.ReadFile("back.lng"), originalBytes);

  dir.WriteFile("bad.txt", "1 \"fine\"\n2 unquoted\n");
  testing::ProgramResult refused = testing::RunProgram(
      tool, {"compile", dir.File("bad.txt"), dir.File("bad.lng")}, dir.Path());
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.errors.find("bad.txt:2: "), std::string::npos) << refused.errors;
  EXPECT_FALSE(dir.Exists("bad.lng"));
}

}  // namespace
}  // namespace qm
