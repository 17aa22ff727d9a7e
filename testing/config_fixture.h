// config_fixture.h -- configuration files for tests of the configuration
// language, and a catalogue that names every key.
// Used by tests only; never by the program itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/catalogue_writer.h"
#include "testing/program_runner.h"  // ScratchDirectory

namespace qm::testing {

// Writes the lines, each ended by CR LF (lineEnd), and returns the path.
std::string WriteLines(const std::string& path, const std::vector<std::string>& lines,
                       const std::string& lineEnd = "\r\n");

// Key messages of a catalogue for the settings reader: every key of the
// program, with key names and word lists chosen for the tests (not the
// shipped catalogue's). The names are the setting names; the words are:
//   TosserType  T0..T8            OnLowMemory    GOON,SKIP,STOP
//   ConsoleOutput FULL,BAR,QUIET  EscapeAction   IGNORE,AREA,RUN
//   JamShareMode NONE,WRITE,ALL   LogClasses     INFO,STAT,ERR,SES,SUM,LOOP
//   ImportKeep, LinkAreaKinds, Options and both CmdLine flag sets: B0..B11
// String defaults: HeaderExtension "HDR", IndexExtension "IDX".
std::vector<CatalogueEntry> TestKeyMessages();

}  // namespace qm::testing
