// quillmar -- the program's entry point: sets up the support units, runs the
// run flow and turns the way it ended into the exit code.
#include <cstdio>
#include <new>

#include "driver/run_flow.h"
#include "driver/run_state.h"
#include "driver/translation_tables.h"
#include "support/command_line.h"
#include "support/fatal_error.h"
#include "support/paths.h"
#include "support/system_services.h"

namespace {

// The fatal-failure report; a failure while writing it must not hide the
// original error number.
int FatalEnd(int errorNumber) {
  try {
    qm::WriteFatalReport(errorNumber);
  } catch (...) {
  }
  return errorNumber;
}

}  // namespace

int main(int argc, char** argv) {
  qm::SetCommandLine(argc, argv);
  qm::InitProgramLocation(argc > 0 && argv[0] != nullptr ? argv[0] : "");
  qm::ConsoleStart();

  int exitCode = 0;
  try {
    qm::LoadTranslationTables(qm::TranslationTablesPath());
    qm::Run();
  } catch (const qm::RunEnd& end) {
    exitCode = end.exitCode;
  } catch (const qm::FatalError& error) {
    exitCode = FatalEnd(error.code);
  } catch (const std::bad_alloc&) {
    exitCode = FatalEnd(qm::kOutOfMemory);
  } catch (const std::exception&) {
    exitCode = FatalEnd(qm::kInternalError);
  }
  qm::ConsoleRestore();
  std::fflush(stdout);
  return exitCode;
}
