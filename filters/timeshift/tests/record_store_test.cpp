// The time-shift file: record layout, the ring with its laps, and a reader that meets bad
// records or is overtaken.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "timeshift/record_store.h"
#include "zun/testing/test_paths.h"

namespace zun::timeshift {
namespace {

StoredSample Sample(bool audio, std::size_t length, std::uint8_t fill, bool sync = false, std::int64_t time = 0,
                    bool discontinuity = false) {
  StoredSample sample;
  sample.audio = audio;
  sample.sync_point = sync;
  sample.time = time;
  sample.discontinuity = discontinuity;
  sample.data.assign(length, fill);
  return sample;
}

TEST(RecordTest, HeaderLayouts) {
  struct Case {
    StoredSample sample;
    std::vector<std::uint8_t> header;
  };
  const std::vector<Case> cases = {
      {Sample(false, 3, 0), {3, 0, 0, 0}},
      {Sample(true, 0x0102, 0), {0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x01, 0, 0}},
      {Sample(true, 1, 0, true, 0x1122334455667788LL, true),
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFD, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF,
        0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 1,    0,    0,    0}},
      {Sample(false, 2, 0, true, 5), {0xFE, 0xFF, 0xFF, 0xFF, 5, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeRecordHeader(c.sample), c.header);
    const auto parsed = ParseRecordHeader(c.header);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->audio, c.sample.audio);
    EXPECT_EQ(parsed->discontinuity, c.sample.discontinuity);
    EXPECT_EQ(parsed->sync_point, c.sample.sync_point);
    EXPECT_EQ(parsed->time, c.sample.time);
    EXPECT_EQ(parsed->length, c.sample.data.size());
    EXPECT_EQ(parsed->size, c.header.size());
  }
  // Markers out of order or cut short are refused.
  EXPECT_FALSE(ParseRecordHeader(std::vector<std::uint8_t>{0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_FALSE(ParseRecordHeader(std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 1, 2}));
  EXPECT_FALSE(ParseRecordHeader(std::vector<std::uint8_t>{1, 2}));
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(store_.Create(zun::testing::ScratchDir() / "ZunTS.TMP")); }
  RecordStore store_;
};

TEST_F(StoreTest, WrapsAtTheLimitAndPlaysOnInOrderWithoutStaleRecords) {
  store_.SetLimit(256 * 1024);
  // Mixed sizes; the reader follows a little behind the writer, so every record written
  // is read once, in order, across many laps.
  std::size_t written = 0;
  std::size_t read = 0;
  int wraps = 0;
  std::vector<StoredSample> pending;
  for (std::size_t i = 0; i < 600; ++i) {
    const std::size_t length = 1000 + (i * 7919) % 30000;
    StoredSample sample = Sample(i % 3 == 0, length, static_cast<std::uint8_t>(i), i % 5 == 0,
                                 static_cast<std::int64_t>(i) * 400000, i % 11 == 0);
    bool wrapped = false;
    ASSERT_TRUE(store_.Append(sample, &wrapped));
    wraps += wrapped ? 1 : 0;
    EXPECT_LE(store_.WritePos(), 256u * 1024);
    pending.push_back(std::move(sample));
    ++written;
    while (pending.size() > 3) {
      StoredSample got;
      ASSERT_EQ(store_.ReadNext(&got, true, 65536), RecordStore::ReadResult::kRecord) << read;
      const StoredSample& expected = pending.front();
      EXPECT_EQ(got.data, expected.data) << read;
      EXPECT_EQ(got.audio, expected.audio);
      EXPECT_EQ(got.sync_point, expected.sync_point);
      EXPECT_EQ(got.discontinuity, expected.discontinuity);
      if (expected.sync_point) {
        EXPECT_EQ(got.time, expected.time);
      }
      pending.erase(pending.begin());
      ++read;
    }
  }
  EXPECT_GT(wraps, 10);
  StoredSample got;
  while (!pending.empty()) {
    ASSERT_EQ(store_.ReadNext(&got, true, 65536), RecordStore::ReadResult::kRecord);
    EXPECT_EQ(got.data, pending.front().data);
    pending.erase(pending.begin());
  }
  EXPECT_EQ(store_.ReadNext(&got, true, 65536), RecordStore::ReadResult::kEnd);
}

TEST_F(StoreTest, AnOvertakenReaderSkipsToTheOldestWholeRecords) {
  store_.SetLimit(64 * 1024);
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(store_.Append(Sample(false, 4000, static_cast<std::uint8_t>(i))));
  // The writer has passed the reader more than once: reading starts at its current lap.
  StoredSample got;
  ASSERT_EQ(store_.ReadNext(&got, true, 65536), RecordStore::ReadResult::kRecord);
  const std::uint8_t first = got.data[0];
  int count = 1;
  std::uint8_t last = first;
  while (store_.ReadNext(&got, true, 65536) == RecordStore::ReadResult::kRecord) {
    EXPECT_EQ(got.data[0], static_cast<std::uint8_t>(last + 1));
    last = got.data[0];
    ++count;
  }
  EXPECT_EQ(last, 39);
  EXPECT_GE(count, 1);
}

TEST_F(StoreTest, BadRecordsAndShortFilesAreRefused) {
  ASSERT_TRUE(store_.Append(Sample(false, 100, 1)));
  StoredSample got;
  // A record longer than the reader's buffer.
  EXPECT_EQ(store_.ReadNext(&got, true, 50), RecordStore::ReadResult::kBad);
  // A corrupted length that points past the data written.
  std::fstream file(zun::testing::ScratchDir() / "ZunTS.TMP", std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(0);
  file.put(static_cast<char>(0xF0));
  file.close();
  EXPECT_EQ(store_.ReadNext(&got, true, 65536), RecordStore::ReadResult::kBad);
}

TEST_F(StoreTest, AFullDiskKeepsThePositionAndTheNextRecordTakesItsPlace) {
  ASSERT_TRUE(store_.Append(Sample(false, 100, 1)));
  const std::uint64_t before = store_.WritePos();
  // A file-size limit just past the first record stands for a full disk: the next record
  // is written only in part. The child has this process's store and writes through it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t unlimited = limit.rlim_max;
    limit.rlim_cur = before + 50;
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool refused = !store_.Append(Sample(false, 400, 2)) && store_.WritePos() == before;
    limit.rlim_cur = unlimited;  // space comes back
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool written = store_.Append(Sample(true, 30, 3));
    StoredSample got;
    std::vector<std::uint8_t> fills;
    while (store_.ReadNext(&got, true, 65536) == RecordStore::ReadResult::kRecord) fills.push_back(got.data[0]);
    _exit(refused && written && fills == std::vector<std::uint8_t>{1, 3} ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the failed record moved the write position or left bytes the reader met";
}

}  // namespace
}  // namespace zun::timeshift
