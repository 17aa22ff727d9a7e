// packet_writer.h -- writes FidoNet packets (FTS-0001, type 2+ header) holding
// echomail and netmail, for tossers to import in interop tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm::testing {

struct FidoAddress {
  uint16_t zone = 2;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;
  std::string Text() const;  // "zone:net/node" (".point" when not 0)
};

struct PacketMessage {
  std::string area;     // echo tag; empty for netmail
  std::string from = "Test Sender";
  std::string to = "All";
  std::string subject;
  std::string dateTime = "16 Dec 26  10:00:00";  // the packet format's 19 characters
  std::string msgId;    // kludge values ("2:5020/1 0000abcd"); empty = none
  std::string reply;
  std::vector<std::string> extraKludges;  // e.g. "RFC-Message-ID: <x@y>" (without the ^A)
  std::string body = "Hello.";
  FidoAddress origin;   // the message's origin (netmail: its sender)
  FidoAddress destination;  // netmail only
};

// The bytes of a type 2+ packet from `from` to `to` holding the messages.
std::string EncodePacket(const FidoAddress& from, const FidoAddress& to,
                         const std::vector<PacketMessage>& messages,
                         const std::string& password = "");

// Writes EncodePacket(...) to path; false when the file cannot be written.
bool WritePacket(const std::string& path, const FidoAddress& from, const FidoAddress& to,
                 const std::vector<PacketMessage>& messages, const std::string& password = "");

}  // namespace qm::testing
