// reply_ids_file_fixture.h -- the fixture of the reply-identifier tests
// that read a JAM base on disk (reply_ids_test.cpp, reply_ids_posix_test.cpp).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/jam/jam_format.h"
#include "linking/reply_ids.h"
#include "support/buffered_file.h"
#include "testing/jam_base_writer.h"
#include "testing/program_runner.h"

namespace qm {

inline constexpr uint32_t kKludgeWants = kWantMsgId | kWantReplyId;
inline constexpr uint32_t kAllRfcWants =
    kWantRfcMessageId | kWantRfcReferences | kWantRfcInReplyTo;
inline constexpr uint32_t kAllWants = kKludgeWants | kWantSubject | kAllRfcWants;

// ReadReplyIdentifiers against a base on disk, read the way the JAM linker
// reads it: the fixed header, then the subfields from the file.
class ReadFromFile : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::path(scratch_.Path());
    base_ = scratch_.File("area");
  }

  // Reads message `n` (0-based, in index order) of the base.
  bool ReadMessage(size_t n, ReplyIdentifiers& ids, uint32_t wants,
                   const std::vector<std::string>& gates = {}) {
    const testing::JamReadBase read = testing::ReadJamBase(base_);
    EXPECT_LT(n, read.messages.size());
    BufferedFile file;
    EXPECT_TRUE(file.Open(kOpenReadShared, base_ + ".jhr", 1, 4096).Ok());
    file.Seek(kFromStart, read.messages.at(n).hdrOffset);
    uint8_t fixed[kJamFixedHeaderSize];
    EXPECT_EQ(file.Read(fixed, sizeof fixed), static_cast<int64_t>(sizeof fixed));
    JamHeader header;
    DecodeJamHeader(fixed, header);
    const bool result = ReadReplyIdentifiers(file, header, ids, wants, gates);
    file.Close();
    return result;
  }

  testing::ScratchDirectory scratch_;
  std::filesystem::path directory_;
  std::string base_;
};

}  // namespace qm
