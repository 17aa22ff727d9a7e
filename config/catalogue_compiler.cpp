// catalogue_compiler.cpp -- encodes catalogue files, and reads and writes the
// catalogue's readable source form.
#include "config/catalogue_compiler.h"

#include <map>

#include "config/catalogue_format.h"
#include "support/endian.h"

namespace qm {

namespace {

// Converts entries to the binary catalogue and to source text, and source text back to entries.
// EncodeCatalogue builds index and data area side by side and joins them behind the header at the
// end. ParseCatalogueSource goes line by line and leaves the quoted part to ParseQuoted, which
// understands the escapes that FormatCatalogueSource writes. Failures reach the caller through
// Refuse, whose false can be returned directly and which drops the message when error is null.
bool Refuse(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses the quoted text starting at line[pos] (the opening quote).
bool ParseQuoted(const std::string& line, size_t pos, std::string& text, std::string& problem) {
  text.clear();
  size_t i = pos + 1;
  while (i < line.size()) {
    char c = line[i];
    if (c == '"') {
      // A CR is allowed here because lines are split at LF only, so a CR LF source leaves it at
      // the end of the line.
      for (size_t j = i + 1; j < line.size(); ++j) {
        if (line[j] != ' ' && line[j] != '\t' && line[j] != '\r') {
          problem = "text after the closing quote";
          return false;
        }
      }
      return true;
    }
    if (c != '\\') {
      text += c;
      ++i;
      continue;
    }
    // A backslash at the very end has nothing to escape; leaving the loop reports the missing
    // quote.
    if (i + 1 >= line.size()) break;
    char e = line[i + 1];
    if (e == '"' || e == '\\') {
      text += e;
      i += 2;
    } else if (e == 't') {
      text += '\t';
      i += 2;
    } else if (e == 'x' && i + 3 < line.size() && HexValue(line[i + 2]) >= 0 &&
               HexValue(line[i + 3]) >= 0) {
      // Exactly two digits make one byte: \xE4 gives 14 * 16 + 4 = 228. Further digits are plain
      // text.
      text += static_cast<char>(HexValue(line[i + 2]) * 16 + HexValue(line[i + 3]));
      i += 4;
    } else {
      problem = "unknown escape \\" + std::string(1, e);
      return false;
    }
  }
  problem = "missing closing quote";
  return false;
}

}  // namespace

// out is written only after the last check, so a refusal leaves it as it was.
bool EncodeCatalogue(const std::vector<CatalogueEntry>& entries, std::string& out,
                     std::string* error) {
  if (entries.size() > kCatalogueMaxCount) return Refuse(error, "too many entries");
  std::string data;
  std::map<std::string, size_t> placeOf;  // text -> 1-based offset in the data area
  std::string index;
  for (const CatalogueEntry& entry : entries) {
    if (entry.number < 0 || entry.number > 0xFFFF) {
      return Refuse(error, "message number " + std::to_string(entry.number) + " out of range");
    }
    if (entry.text.size() > kCatalogueMaxText) {
      return Refuse(error, "message " + std::to_string(entry.number) + " longer than 255 bytes");
    }
    // emplace keeps the place of a text seen before. Offsets start at 1: a first text "same" gets
    // 1 and takes 5 bytes with its length byte, so the next new text gets 6.
    auto [it, added] = placeOf.emplace(entry.text, data.size() + 1);
    if (added) {
      data += static_cast<char>(entry.text.size());
      data += entry.text;
    }
    // Checked before the cast to 16 bits. A text can start within reach and still end beyond it,
    // hence the second check after the loop.
    if (it->second > 0xFFFF) return Refuse(error, "texts exceed the 64 KB data area");
    uint8_t bytes[kCatalogueEntrySize];
    PutU16LE(bytes, static_cast<uint16_t>(entry.number));
    PutU16LE(bytes + 2, static_cast<uint16_t>(it->second));
    index.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
  if (data.size() > kCatalogueMaxDataSize) return Refuse(error, "texts exceed the 64 KB data area");

  uint8_t header[kCatalogueHeaderSize - kCatalogueSignatureSize];
  PutU16LE(header, static_cast<uint16_t>(entries.size()));
  PutU16LE(header + 2, static_cast<uint16_t>(data.size()));
  out.assign(kCatalogueSignature);
  out.append(reinterpret_cast<const char*>(header), sizeof header);
  out += index;
  out += data;
  return true;
}

// Entries read before a bad line stay in entries when false is returned. Repeated numbers are
// kept, in source order.
bool ParseCatalogueSource(const std::string& source, const std::string& name,
                          std::vector<CatalogueEntry>& entries, std::string* error) {
  entries.clear();
  size_t start = 0;
  int lineNumber = 0;
  while (start < source.size()) {
    size_t end = source.find('\n', start);
    if (end == std::string::npos) end = source.size();
    std::string line = source.substr(start, end - start);
    start = end + 1;
    // Counted before blank and comment lines are skipped, so errors give the line's place in the
    // source.
    ++lineNumber;
    auto fail = [&](const std::string& problem) {
      return Refuse(error, name + ":" + std::to_string(lineNumber) + ": " + problem);
    };

    size_t pos = line.find_first_not_of(" \t\r");
    if (pos == std::string::npos || line[pos] == '#') continue;
    size_t digits = pos;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    // Five digits at most keep stoi from overflowing; 70000 passes here and is refused below.
    // Leading zeros count as digits.
    if (digits == pos || digits - pos > 5) return fail("expected a message number");
    int32_t number = std::stoi(line.substr(pos, digits - pos));
    if (number > 0xFFFF) return fail("message number above 65535");
    size_t quote = line.find_first_not_of(" \t", digits);
    if (quote == digits || quote == std::string::npos || line[quote] != '"') {
      return fail("expected blanks and a quoted text after the number");
    }
    std::string text, problem;
    if (!ParseQuoted(line, quote, text, problem)) return fail(problem);
    // Measured after the escapes are resolved: \x41 counts as one byte, not four.
    if (text.size() > kCatalogueMaxText) return fail("text longer than 255 bytes");
    entries.push_back({number, text});
  }
  return true;
}

std::string FormatCatalogueSource(const std::vector<CatalogueEntry>& entries) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const CatalogueEntry& entry : entries) {
    out += std::to_string(entry.number);
    out += " \"";
    for (char c : entry.text) {
      // Where char is signed, a byte such as E4 would be negative and spoil the range test and the
      // index into kHex.
      unsigned char u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (c == '\t') {
        out += "\\t";
      } else if (u < 0x20 || u >= 0x7F) {
        // This keeps the output plain ASCII, and a line feed within a text becomes \x0A instead of
        // splitting the entry's line.
        out += "\\x";
        out += kHex[u >> 4];
        out += kHex[u & 15];
      } else {
        out += c;
      }
    }
    out += "\"\n";
  }
  return out;
}

}  // namespace qm
