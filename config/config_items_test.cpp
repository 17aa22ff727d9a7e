// config_items_test.cpp -- each item kind: accepted and rejected values, what
// is left in the variable, the text it writes back, and "@" list files.
#include "config/config_items.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/config_fixture.h"

namespace qm {
namespace {

// Items ignore the file and the reader except for blocks; one of each serves.
struct ItemHarness {
  // Stays unopened in the tests that call Parse directly; an unopened ConfigFile reports its end
  // at once and reads empty lines. The block tests open it on a scratch file.
  ConfigFile file;
  // ErrorLines grows over the reader's whole life, and Run does not clear it, so a test that
  // compares it needs a fresh harness.
  ConfigReader reader{"Test"};
};

// Blanks and tabs are skipped in front but refused behind, and "$" starts a hexadecimal number
// that takes no sign before it. Decimals must fit a signed 32-bit integer, while hexadecimal
// digits fill the 32-bit pattern: "$FFFFFFFF" is accepted as -1, although 2147483648 is already
// too large in decimal.
TEST(ConfigNumberTest, NumberRule) {
  struct Case {
    const char* text;
    bool valid;
    int32_t value;
  };
  const Case cases[] = {
      {"42", true, 42},
      {"  42", true, 42},
      {"\t7", true, 7},
      {"+7", true, 7},
      {"-5", true, -5},
      {"0000000000012", true, 12},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"$1F", true, 31},
      {"$1f", true, 31},
      {"$FFFFFFFF", true, -1},
      {"$7FFFFFFF", true, 2147483647},
      {"$123456789", false, 0},
      {"$", false, 0},
      {"$1G", false, 0},
      {"12abc", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"-", false, 0},
      {"- 5", false, 0},
      {"5 ", false, 0},
      {"+$1F", false, 0},
      {"1.5", false, 0},
  };
  for (const Case& c : cases) {
    // The preset shows that a refused text leaves the output untouched. The value column of the
    // refused rows is not compared.
    int32_t value = 12345;
    EXPECT_EQ(ParseConfigNumber(c.text, value), c.valid) << '"' << c.text << '"';
    EXPECT_EQ(value, c.valid ? c.value : 12345) << '"' << c.text << '"';
  }
}

// The first word decides and must match as a whole: "yes, and more" is on, "maybe yes" and "YESS"
// are off. Unknown or empty text counts as off and is still accepted, so a misspelt yes-word
// raises no error.
TEST(BoolItemTest, YesWordsSetOnAndEverythingElseOff) {
  struct Case {
    const char* text;
    bool on;
  };
  const Case cases[] = {
      {"YES", true},         {"yes, and more", true}, {"On", true},
      {"da", true},          {"TRUE", true},          {"ok.", true},
      {"ja-wohl", true},     {"oui", true},           {"Si", true},
      {"jes", true},         {"\x84\x80", true},      {"\xA4\xA0", true},  // CP866 "da"
      {"1", false},          {"NO", false},           {"", false},
      {"YESS", false},       {"OFF", false},          {"maybe yes", false},
  };
  ItemHarness h;
  for (const Case& c : cases) {
    // Starts at the opposite of the expected value, so a Parse that wrote nothing would fail the
    // check.
    bool variable = !c.on;
    BoolItem item("Flag", &variable);
    EXPECT_EQ(item.Parse(h.file, h.reader, c.text), kParseAccepted) << c.text;
    EXPECT_EQ(variable, c.on) << c.text;
    EXPECT_EQ(item.Format(), c.on ? "ON" : "OFF");
  }
}

TEST(NumberItemTest, ValidValuesSetInvalidOnesRejectAndKeep) {
  ItemHarness h;
  int32_t variable = 7;
  NumberItem item("Num", &variable);
  EXPECT_EQ(item.Parse(h.file, h.reader, "$1F"), kParseAccepted);
  EXPECT_EQ(variable, 31);
  // The number is written back in decimal even when it was read as hexadecimal.
  EXPECT_EQ(item.Format(), "31");
  // "M3" is refused here, while SignedNumberItem takes it as -3. The variable still holds 31 from
  // the accepted line above, which proves that a refusal keeps the old value.
  for (const char* bad : {"12abc", "", "- 5", "M3"}) {
    EXPECT_EQ(item.Parse(h.file, h.reader, bad), kParseRejected) << bad;
    EXPECT_EQ(variable, 31) << bad;
  }
  EXPECT_EQ(item.Parse(h.file, h.reader, "-12"), kParseAccepted);
  EXPECT_EQ(item.Format(), "-12");
}

// "M3", "m3" and "-3" all store -3 and are written back as "m3", so the spelling in the file is
// not preserved. The letter counts once and only in front of digits: "M", "MM3" and "3M" are
// refused.
TEST(SignedNumberItemTest, LetterMStandsForMinus) {
  struct Case {
    const char* text;
    uint8_t result;
    int32_t value;
    const char* format;
  };
  const Case cases[] = {
      {"M3", kParseAccepted, -3, "m3"},  {"m3", kParseAccepted, -3, "m3"},
      {"-3", kParseAccepted, -3, "m3"},  {"3", kParseAccepted, 3, "3"},
      {"0", kParseAccepted, 0, "0"},     {"M", kParseRejected, 99, "99"},
      {"MM3", kParseRejected, 99, "99"}, {"3M", kParseRejected, 99, "99"},
  };
  ItemHarness h;
  for (const Case& c : cases) {
    int32_t variable = 99;
    SignedNumberItem item("Depth", &variable);
    EXPECT_EQ(item.Parse(h.file, h.reader, c.text), c.result) << c.text;
    EXPECT_EQ(variable, c.value) << c.text;
    EXPECT_EQ(item.Format(), c.format) << c.text;
  }
}

TEST(StringItemTest, KeepsAtMost249Characters) {
  ItemHarness h;
  std::string variable;
  // A size of 250 leaves room for 249 characters. Longer text is cut and accepted, not refused:
  // 300 characters go in and 249 stay.
  StringItem item("Path", &variable, 250);
  EXPECT_FALSE(item.IsSet());
  const std::string longText(300, 'x');
  EXPECT_EQ(item.Parse(h.file, h.reader, longText), kParseAccepted);
  EXPECT_EQ(variable, std::string(249, 'x'));
  EXPECT_TRUE(item.IsSet());
  EXPECT_EQ(item.Parse(h.file, h.reader, "C:\\fido\\x"), kParseAccepted);
  EXPECT_EQ(item.Format(), "C:\\fido\\x");
  // Empty text is a valid value that clears the string, and IsSet turns false again: it follows
  // the content, not whether the key was read.
  EXPECT_EQ(item.Parse(h.file, h.reader, ""), kParseAccepted);
  EXPECT_FALSE(item.IsSet());
}

// Without an 8, digit d sets bit d: "123" gives 2+4+8 = 0x0E. With an 8 the digits count from one:
// "128" sets bits 0, 1 and 7, which is 0x83. Digits after the third have no effect, so "01234"
// gives the same as "012". Format writes digits counted from zero, so "128" comes back as "017",
// which stands for the same bits.
TEST(DigitSetItemTest, DigitsCountFromZeroUnlessAnEightShows) {
  struct Case {
    const char* text;
    uint32_t bits;
    const char* format;
  };
  const Case cases[] = {
      {"123", 0x0E, "123"},       {"1,2,3", 0x0E, "123"},
      {"128", 0x83, "017"},       {"8", 0x80, "7"},
      {"01234", 0x07, "012"},     {"0 1 2 3 4", 0x07, "012"},
      {"", 0x00, ""},             {"x9y", 0x00, ""},
      {"7", 0x80, "7"},           {"081", 0x81, "07"},
      {"1a1a1a1", 0x02, "1"},     {"5555", 0x20, "5"},
  };
  ItemHarness h;
  for (const Case& c : cases) {
    // All bits start set, so any bit left over from before would show. Even text without a usable
    // digit, such as "x9y", clears the whole mask.
    uint32_t variable = 0xFFFFFFFF;
    DigitSetItem item("SoftMsgId", &variable);
    EXPECT_EQ(item.Parse(h.file, h.reader, c.text), kParseAccepted) << c.text;
    EXPECT_EQ(variable, c.bits) << c.text;
    EXPECT_EQ(item.Format(), c.format) << c.text;
  }
}

// Word i stands for bit i, so "A,B" is 1+2 = 3, and with a closing "+" the old 8 stays, giving
// 0xB. The plus works only at the end: "A+B" is refused as an unknown word. Repeated words are
// combined as bits, not summed: "D,D,A" is 8+1 = 9. Unlike the number items, a refused value still
// changes the variable.
TEST(FlagSetItemTest, ReplacesAddsAndKeepsKnownWordsOfAWrongValue) {
  struct Case {
    uint32_t before;
    const char* text;
    uint8_t result;
    uint32_t after;
  };
  const Case cases[] = {
      {0x8, "A,B", kParseAccepted, 0x3},          // replaced
      {0x8, "a b", kParseAccepted, 0x3},          // blanks separate too, any case
      {0x8, "A,B+", kParseAccepted, 0xB},         // added
      {0x8, "A,B +", kParseAccepted, 0xB},
      {0x8, "A,B,+", kParseAccepted, 0xB},
      {0x8, "+", kParseAccepted, 0x8},
      {0x8, "", kParseAccepted, 0x0},
      {0x8, "A,X,C", kParseRejected, 0x5},        // cleared, known words still set
      {0x8, "X+", kParseRejected, 0x8},
      {0x8, "A+B", kParseRejected, 0x0},
      {0x0, "D,D,A", kParseAccepted, 0x9},
  };
  ItemHarness h;
  for (const Case& c : cases) {
    uint32_t variable = c.before;
    FlagSetItem item("Flags", {"A", "B", "C", "D"}, &variable);
    EXPECT_EQ(item.Parse(h.file, h.reader, c.text), c.result) << c.text;
    EXPECT_EQ(variable, c.after) << c.text;
  }
}

TEST(FlagSetItemTest, FormatListsTheWordsOfSetBits) {
  // 0xD is 1+4+8, bits 0, 2 and 3, hence the first, third and fourth words. Format reads the
  // variable at the time of the call, so the direct assignments below show up in it.
  uint32_t variable = 0xD;
  FlagSetItem item("Flags", {"A", "B", "C", "D"}, &variable);
  EXPECT_EQ(item.Format(), "A,C,D");
  variable = 0;
  EXPECT_EQ(item.Format(), "");
  variable = 0x30;  // bits without words are left out
  EXPECT_EQ(item.Format(), "");
}

TEST(FlagSetItemTest, WordsBeyondBit31CannotBeSet) {
  std::vector<std::string> words;
  // Makes W0 to W33, two words more than a 32-bit mask has bits; W31 is the last that can be
  // stored.
  for (int i = 0; i < 34; ++i) words.push_back("W" + std::to_string(i));
  ItemHarness h;
  uint32_t variable = 0;
  FlagSetItem item("Flags", words, &variable);
  EXPECT_EQ(item.Parse(h.file, h.reader, "W31"), kParseAccepted);
  EXPECT_EQ(variable, 0x80000000u);
  EXPECT_EQ(item.Parse(h.file, h.reader, "W32"), kParseRejected);
  // The refused value had no "+", so the bit set by W31 was cleared before the word was looked at.
  EXPECT_EQ(variable, 0u);
}

// Positions count from zero and case does not matter: "two" gives 2. The text must be exactly one
// listed word, so the position written as a digit is refused too. In contrast to FlagSetItem, a
// refusal leaves the variable as it was.
TEST(ChoiceItemTest, OneWordGivesItsPosition) {
  ItemHarness h;
  int32_t variable = 0;
  ChoiceItem item("Kind", {"ZERO", "ONE", "TWO"}, &variable);
  EXPECT_EQ(item.Parse(h.file, h.reader, "two"), kParseAccepted);
  EXPECT_EQ(variable, 2);
  EXPECT_EQ(item.Format(), "TWO");
  for (const char* bad : {"THREE", "", "ONE TWO", "1"}) {
    EXPECT_EQ(item.Parse(h.file, h.reader, bad), kParseRejected) << bad;
    EXPECT_EQ(variable, 2) << bad;
  }
  // A position past the three words must give empty text instead of reading beyond the list.
  variable = 7;  // out of the word list
  EXPECT_EQ(item.Format(), "");
}

// Whatever follows the list file's name, its separating blanks included, is attached to each line
// read, so "FIDO.*" with " X" becomes "FIDO.* X". An empty list file is accepted and adds nothing;
// a missing one is refused. "@ X" names no file and is refused, whereas "@" alone is an ordinary
// value.
TEST(ListItemTest, PlainValuesAppendAndAtFilesAppendEachLineWithTheRest) {
  testing::ScratchDirectory dir;
  const std::string listFile = testing::WriteLines(dir.File("areas.lst"), {"FIDO.*", "LOCAL"});
  const std::string emptyFile = testing::WriteLines(dir.File("empty.lst"), {});

  struct Case {
    std::string text;
    uint8_t result;
    std::vector<std::string> added;
  };
  const std::vector<Case> cases = {
      {"NET.ONE", kParseAccepted, {"NET.ONE"}},
      {"@" + listFile + " X", kParseAccepted, {"FIDO.* X", "LOCAL X"}},
      {"@" + listFile, kParseAccepted, {"FIDO.*", "LOCAL"}},
      {"@" + listFile + "\t  Y Z", kParseAccepted, {"FIDO.*\t  Y Z", "LOCAL\t  Y Z"}},
      {"@" + emptyFile, kParseAccepted, {}},
      {"@" + dir.File("missing.lst"), kParseRejected, {}},
      {"@ X", kParseRejected, {}},
      {"@", kParseAccepted, {"@"}},
      {"", kParseAccepted, {""}},
  };
  ItemHarness h;
  for (const Case& c : cases) {
    // Runs each row for both list kinds, since CollectionListItem has to behave like
    // StringListItem.
    for (int kind = 0; kind < 2; ++kind) {
      // The element already present proves that values are appended, not replaced, and it keeps
      // IsSet true in the rows that add nothing.
      std::vector<std::string> variable = {"FIRST"};
      std::unique_ptr<StringListItem> item;
      if (kind == 0) {
        item = std::make_unique<StringListItem>("AreaID", &variable);
      } else {
        item = std::make_unique<CollectionListItem>("GatesList", 8, &variable);
      }
      EXPECT_EQ(item->Parse(h.file, h.reader, c.text), c.result) << c.text;
      std::vector<std::string> expected = {"FIRST"};
      expected.insert(expected.end(), c.added.begin(), c.added.end());
      EXPECT_EQ(variable, expected) << c.text;
      // A list has no text form, so the symbol that ConfigReader::Run keeps for such a key stays
      // empty.
      EXPECT_EQ(item->Format(), "");
      EXPECT_TRUE(item->IsSet());
    }
  }
}

// "#IFDEF" asks IsSet for a known key, so a list key counts as defined once its list has an
// element.
TEST(ListItemTest, IsSetOnlyWithElements) {
  ItemHarness h;
  std::vector<std::string> variable;
  StringListItem item("AreaID", &variable);
  EXPECT_FALSE(item.IsSet());
  item.Parse(h.file, h.reader, "A");
  EXPECT_TRUE(item.IsSet());
}

// The text "A" suits six of these eight kinds, all but the two number items, so their refusal
// comes from the null variable alone. Keys of a block are in this state while no block is being
// read.
TEST(ConfigItemTest, ItemsWithoutVariableRejectEveryValue) {
  ItemHarness h;
  std::vector<std::unique_ptr<ConfigItem>> items;
  items.push_back(std::make_unique<BoolItem>("B", nullptr));
  items.push_back(std::make_unique<NumberItem>("N", nullptr));
  items.push_back(std::make_unique<SignedNumberItem>("S", nullptr));
  items.push_back(std::make_unique<StringItem>("T", nullptr, 250));
  items.push_back(std::make_unique<StringListItem>("L", nullptr));
  items.push_back(std::make_unique<ChoiceItem>("C", std::vector<std::string>{"A"}, nullptr));
  items.push_back(std::make_unique<FlagSetItem>("F", std::vector<std::string>{"A"}, nullptr));
  items.push_back(std::make_unique<DigitSetItem>("D", nullptr));
  for (const auto& item : items) {
    EXPECT_EQ(item->Parse(h.file, h.reader, "A"), kParseRejected) << item->Name();
    EXPECT_FALSE(item->IsSet()) << item->Name();
  }
  // Run calls Format on every named item before it reads a line, so Format has to cope with a null
  // variable as well.
  EXPECT_EQ(items[0]->Format(), "UNDEFINED");
  EXPECT_EQ(items[1]->Format(), "0");
}

// A record with a member for a block key, and a template the blocks copy.
struct TestRecord {
  int32_t depth = 1;
  std::vector<std::string> ids;
};

TEST(BlockItemTest, KeysFillTheRecordOfTheirBlockOnly) {
  testing::ScratchDirectory dir;
  TestRecord templateRecord;
  std::vector<TestRecord> records;
  auto keys = std::make_shared<BlockKeys<TestRecord>>();
  // Member ties the key to a field of whichever record is being filled, not to a fixed address, so
  // one set of keys serves all records.
  AddNumber(&keys->Items, "Depth", keys->Member(&TestRecord::depth));
  AddStringList(&keys->Items, "Id", keys->Member(&TestRecord::ids));
  ItemSet outer;
  AddBlock(&outer, "Block", keys, &records, &templateRecord);
  AddBlock(&outer, "Other", keys, &records, &templateRecord);  // shares the keys
  ASSERT_EQ(outer.Count(), 2u);
  ASSERT_EQ(keys->Items.Count(), 3u);  // one "END" for both

  // Outside a block the keys have no variable.
  ItemHarness h;
  // "3" is a valid number; it is refused because no record is being filled.
  EXPECT_EQ(keys->Items.At(0).Parse(h.file, h.reader, "3"), kParseRejected);
  EXPECT_FALSE(keys->Items.At(0).IsSet());
  ConfigItem& block = outer.At(0);
  EXPECT_FALSE(block.IsSet());

  const std::string path = testing::WriteLines(
      dir.File("blocks.ini"),
      {"Block", "Depth=5", "Id=a", "END", "Other", "Id=b", "end", "Depth=9", "Block"});
  ASSERT_TRUE(h.file.Open(path).Ok());
  // Set after AddBlock, and the records still start at 2: the template is copied when a block
  // begins, not when it is registered.
  templateRecord.depth = 2;
  // The outer set knows only "Block" and "Other", so the "Depth=9" between blocks is recorded as
  // an unknown key and reading goes on.
  h.reader.Run(h.file, outer);
  h.file.Close();

  // Both block keys append to the same vector, in file order.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].depth, 5);
  EXPECT_EQ(records[0].ids, (std::vector<std::string>{"a"}));
  EXPECT_EQ(records[1].depth, 2);  // a fresh copy of the template
  EXPECT_EQ(records[1].ids, (std::vector<std::string>{"b"}));
  EXPECT_EQ(records[2].depth, 2);  // a block without END still gives its record
  EXPECT_EQ(templateRecord.depth, 2);
  EXPECT_TRUE(templateRecord.ids.empty());
  EXPECT_TRUE(block.IsSet());
  // "Depth=9" lay outside every block, and the last block has no END.
  EXPECT_EQ(h.reader.ErrorLines,
            (std::vector<std::string>{"Depth=9", "Block: no END before the end of the file"}));
}

TEST(BlockItemTest, KeysLetGoOfTheRecordWhenTheBlockEndsAbruptly) {
  struct Stop {};
  testing::ScratchDirectory dir;
  TestRecord templateRecord;
  std::vector<TestRecord> records;
  auto keys = std::make_shared<BlockKeys<TestRecord>>();
  AddNumber(&keys->Items, "Depth", keys->Member(&TestRecord::depth));
  ItemSet outer;
  AddBlock(&outer, "Block", keys, &records, &templateRecord);

  ItemHarness h;
  // The default handler ends the process. Throwing instead leaves Run in the middle of a block,
  // before any END is reached.
  h.reader.ExitProgram = [](int) { throw Stop{}; };
  ASSERT_TRUE(h.file.Open(testing::WriteLines(dir.File("exit.ini"), {"Block", "#EXIT 1"})).Ok());
  EXPECT_THROW(h.reader.Run(h.file, outer), Stop);
  // A pointer left here would make later keys write into the abandoned record instead of being
  // refused.
  EXPECT_EQ(keys->Filling, nullptr);
  // A record cut off this way is discarded, while one that merely lacks its END is kept.
  EXPECT_TRUE(records.empty());
}

// FindItem counts from one and At from zero, so position 2 is At(1). The nameless item still takes
// up a position, and of two equal names the first one is found.
TEST(ItemSetTest, FindsByUpperCasedNameAndSkipsNamelessItems) {
  ItemSet set;
  int32_t a = 0;
  int32_t b = 0;
  AddNumber(&set, "", &a);
  AddNumber(&set, "LinkDepth", &a);
  AddNumber(&set, "linkdepth", &b);
  AddNumber(nullptr, "Nothing", &b);  // no set: nothing made
  EXPECT_EQ(set.Count(), 3u);
  EXPECT_EQ(set.At(1).Name(), "LINKDEPTH");
  EXPECT_EQ(set.FindItem("LINKDEPTH"), 2);
  EXPECT_EQ(set.FindItem("LinkDepth"), 2);
  // An empty name is turned away before the comparison; otherwise it would match the nameless
  // item.
  EXPECT_EQ(set.FindItem(""), -1);
  // Names must match in full; the beginning of one is not enough.
  EXPECT_EQ(set.FindItem("Link"), -1);
}

}  // namespace
}  // namespace qm
