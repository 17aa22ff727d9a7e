// open_refusals_posix_test.cpp -- a base the system refuses to open: refused
// by the files' permissions, the report names the file and says so; held by
// another program, it keeps the "in use" message. Both linkers alike.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "areas/area_record.h"
#include "formats/jam/jam_linker.h"
#include "formats/squish/squish_linker.h"
#include "support/file_faults.h"
#include "support/paths.h"
#include "support/system_services.h"
#include "testing/catalogue_writer.h"
#include "testing/jam_base_writer.h"
#include "testing/link_fixture.h"
#include "testing/program_runner.h"
#include "testing/squish_base_writer.h"

namespace qm {
namespace {

// Injects a chosen open error into a link run and checks what the linker reports. Each case builds
// its own catalogue, area and unlinked base in a scratch directory, calls the linker for that base
// type with the fault in force, then looks at the outcome and at the first event the run's
// reporter collected. The base has to be written before the fault starts, or the set-up itself
// could meet it.
TEST(OpenRefusals, PermissionsAreNamedApartFromAFileInUse) {
  struct Case {
    uint8_t baseType;
    // ETXTBSY plays the file held by another program; EACCES and EPERM are refusals by permission,
    // EROFS by a read-only file system.
    int error;
    Message message;
  } cases[] = {
      {kBaseJam, EACCES, Message::kPermissionDenied},
      {kBaseJam, EROFS, Message::kPermissionDenied},
      {kBaseJam, ETXTBSY, Message::kAccessDenied},
      {kBaseSquish, EPERM, Message::kPermissionDenied},
      {kBaseSquish, ETXTBSY, Message::kAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.baseType) + " " + std::to_string(c.error));
    testing::ScratchDirectory dir;
    testing::LinkRun run;
    run.settings.HeaderExtension = "JHR";
    run.settings.IndexExtension = "JDX";
    std::vector<testing::CatalogueEntry> entries;
    // Each text carries its own number, so event.text shows which message was used; the leading
    // space parts it from the area tag.
    for (int n : {19, 36, 37, 2163}) entries.push_back({n, " m" + std::to_string(n)});
    ASSERT_TRUE(testing::WriteCatalogue(dir.File("test.lng"), entries));
    ASSERT_TRUE(run.catalogue.Init(dir.File("test.lng")));
    AreaRecord area;
    area.Tag = "TEST.AREA";
    area.Path = dir.File("echo");
    area.BaseType = c.baseType;
    const int64_t now = SecondsNow();
    if (c.baseType == kBaseJam) {
      testing::WriteJamBase(area.Path, testing::UnlinkedJamThread(static_cast<uint32_t>(now)));
    } else {
      testing::WriteSquishBase(area.Path, testing::UnlinkedSquishThread(now));
    }
    ForgetAllDirectoryListings();
    LinkOptions options;
    LinkContext context = run.Context("TEST.AREA");
    LinkResult result;
    {
      // The faults last until the end of this block, so the checks below run without them.
      fs::ScopedFileFaults faults({fs::FileFault{fs::FileOp::kOpen, 1, c.error, -1, true}});
      result = c.baseType == kBaseJam ? LinkJamArea(area, LinkMode::kReplyIds, options, context)
                                      : LinkSquishArea(area, LinkMode::kReplyIds, options, context);
    }
    EXPECT_EQ(result.outcome, LinkOutcome::kNotLinked);
    ASSERT_FALSE(run.reporter.events.empty());
    const ReportEvent& event = run.reporter.events.front();
    EXPECT_EQ(event.message, c.message) << run.reporter.lines;
    ASSERT_FALSE(event.file.empty());
    // rfind from position 0 matches a prefix alone. The area path has no extension, so the check
    // does not depend on which file of the base was refused.
    EXPECT_EQ(event.file.rfind(area.Path, 0), 0u) << event.file;
    if (c.message == Message::kPermissionDenied) {
      EXPECT_EQ(event.text, "TEST.AREA m2163 " + event.file);
    } else {
      // The text ends with the message here, although event.file is filled in for this case too.
      EXPECT_EQ(event.text, "TEST.AREA m19");
    }
  }
}

}  // namespace
}  // namespace qm
