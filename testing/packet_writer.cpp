// packet_writer.cpp -- FidoNet type 2+ packets for interop tests.
#include "testing/packet_writer.h"

#include <fstream>

#include "support/endian.h"

namespace qm::testing {
namespace {

constexpr size_t kPacketHeaderSize = 58;
constexpr uint16_t kPacketType = 2;
constexpr uint16_t kCapabilityWord = 0x0001;  // type 2+
constexpr uint16_t kPackedMessageType = 2;
constexpr uint16_t kAttributePrivate = 0x0001;

void Put16(std::string& out, uint16_t value) {
  uint8_t bytes[2];
  PutU16LE(bytes, value);
  out.append(reinterpret_cast<const char*>(bytes), 2);
}

// Cuts the text to `max` bytes and adds the terminating null, so the field takes at most max + 1
// bytes. Shorter text isn't padded, and `std::string::npos` means no cut.
void PutText(std::string& out, const std::string& text, size_t max) {
  out.append(text.substr(0, max));
  out.push_back('\0');
}

// Lines end in a bare CR. The AREA line has to come first, as it is what marks the text as
// echomail; netmail gets neither it nor the closing origin, SEEN-BY and PATH lines. A \x escape
// takes in every hex digit after it, so a literal kludge name starting with A to F must be split
// from "\x01".
std::string MessageText(const PacketMessage& m) {
  std::string text;
  if (!m.area.empty()) text += "AREA:" + m.area + "\r";
  if (!m.msgId.empty()) text += "\x01MSGID: " + m.msgId + "\r";
  if (!m.reply.empty()) text += "\x01REPLY: " + m.reply + "\r";
  for (const std::string& kludge : m.extraKludges) text += "\x01" + kludge + "\r";
  text += m.body + "\r";
  if (!m.area.empty()) {
    text += "--- qm-test\r * Origin: Quillmar test (" + m.origin.Text() + ")\r";
    text += "SEEN-BY: " + std::to_string(m.origin.net) + "/" + std::to_string(m.origin.node) + "\r";
    text += "\x01PATH: " + std::to_string(m.origin.net) + "/" + std::to_string(m.origin.node) + "\r";
  }
  return text;
}

}  // namespace

std::string FidoAddress::Text() const {
  std::string text = std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
  if (point != 0) text += "." + std::to_string(point);
  return text;
}

std::string EncodePacket(const FidoAddress& from, const FidoAddress& to,
                         const std::vector<PacketMessage>& messages, const std::string& password) {
  std::string out;
  Put16(out, from.node);
  Put16(out, to.node);
  // The date is fixed, so equal arguments give equal bytes; month 11 is December.
  for (uint16_t v : {uint16_t{2026}, uint16_t{11}, uint16_t{16}, uint16_t{10}, uint16_t{0},
                     uint16_t{0}, uint16_t{0}}) {
    Put16(out, v);  // year, month (0-based), day, hour, minute, second, baud
  }
  Put16(out, kPacketType);
  Put16(out, from.net);
  Put16(out, to.net);
  out.push_back('\xFE');  // product code (low): none registered
  out.push_back('\x01');  // revision (major)
  // The field is always eight bytes: a longer password is cut, a shorter one filled up with nulls.
  std::string pass = password.substr(0, 8);
  pass.resize(8, '\0');
  out += pass;
  Put16(out, from.zone);  // zones as FTS-0001 has them
  Put16(out, to.zone);
  Put16(out, 0);          // auxNet
  // The capability word with its bytes swapped: 0x0001 becomes 0x0100, stored as 00 01, while the
  // plain copy below is stored as 01 00.
  Put16(out, static_cast<uint16_t>((kCapabilityWord >> 8) | (kCapabilityWord << 8)));
  out.push_back('\0');    // product code (high)
  out.push_back('\0');    // revision (minor)
  Put16(out, kCapabilityWord);
  Put16(out, from.zone);
  Put16(out, to.zone);
  Put16(out, from.point);
  Put16(out, to.point);
  out.append(4, '\0');    // product data
  // Guards the layout above: a field added or dropped there gives an empty result, which
  // `WritePacket` reports as failure.
  if (out.size() != kPacketHeaderSize) return {};

  for (const PacketMessage& m : messages) {
    const bool netmail = m.area.empty();
    // Echomail travels between the packet's two systems, so its header takes their addresses and
    // `m.origin` shows up only in the text.
    const FidoAddress& orig = netmail ? m.origin : from;
    const FidoAddress& dest = netmail ? m.destination : to;
    Put16(out, kPackedMessageType);
    Put16(out, orig.node);
    Put16(out, dest.node);
    Put16(out, orig.net);
    Put16(out, dest.net);
    Put16(out, netmail ? kAttributePrivate : 0);
    Put16(out, 0);  // cost
    // Unlike the names below, the date has a fixed width: 19 characters, padded with spaces, then
    // a null.
    std::string date = m.dateTime.substr(0, 19);
    date.resize(19, ' ');
    out += date;
    out.push_back('\0');
    PutText(out, m.to, 35);
    PutText(out, m.from, 35);
    PutText(out, m.subject, 71);
    std::string text = MessageText(m);
    // The message header above holds only net and node, so the zones of a netmail travel in this
    // line, destination first.
    if (netmail) {
      text = "\x01INTL " + dest.Text() + " " + orig.Text() + "\r" + text;
    }
    PutText(out, text, std::string::npos);
  }
  // This zero stands where the next message's type word would be; with no messages the packet is
  // 58 + 2 = 60 bytes.
  Put16(out, 0);  // end of packet
  return out;
}

bool WritePacket(const std::string& path, const FidoAddress& from, const FidoAddress& to,
                 const std::vector<PacketMessage>& messages, const std::string& password) {
  const std::string bytes = EncodePacket(from, to, messages, password);
  // Returns before the file is opened, so a failed encoding doesn't truncate an existing one.
  if (bytes.empty()) return false;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace qm::testing
