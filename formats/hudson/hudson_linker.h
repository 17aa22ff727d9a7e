// hudson_linker.h -- links the reply chains of one board of a Hudson (or
// Goldbase) message base. One area is one board; the messages are the
// base's live records of that board, in record order, and a message is
// known by its number. Links are written in the chain form (ReplyTo = the
// message before, SeeAlso = the next message of the thread) and never lead
// into another board; only those two words of a header are ever written, in
// place, under the base's shared lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/settings.h"
#include "formats/hudson/hudson_base.h"
#include "linking/link_context.h"

namespace qm {

// Links one board of an open base (read once for all the boards of a run).
// The base's problems that concern the board (and, the first time, those
// of the whole base) are reported first.
LinkResult LinkHudsonBoard(HudsonBase& base, uint16_t board, LinkMode mode,
                           const LinkOptions& options, LinkContext& context);

// Opens the base in folder and links one board of it; a base that cannot
// be opened is reported and not linked.
LinkResult LinkHudsonArea(const std::string& folder, HudsonLayout layout, uint16_t board,
                          LinkMode mode, const LinkOptions& options, LinkContext& context);

// Opens the base for LinkHudsonBoard; false after the report when it cannot
// be read.
bool OpenHudsonBase(HudsonBase& base, const std::string& folder, HudsonLayout layout,
                    LinkContext& context);

// The bases of one run, each opened and read once for all the boards the
// run links in it. Boards 1..200 are the folder's Hudson base (MSG*.BBS),
// boards 201..500 its Goldbase (MSG*.DAT).
class HudsonRunBases {
 public:
  LinkResult LinkBoard(const std::string& folder, uint16_t board, LinkMode mode,
                       const LinkOptions& options, LinkContext& context);
  // Whether a board of this number can be linked at all.
  static bool LinkableBoard(uint16_t board);

 private:
  struct Opened {
    std::string folder;
    HudsonLayout layout;
    std::unique_ptr<HudsonBase> base;  // null when it could not be read
    std::string err;                   // why not
  };
  std::vector<Opened> opened_;
};

}  // namespace qm
