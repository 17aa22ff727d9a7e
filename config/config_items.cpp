// config_items.cpp -- reading and writing the values of the configuration item
// kinds, and the "@" list files of the list kinds.
#include "config/config_items.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "support/buffered_file.h"
#include "support/system_services.h"
#include "support/text.h"

namespace qm {
namespace {

// An upper limit; AppendListValue takes less when less memory is available.
constexpr int32_t kListFileBufferSize = 2048;
constexpr uint16_t kListFileOpenMode = kOpenConfigShared;  // read only, deny none
// The variable of a flag set is 32 bits wide, and shifting by 32 or more would be undefined.
constexpr int kMaxFlagBits = 32;
constexpr int kDigitSetMaxDigits = 3;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Gives -1 for anything that is not a hexadecimal digit; the caller must test for it before using
// the value as unsigned.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The "@" rule of the list kinds: with "@name rest" every line of the file
// followed by the rest, otherwise the whole text. False when the file does
// not open or no name follows the "@".
bool AppendListValue(std::vector<std::string>& list, const std::string& text) {
  // A lone "@" is too short to name a file and is stored as ordinary text.
  if (text.size() < 2 || text[0] != '@') {
    list.push_back(text);
    return true;
  }
  // Positions count from 1, hence the pos - 1 below. For "@a.txt rest" the word is "@a.txt", the
  // file name "a.txt" and the rest " rest" with its blank, so a line "x" becomes "x rest".
  int pos = 1;
  int len = 0;
  NextWord(text, "", pos, len);
  const std::string word = text.substr(static_cast<size_t>(pos - 1), static_cast<size_t>(len));
  const std::string fileName = word.substr(1);
  // The delimiters after the word stay at the front of the rest.
  const std::string rest = text.substr(static_cast<size_t>(pos - 1 + len));
  if (fileName.empty()) return false;

  // The minimum is taken in 64 bits before narrowing, so a large amount of free memory cannot wrap
  // to a small or negative size.
  const int32_t bufferSize = std::min<int64_t>(kListFileBufferSize, MemoryAvailable());
  LineFile file;
  // Nothing has been appended yet, so a file that does not open leaves the list as it was.
  if (!file.Open(kListFileOpenMode, fileName, 1, bufferSize).Ok()) return false;
  std::string line;
  // Lines are appended directly and not passed through this function again, so a line that itself
  // starts with "@" is stored as text and does not open another file.
  while (!file.AtEnd()) {
    file.ReadLine(line);
    list.push_back(ShortString(line + rest));
  }
  file.Close();
  return true;
}

}  // namespace

// Writes value only on the two successful paths, so a refused text leaves the caller's number
// unchanged.
bool ParseConfigNumber(std::string_view text, int32_t& value) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i == text.size()) return false;

  if (text[i] == '$') {
    ++i;
    const size_t digits = text.size() - i;
    // Eight digits fill 32 bits exactly; a ninth would push the first out of the pattern.
    if (digits == 0 || digits > 8) return false;
    uint32_t pattern = 0;
    for (; i < text.size(); ++i) {
      const int d = HexDigitValue(text[i]);
      if (d < 0) return false;
      // Each digit moves the earlier ones up four bits: "$1F" goes from 1 to 1 * 16 + 15 = 31.
      pattern = (pattern << 4) | static_cast<uint32_t>(d);
    }
    // The pattern is kept bit for bit, so "$FFFFFFFF" gives -1.
    value = static_cast<int32_t>(pattern);
    return true;
  }

  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  // A sign without digits is refused.
  if (i == text.size()) return false;
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    magnitude = magnitude * 10 + (text[i] - '0');
    // Checked after each digit, so the 64-bit magnitude cannot overflow however long the text is.
    // 2147483648 itself must pass here because it is valid after a minus sign.
    if (magnitude > int64_t{2147483648}) return false;
  }
  const int64_t result = negative ? -magnitude : magnitude;
  // Refuses 2147483648 without a minus sign; -2147483648 is accepted.
  if (result > INT32_MAX) return false;
  value = static_cast<int32_t>(result);
  return true;
}

// Whatever is not in the table counts as no, so a misspelt word switches a BoolItem off and is not
// reported as an error.
bool IsYes(std::string_view text) {
  static constexpr std::array<std::string_view, 10> kYesWords = {
      "ON", "YES", "DA", "TRUE", "OK", "\x84\x80", "JA", "OUI", "SI", "JES"};
  // The table is in upper case, so the word is raised before comparing: "yes,please" is looked up
  // as "YES".
  const std::string word = UpperCase(WordAt(text, ",.-", 1));
  return std::find(kYesWords.begin(), kYesWords.end(), word) != kYesWords.end();
}

// ---- on/off, numbers, strings -------------------------------------------------

uint8_t BoolItem::Parse(ConfigFile&, ConfigReader&, const std::string& text) {
  bool* variable = Variable.Get();
  if (variable == nullptr) return kParseRejected;
  *variable = IsYes(text);
  return kParseAccepted;
}

