// progress_marker_test.cpp -- the fields of the progress marker and the
// scopes that clear them, but not while a failure unwinds.
#include "support/progress_marker.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qm {
namespace {

TEST(ProgressMarker, Fields) {
  ProgressMarker marker;
  marker.NextPhase();
  marker.NextStep();
  marker.NextStep();
  EXPECT_EQ(marker.Value(), 0x01200000u);
  {
    ProgressLinkerScope linker(marker);
    marker.LinkerStep();
    {
      ProgressPassScope pass(marker);
      marker.PassStep();
      marker.SubStep();
      marker.SubStep();
      EXPECT_EQ(marker.Value(), 0x01201102u);
    }
    EXPECT_EQ(marker.Value(), 0x01201000u);
  }
  EXPECT_EQ(marker.Value(), 0x01200000u);
  marker.NextPhase();
  EXPECT_EQ(marker.Value(), 0x02000000u);
}

TEST(ProgressMarker, ScopesKeepTheMarkerWhileAFailureUnwinds) {
  ProgressMarker marker;
  marker.Set(0x03100000u);
  try {
    ProgressLinkerScope linker(marker);
    marker.LinkerStep();
    ProgressPassScope pass(marker);
    marker.PassStep();
    throw std::runtime_error("read fault");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(marker.Value(), 0x03101100u);
}

}  // namespace
}  // namespace qm
