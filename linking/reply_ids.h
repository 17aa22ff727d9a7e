// reply_ids.h -- the reply identifiers of a message (MSGID, REPLY, subject,
// RFC ids of gated mail): read from a JAM header's subfields, normalised and
// turned into keys. Reading never looks outside the subfield area it was given.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "linking/link_options.h"
#include "linking/message_key.h"
#include "linking/subfields.h"

namespace qm {

class BufferedFile;

// Longest identifier text kept; longer subfields are cut.
constexpr size_t kIdentifierMaxLength = 255;
// Largest subfield area accepted; a larger SubfieldLen marks a damaged header.
constexpr int32_t kMaxSubfieldLen = 32768;
// An RFC-References kludge is judged by this many bytes from its end.
constexpr size_t kReferencesTail = 250;

// The identifiers of one message. Clear() keeps the strings' capacity, so a
// reader that reuses one record allocates nothing per message.
struct ReplyIdentifiers {
  std::string msgId;
  std::string replyId;
  std::string subject;
  std::string rfcMessageId;
  std::string rfcReferences;
  std::string rfcInReplyTo;
  // Where a subfield area that is not in the file's window is read. Kept by
  // Clear: one record read for every message of a base allocates nothing
  // per message.
  std::vector<uint8_t> subfieldBuffer;

  // Empties the identifiers (not the buffer).
  void Clear();
};

// Reads the subfield area of `subfieldLength` bytes that follows a message
// header from `headerFile`, which stands directly behind that header, and collects
// the identifiers selected by the want bits of `wants` (first occurrence of
// each). `gates` is the area's gate list; empty means none (every message
// passes the gate test).
//
// True when the subfields were read (or the header is deleted: nothing is
// collected then). False when SubfieldLen is negative or above
// kMaxSubfieldLen, or the subfield area is damaged: a subfield whose DatLen
// is negative or reaches past the area, or an area cut short by the end of
// the file. What was collected before a failure stays in `into`.
//
// into.subfieldBuffer starts empty and is replaced by one of exactly
// SubfieldLen bytes whenever a larger area comes along; a refused SubfieldLen
// leaves it as it is.
bool ReadReplyIdentifiers(BufferedFile& headerFile, int32_t subfieldLength, bool deleted,
                          ReplyIdentifiers& into, uint32_t wants,
                          std::span<const std::string> gates);

// The identifiers a message is looked up by, as views into its subfield area.
struct IdentifierViews {
  std::string_view msgId;
  std::string_view rfcMessageId;
};

// ReadReplyIdentifiers for the MSGID and RFC Message-ID alone (`wants` holds
// no other bits), over an area already in memory and without copying:
// `declaredLength` is the header's SubfieldLen, of which `subfields` may hold
// less when the file ended inside the area. Same verdict as
// ReadReplyIdentifiers; the views point into `subfields`.
bool FindIdentifierViews(std::span<const uint8_t> subfields, size_t declaredLength,
                         uint32_t wants, std::span<const std::string> gates,
                         IdentifierViews& out);

// The subfield walk on its own, over a subfield area already in memory.
// Same results as ReadReplyIdentifiers for a live header.
bool ParseReplyIdentifiers(std::span<const uint8_t> subfields, ReplyIdentifiers& into,
                           uint32_t wants, std::span<const std::string> gates);

// Takes one subfield's data (LoID loId) into `into` as the walk does,
// clearing the want bits of what it took; any other LoID is ignored.
void TakeSubfield(uint16_t loId, std::string_view data, ReplyIdentifiers& into,
                  uint32_t& wants, std::span<const std::string> gates);

// The identifiers of a message whose kludges are stored as control
// information (Squish): kludge lines each starting with 0x01, the whole
// ending at the first NUL or the end of `controlInfo`. MSGID and REPLY
// (keyword in any case, then ":" and blanks) are taken as the JAM subfields
// 4 and 5 would be; a kludge starting with "RFC-" is taken as the JAM FTS
// kludge subfield (2000) would be. Reads nothing outside `controlInfo`.
void ParseControlInfo(std::span<const uint8_t> controlInfo, ReplyIdentifiers& into,
                      uint32_t wants, std::span<const std::string> gates);

// The gate test made when a MSGID is taken: true when RFC identifiers may be
// believed for a message with this MSGID (the origin is not a FidoNet
// address, or it is one of the gates, or there is no gate list).
bool PassesGateTest(std::string_view msgId, std::span<const std::string> gates);

// Normalises a MSGID or REPLY text in place (serial mask, address rules,
// upper case) and returns the CRC-32 of the normalised text; softMask is the
// area's serial mask (the low 8 bits of SoftMsgIdMask). The text is
// then cut to its comparison text (kKeyTextLength characters). An empty
// text gives kNoKey and stays empty.
uint32_t MsgIdKey(std::string& text, uint32_t options, uint32_t softMask);

// MsgIdKey of an identifier as a subfield gives it (at most
// kIdentifierMaxLength bytes; longer ones are cut), made without allocating:
// the comparison text goes to `text`.
uint32_t MsgIdKeyOf(std::string_view identifier, uint32_t options, uint32_t softMask,
                    KeyText& text);

// A cheap digest of a normalised identifier text's comparison text (its
// first kKeyTextLength bytes; `normalised` may be either): where its first
// blank is and a hash of what follows it there. Texts that match share it,
// so a search can turn most identifiers away before their key is made.
uint64_t KeyHintOf(std::string_view normalised);
// KeyHintOf the text MsgIdKeyOf would normalise `identifier` to, made
// without normalising it whole.
uint64_t MsgIdKeyHint(std::string_view identifier, uint32_t options, uint32_t softMask);

// Key of an RFC identifier exactly as extracted (no case or address rules);
// the text is cut to kKeyTextLength characters. Empty gives kNoKey.
uint32_t RfcIdKey(std::string& text);

// The message-id an RFC-References text answers: its last word, or when the
// text does not end with ">" (it may have been cut) and has more than two
// words, the last word but one. Words are separated by blank, tab, NUL and
// "<", so the result has lost its "<" and kept its ">".
std::string RfcLastReference(std::string_view text);

// Fills a MessageKey from an identifier: key via MsgIdKey / RfcIdKey and the
// comparison text. `text` is normalised in place as those functions do.
MessageKey MakeMsgIdKey(std::string& text, uint32_t options, uint32_t softMask);
MessageKey MakeRfcIdKey(std::string& text);

}  // namespace qm