std::string BoolItem::Format() const {
  const bool* variable = Variable.Get();
  if (variable == nullptr) return "UNDEFINED";
  return *variable ? "ON" : "OFF";
}

uint8_t NumberItem::Parse(ConfigFile&, ConfigReader&, const std::string& text) {
  int32_t* variable = Variable.Get();
  if (variable == nullptr) return kParseRejected;
  int32_t value = 0;
  // Parsed into a local first, so a rejected text keeps the number set earlier.
  if (!ParseConfigNumber(text, value)) return kParseRejected;
  *variable = value;
  return kParseAccepted;
}

std::string NumberItem::Format() const {
  const int32_t* variable = Variable.Get();
  if (variable == nullptr) return "0";
  return std::to_string(*variable);
}

uint8_t SignedNumberItem::Parse(ConfigFile& file, ConfigReader& reader, const std::string& text) {
  // Only the first character is replaced: "M3" is parsed as "-3". A bare "M" becomes "-" and is
  // refused, and "M-3" fails on its second sign.
  if (!text.empty() && (text[0] == 'M' || text[0] == 'm')) {
    return NumberItem::Parse(file, reader, "-" + text.substr(1));
  }
  return NumberItem::Parse(file, reader, text);
}

std::string SignedNumberItem::Format() const {
  std::string text = NumberItem::Format();
  // Parse reads the m back as a minus sign, so the shown text gives the same number again.
  if (!text.empty() && text[0] == '-') text[0] = 'm';
  return text;
}

uint8_t StringItem::Parse(ConfigFile&, ConfigReader&, const std::string& text) {
  std::string* variable = Variable.Get();
  if (variable == nullptr) return kParseRejected;
  // One place is reserved for the length byte, so 250 keeps 249 characters; longer text is cut and
  // still accepted. Sizes of 1 or less keep nothing, which also stops a negative size from turning
  // into a huge unsigned one.
  const size_t keep = MaxSize > 1 ? static_cast<size_t>(MaxSize - 1) : 0;
  *variable = text.substr(0, keep);
  return kParseAccepted;
}

std::string StringItem::Format() const {
  const std::string* variable = Variable.Get();
  return variable == nullptr ? std::string() : *variable;
}

// An empty string counts as not set, unlike the number kinds, which are set as soon as they have a
// variable.
bool StringItem::IsSet() const {
  const std::string* variable = Variable.Get();
  return variable != nullptr && !variable->empty();
}

// ---- lists ----------------------------------------------------------------------

uint8_t StringListItem::Parse(ConfigFile&, ConfigReader&, const std::string& text) {
  std::vector<std::string>* variable = Variable.Get();
  if (variable == nullptr) return kParseRejected;
  // The list is not cleared first, so repeated keys add up in the order read.
  return AppendListValue(*variable, text) ? kParseAccepted : kParseRejected;
}

bool StringListItem::IsSet() const {
  const std::vector<std::string>* variable = Variable.Get();
  return variable != nullptr && !variable->empty();
}

// ---- words and digits -------------------------------------------------------------

uint8_t ChoiceItem::Parse(ConfigFile&, ConfigReader&, const std::string& text) {
  int32_t* variable = Variable.Get();
  if (variable == nullptr) return kParseRejected;
  // Only the text is raised to upper case, so Words must be stored in upper case to match. The
  // whole text is compared, not just its first word.
  const std::string upper = UpperCase(text);
  const auto found = std::find(Words.begin(), Words.end(), upper);
  if (found == Words.end()) return kParseRejected;
  *variable = static_cast<int32_t>(found - Words.begin());
  return kParseAccepted;
}

std::string ChoiceItem::Format() const {
  const int32_t* variable = Variable.Get();
  if (variable == nullptr) return std::string();
  const int32_t index = *variable;
  // The variable can hold a number with no word. The negative test comes first because the cast
  // would otherwise make it a large index.
  if (index < 0 || static_cast<size_t>(index) >= Words.size()) return std::string();
  return Words[static_cast<size_t>(index)];
}

// A final "+" is taken off the text before the words are split, so "A,B+",
// "A,B +" and "A,B,+" all add A and B. Unknown words reject the value, but
// the words known are applied all the same.
uint8_t FlagSetItem::Parse(ConfigFile&, ConfigReader&, const std::string& text) {
  uint32_t* variable = Variable.Get();
  if (variable == nullptr) return kParseRejected;
  uint32_t& set = *variable;
  std::string words = text;
  // With words A, B, C and C already set (4), "A,B+" gives 4 + 1 + 2 = 7, while "A,B" starts from
  // 0 and gives 3. An empty text clears the set.
  if (!words.empty() && words.back() == '+') {
    words.pop_back();
  } else {
    set = 0;
  }
  uint8_t result = kParseAccepted;
  const int count = WordCount(words, ",");
  for (int n = 1; n <= count; ++n) {
    const std::string word = UpperCase(WordAt(words, ",", n));
    const auto found = std::find(Words.begin(), Words.end(), word);
    const auto bit = found - Words.begin();
    // A word beyond the 32nd has no bit and is handled like an unknown one. The loop goes on, so
    // later words still count.
    if (found == Words.end() || bit >= kMaxFlagBits) {
      result = kParseRejected;
      continue;
    }
    set |= uint32_t{1} << bit;
  }
  return result;
}

