// The looped capture: every pass carries the time stamps and counters on, so a decoder
// (ffmpeg, as an oracle) sees one broadcast.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "sim/transmitter/looped_stream.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"
#include "zun/testing/ts_writer.h"

namespace {

using zun::sim::LoopedStream;
using zun::testing::TsPacketView;

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path Capture() {
  return zun::testing::TestData("streams/sd-mpeg2-mp2.ts");
}

bool HaveFfmpeg() {
  return zun::testing::HaveProgram("ffmpeg");
}

TEST(LoopedStream, EveryPassCarriesPcrAndCountersOn) {
  const LoopedStream stream(ReadFile(Capture()));
  ASSERT_TRUE(stream.valid());
  const std::uint64_t n = stream.PacketsPerLoop();
  EXPECT_GT(n, 7000u) << "the capture from its first sequence start to its last";
  EXPECT_LT(n, 9751u);
  EXPECT_EQ(stream.LoopDuration27Mhz() % 300, 0u);
  std::vector<std::uint8_t> three;
  stream.Packets(0, 3 * n, three);
  // Per PID: counters continue across the passes, PCRs only ever grow.
  std::map<std::uint16_t, int> last_counter;
  std::map<std::uint16_t, std::uint64_t> last_pcr;
  for (std::size_t i = 0; i < 3 * n; ++i) {
    const auto view = TsPacketView::Parse({three.data() + i * 188, 188});
    ASSERT_TRUE(view) << i;
    if (view->pcr_base) {
      const std::uint64_t pcr = *view->pcr_base * 300 + view->pcr_extension;
      if (last_pcr.count(view->pid) != 0) {
        EXPECT_GT(pcr, last_pcr[view->pid]) << "packet " << i;
      }
      last_pcr[view->pid] = pcr;
    }
    if (view->payload.empty()) continue;
    if (last_counter.count(view->pid) != 0 && i >= n) {
      EXPECT_EQ(view->continuity_counter, (last_counter[view->pid] + 1) & 15) << "packet " << i;
    }
    last_counter[view->pid] = view->continuity_counter;
  }
}

TEST(LoopedStream, ThreePassesDecodeAsOneBroadcast) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is the oracle";
  const LoopedStream stream(ReadFile(Capture()));
  std::vector<std::uint8_t> three;
  stream.Packets(0, 3 * stream.PacketsPerLoop(), three);
  const auto path = zun::testing::ScratchDir() / "three-passes.ts";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(three.data()), static_cast<std::streamsize>(three.size()));
  const std::string command = "ffmpeg -nostdin -v error -i '" + path.string() + "' -f null - 2>&1";
  const zun::testing::CommandRun run = zun::testing::RunCommandStatus(command);
  ASSERT_TRUE(run.finished);
  const std::string& complaints = run.output;
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(complaints, "");
}

TEST(LoopedStream, ACaptureWithoutPcrIsNotAStream) {
  zun::testing::TsWriter writer;
  for (int i = 0; i < 4; ++i) writer.WriteNullPacket();
  EXPECT_FALSE(LoopedStream(writer.Take()).valid());
  EXPECT_FALSE(LoopedStream({}).valid());
}

}  // namespace