std::string FlagSetItem::Format() const {
  const uint32_t* variable = Variable.Get();
  if (variable == nullptr) return std::string();
  const uint32_t set = *variable;
  std::string text;
  for (int bit = 0; bit < kMaxFlagBits; ++bit) {
    // Bits without a word are left out. The order is that of Words, not the order in which the
    // words were read.
    if ((set & (uint32_t{1} << bit)) == 0 || static_cast<size_t>(bit) >= Words.size()) continue;
    if (!text.empty()) text += ',';
    text += Words[static_cast<size_t>(bit)];
  }
  return ShortString(text);
}

uint8_t DigitSetItem::Parse(ConfigFile&, ConfigReader&, const std::string& text) {
  uint32_t* variable = Variable.Get();
  if (variable == nullptr) return kParseRejected;
  // The whole text is searched before any digit is read, since an "8" at the end changes the
  // meaning of those before it. "138" gives bits 0, 2 and 7 (133), but "137" gives bits 1, 3 and 7
  // (138).
  const int base = text.find('8') != std::string::npos ? 1 : 0;
  uint32_t set = 0;
  int accepted = 0;
  // Other characters are skipped and do not use up the limit of three, but repeated digits do: in
  // "1112" the 2 is not read.
  for (size_t i = 0; i < text.size() && accepted < kDigitSetMaxDigits; ++i) {
    const char c = text[i];
    if (c == '0') {
      // Means bit 0 in both ways of counting, as subtracting the base would give a negative shift.
      set |= 1;
    } else if (c >= '1' && c <= '8') {
      set |= uint32_t{1} << (c - '0' - base);
    } else {
      continue;
    }
    ++accepted;
  }
  *variable = set & 0xFF;
  return kParseAccepted;
}

std::string DigitSetItem::Format() const {
  const uint32_t* variable = Variable.Get();
  if (variable == nullptr) return std::string();
  const uint32_t set = *variable;
  std::string text;
  for (int bit = 0; bit < 8; ++bit) {
    // Writes digits from 0 to 7, so a value read as "138" is shown as "027". That text has no "8"
    // and therefore reads back as the same bits.
    if (set & (uint32_t{1} << bit)) text += static_cast<char>('0' + bit);
  }
  return text;
}

// ---- constructors -------------------------------------------------------------

void AddBool(ItemSet* set, std::string_view name, Binding<bool> variable) {
  // The set takes ownership of the item. A binding made from a plain pointer only refers to the
  // variable, which must outlive the item.
  if (set != nullptr) set->Append(std::make_unique<BoolItem>(name, std::move(variable)));
}

void AddNumber(ItemSet* set, std::string_view name, Binding<int32_t> variable) {
  if (set != nullptr) set->Append(std::make_unique<NumberItem>(name, std::move(variable)));
}

void AddSignedNumber(ItemSet* set, std::string_view name, Binding<int32_t> variable) {
  if (set != nullptr) set->Append(std::make_unique<SignedNumberItem>(name, std::move(variable)));
}

void AddString(ItemSet* set, std::string_view name, Binding<std::string> variable) {
  // Includes the length byte, so these settings hold up to 249 characters.
  constexpr int32_t kSettingStringSize = 250;
  if (set != nullptr) {
    set->Append(std::make_unique<StringItem>(name, std::move(variable), kSettingStringSize));
  }
}

void AddStringList(ItemSet* set, std::string_view name,
                   Binding<std::vector<std::string>> variable) {
  if (set != nullptr) set->Append(std::make_unique<StringListItem>(name, std::move(variable)));
}

void AddCollectionList(ItemSet* set, std::string_view name, int32_t delta,
                       Binding<std::vector<std::string>> variable) {
  if (set != nullptr) {
    // Reading is inherited from StringListItem, which does not use delta; the item only carries
    // it.
    set->Append(std::make_unique<CollectionListItem>(name, delta, std::move(variable)));
  }
}

void AddChoice(ItemSet* set, std::string_view name, std::vector<std::string> words,
               Binding<int32_t> variable) {
  if (set != nullptr) {
    set->Append(std::make_unique<ChoiceItem>(name, std::move(words), std::move(variable)));
  }
}

void AddFlagSet(ItemSet* set, std::string_view name, std::vector<std::string> words,
                Binding<uint32_t> variable) {
  if (set != nullptr) {
    // The order of words fixes the bit numbers, so inserting a word in the middle changes the
    // meaning of the bits after it.
    set->Append(std::make_unique<FlagSetItem>(name, std::move(words), std::move(variable)));
  }
}

void AddDigitSet(ItemSet* set, std::string_view name, Binding<uint32_t> variable) {
  if (set != nullptr) set->Append(std::make_unique<DigitSetItem>(name, std::move(variable)));
}

}  // namespace qm
