// The shipped broadcast as the build made it: one pass of each multiplex, played without
// end, read back by outside programs (ffmpeg and its teletext decoder, an independent EIT
// reader) and by the suite's own demultiplexer and teletext tool; and a broadcast made from
// what a user's encoder makes: MPEG-2 video with B pictures in groups of 12, 15 or 25
// pictures (the first group shorter, as encoders close it) and Layer II sound of another
// length, which loops without a complaint from ffmpeg; and a run on a full disk, which fails
// and leaves no part of an output.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mkbroadcast/multiplex.h"
#include "mkbroadcast/shipped.h"
#include "sim/transmitter/looped_stream.h"
#include "sim/transmitter/transmitter.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"
#include "zun/testing/ts_writer.h"

namespace {

using zun::mkbroadcast::MultiplexPlan;
using zun::sim::LoopedStream;
using zun::testing::TsPacketView;

constexpr std::uint64_t k27MhzPer90kHz = 300;
constexpr std::uint64_t kPcrGapLimit27Mhz = 27'000'000 / 25;  // 40 ms

std::filesystem::path PassFile(int frequency_khz) {
  return zun::testing::BinaryDir() / "broadcast" / zun::sim::ShippedStreamName(frequency_khz);
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder of the running test's own, emptied at its start: the cases of one process (both
// multiplexes, repeated runs) never find another case's files, and ffmpeg, which refuses
// to overwrite a file, never meets one.
std::filesystem::path CaseFolder() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  std::replace(name.begin(), name.end(), '/', '-');
  const std::filesystem::path folder = zun::testing::ScratchDir() / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

std::uint64_t Timestamp(const std::uint8_t* p) {
  return (std::uint64_t{p[0]} & 0x0E) << 29 | std::uint64_t{p[1]} << 22 | (std::uint64_t{p[2]} & 0xFE) << 14 |
         std::uint64_t{p[3]} << 7 | p[4] >> 1;
}

class ShippedBroadcast : public ::testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override {
    plan_ = zun::mkbroadcast::ShippedPlans().at(GetParam());
    path_ = PassFile(plan_.frequency_khz);
    ASSERT_TRUE(std::filesystem::exists(path_)) << path_ << " is made by the build";
    pass_ = ReadBytes(path_);
  }
  MultiplexPlan plan_;
  std::filesystem::path path_;
  std::vector<std::uint8_t> pass_;
};

TEST_P(ShippedBroadcast, APassRunsAtTheMultiplexBitRateAndLoops) {
  ASSERT_EQ(pass_.size() % 188, 0u);
  const LoopedStream stream(pass_, zun::sim::PassOf::kWholeStream);
  ASSERT_TRUE(stream.valid());
  EXPECT_EQ(stream.PacketsPerLoop(), pass_.size() / 188) << "the whole pass loops";
  EXPECT_EQ(stream.LoopDuration27Mhz(), 64'800'000u) << "60 pictures, 100 audio frames";
  EXPECT_NEAR(stream.BitRate(), plan_.bit_rate, plan_.bit_rate * 1e-4);
}

// Over two passes, per PID: the counters run on, PCRs grow in steps of at most 40 ms, and
// every picture and audio frame is complete before its decoding time.
TEST_P(ShippedBroadcast, TwoPassesKeepCountersClocksAndBuffers) {
  const LoopedStream stream(pass_, zun::sim::PassOf::kWholeStream);
  const std::uint64_t n = stream.PacketsPerLoop();
  std::vector<std::uint8_t> two;
  stream.Packets(0, 2 * n, two);
  const double ticks_per_packet = static_cast<double>(stream.LoopDuration27Mhz()) / static_cast<double>(n);
  std::map<std::uint16_t, int> counter;
  std::map<std::uint16_t, std::uint64_t> last_pcr;
  std::map<std::uint16_t, std::uint64_t> decode_time;  // of the PES packet under way
  std::map<std::uint16_t, std::size_t> last_packet;    // the last payload packet of each PID
  std::optional<std::uint64_t> first_pcr;
  std::size_t first_pcr_index = 0;
  auto arrival = [&](std::size_t index) {
    return *first_pcr + static_cast<std::uint64_t>((static_cast<double>(index) - first_pcr_index) * ticks_per_packet);
  };
  int pes_checked = 0;
  for (std::size_t i = 0; i < 2 * n; ++i) {
    const std::uint8_t* packet = two.data() + i * 188;
    const auto view = TsPacketView::Parse({packet, 188});
    ASSERT_TRUE(view) << i;
    if (view->pid == zun::testing::kPidNull) continue;
    if (counter.count(view->pid) != 0) {
      const int expected = view->payload.empty() ? counter[view->pid] : (counter[view->pid] + 1) & 15;
      ASSERT_EQ(view->continuity_counter, expected) << "PID " << view->pid << " packet " << i;
    }
    counter[view->pid] = view->continuity_counter;
    if (view->pcr_base) {
      const std::uint64_t pcr = *view->pcr_base * k27MhzPer90kHz + view->pcr_extension;
      if (!first_pcr) {
        first_pcr = pcr;
        first_pcr_index = i;
      }
      if (last_pcr.count(view->pid) != 0) {
        EXPECT_GT(pcr, last_pcr[view->pid]);
        EXPECT_LE(pcr - last_pcr[view->pid], kPcrGapLimit27Mhz) << "PID " << view->pid;
      }
      EXPECT_NEAR(static_cast<double>(pcr), static_cast<double>(arrival(i)), 2.0) << "an even rate";
      last_pcr[view->pid] = pcr;
    }
    if (!first_pcr || view->payload.empty()) continue;
    const bool starts = view->payload_unit_start && view->payload.size() > 14 && view->payload[0] == 0 &&
                        view->payload[1] == 0 && view->payload[2] == 1 && view->pid >= 0x100;
    if (starts) {
      if (decode_time.count(view->pid) != 0) {
        // The previous PES packet of this PID ended in its payload packet before this one.
        EXPECT_LE(arrival(last_packet[view->pid]), decode_time[view->pid] * k27MhzPer90kHz)
            << "PID " << view->pid << " packet " << i;
        ++pes_checked;
      }
      const std::uint8_t* header = view->payload.data();
      const bool with_dts = (header[7] & 0xC0) == 0xC0;
      decode_time[view->pid] = Timestamp(header + (with_dts ? 14 : 9));
    }
    last_packet[view->pid] = i;
  }
  EXPECT_GT(pes_checked, 2 * 4 * (60 + 100));
}

// Every service of the plan is listed with its name by ffprobe and by the suite's
// demultiplexer, with its video, audio and teletext.
TEST_P(ShippedBroadcast, ProgramsAreNamedForFfprobeAndTheDemultiplexer) {
  if (!zun::testing::HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is the oracle";
  const std::string out = zun::testing::RunCommand(
      "ffprobe -v error -show_programs -show_entries stream=codec_name -of compact '" + path_.string() + "' 2>&1");
  for (const auto& service : plan_.services) {
    EXPECT_NE(out.find("program_id=" + std::to_string(service.service_id)), std::string::npos) << out;
    EXPECT_NE(out.find("tag:service_name=" + service.name + "|"), std::string::npos) << service.name << "\n" << out;
    EXPECT_NE(out.find("tag:service_provider=" + service.provider), std::string::npos) << out;
  }
  const std::string programs = zun::testing::RunCommand("'" + zun::testing::ProgramPath("tsdemux").string() +
                                                        "' --programs '" + path_.string() + "' 2>&1");
  for (const auto& service : plan_.services) {
    EXPECT_NE(programs.find(service.name), std::string::npos) << service.name << "\n" << programs;
  }
  std::size_t video = 0, audio = 0, teletext = 0;
  for (std::istringstream lines(out); !lines.eof();) {
    std::string line;
    std::getline(lines, line);
    video += line.find("codec_name=mpeg2video") != std::string::npos;
    audio += line.find("codec_name=mp2") != std::string::npos;
    teletext += line.find("codec_name=dvb_teletext") != std::string::npos;
  }
  // ffprobe lists each stream once under its program and once on its own.
  EXPECT_EQ(video, 2 * plan_.services.size());
  EXPECT_EQ(audio, 2 * plan_.services.size());
  EXPECT_EQ(teletext, 2 * plan_.services.size());
}

// The EIT read by an independent reader: each service's present and following events and
// its day's schedule, with dates worked out here from the calendar.
TEST_P(ShippedBroadcast, TheGuideReadsBackWithAnIndependentReader) {
  if (!zun::testing::HaveProgram("python3")) GTEST_SKIP() << "the EIT reader runs on python3";
  const std::string out =
      zun::testing::RunCommand("python3 '" + std::string(EIT_ORACLE) + "' '" + path_.string() + "'");
  std::multiset<std::string> lines;
  for (std::istringstream in(out); !in.eof();) {
    std::string line;
    std::getline(in, line);
    if (!line.empty()) lines.insert(line);
  }
  using namespace std::chrono;
  std::multiset<std::string> expected;
  for (const auto& service : plan_.services) {
    const int now = plan_.now_hour * 60 + plan_.now_minute;
    std::size_t present = service.events.size();
    for (std::size_t i = 0; i < service.events.size(); ++i) {
      const auto& event = service.events[i];
      const int start = event.hour * 60 + event.minute;
      if (start <= now && now < start + event.duration_minutes) present = i;
    }
    ASSERT_LT(present + 1, service.events.size()) << service.name << " has a present and a following event";
    auto line = [&](int table, int section, const zun::mkbroadcast::GuideEvent& event) {
      const auto day = sys_days{year{event.year} / event.month / event.day};
      const long mjd = (day - sys_days{year{1858} / 11 / 17}).count();
      char text[256];
      std::snprintf(text, sizeof text, "%u %02x %d %u %ld %02d %02d 00 %02d %02d 00 %s|%s", service.service_id, table,
                    section, event.event_id, mjd, event.hour, event.minute, event.duration_minutes / 60,
                    event.duration_minutes % 60, event.name.c_str(), event.text.c_str());
      // BCD digits print as their decimal value.
      return std::string(text);
    };
    expected.insert(line(0x4E, 0, service.events[present]));
    expected.insert(line(0x4E, 1, service.events[present + 1]));
    for (const auto& event : service.events) expected.insert(line(0x50, (event.hour / 3) * 8, event));
  }
  EXPECT_EQ(lines, expected) << out;
}

// The teletext of each service as ffmpeg's teletext decoder shows it: page 100 names the
// service and its present and following events, page 101 lists its day.
TEST_P(ShippedBroadcast, TeletextPagesReadByFfmpeg) {
  if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is the oracle";
  // One run per page, each service's teletext into its own subtitle file.
  const std::filesystem::path folder = CaseFolder();
  auto pages = [&](const char* page) {
    std::string command = "ffmpeg -nostdin -v error -fix_teletext_pts 0 -txt_format text -txt_page " +
                          std::string(page) + " -i '" + path_.string() + "'";
    std::vector<std::filesystem::path> files;
    for (std::size_t s = 0; s < plan_.services.size(); ++s) {
      files.push_back(folder / (std::string(page) + "-" + std::to_string(s) + ".srt"));
      command += " -map 0:i:" + std::to_string(zun::mkbroadcast::PidsOf(s).teletext) + " -f srt '" +
                 files.back().string() + "'";
    }
    EXPECT_EQ(zun::testing::RunCommand(command + " 2>&1"), "");
    std::vector<std::string> texts;
    for (const auto& file : files) {
      const std::vector<std::uint8_t> bytes = ReadBytes(file);
      texts.emplace_back(bytes.begin(), bytes.end());
      std::erase(texts.back(), '\r');  // subtitle files end their lines with CR LF
    }
    return texts;
  };
  const std::vector<std::string> index = pages("100");
  const std::vector<std::string> schedule = pages("101");
  for (std::size_t s = 0; s < plan_.services.size(); ++s) {
    const auto& service = plan_.services[s];
    // ffmpeg gives the rows without their leading blanks.
    EXPECT_NE(index[s].find("\n" + service.name + "\n"), std::string::npos) << index[s];
    EXPECT_NE(index[s].find("\nNow  "), std::string::npos) << index[s];
    EXPECT_NE(index[s].find("\nNext "), std::string::npos) << index[s];
    EXPECT_NE(schedule[s].find("\n06:00  " + service.events[0].name), std::string::npos) << schedule[s];
  }
}

// Three passes decode in ffmpeg as one broadcast: no complaint about time stamps,
// continuity or damage.
TEST_P(ShippedBroadcast, ThreePassesDecodeAsOneBroadcast) {
  if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is the oracle";
  const LoopedStream stream(pass_, zun::sim::PassOf::kWholeStream);
  std::vector<std::uint8_t> three;
  stream.Packets(0, 3 * stream.PacketsPerLoop(), three);
  const auto path = CaseFolder() / "three-passes.ts";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(three.data()), static_cast<std::streamsize>(three.size()));
  const std::string complaints =
      zun::testing::RunCommand("ffmpeg -nostdin -v error -i '" + path.string() + "' -map 0:v -map 0:a -f null - 2>&1");
  EXPECT_EQ(complaints, "");
}

INSTANTIATE_TEST_SUITE_P(BothMultiplexes, ShippedBroadcast, ::testing::Values(0u, 1u));

namespace fs = std::filesystem;

std::string Quote(const fs::path& path) {
  return "'" + path.string() + "'";
}

TEST(MkbroadcastInput, TakesAnEncodersVideoWithBPicturesInGroupsOf12To25) {
  if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is the encoder and the oracle";
  const fs::path dir = CaseFolder();
  ASSERT_EQ(
      zun::testing::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=5 -ac 2 -ar 48000 "
                               "-c:a mp2 -b:a 192k " +
                               Quote(dir / "sound.mp2") + " 2>&1"),
      "");
  for (const int group : {12, 15, 25}) {
    const std::string name = "group" + std::to_string(group);
    const fs::path video = dir / (name + ".m2v");
    ASSERT_EQ(
        zun::testing::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=352x288:rate=25:duration=4 "
                                 "-c:v mpeg2video -b:v 2M -bf 2 -g " +
                                 std::to_string(group) + " " + Quote(video) + " 2>&1"),
        "");
    const fs::path out = dir / name;
    const std::string made =
        zun::testing::RunCommand(Quote(zun::testing::ProgramPath("mkbroadcast")) + " --video " + Quote(video) +
                                 " --audio " + Quote(dir / "sound.mp2") + " --out " + Quote(out) + " 2>&1");
    ASSERT_NE(made.find("474000 kHz"), std::string::npos) << name << ": " << made;
    // Two passes as the simulated card plays them decode as one broadcast across the join.
    const fs::path pass = out / zun::sim::ShippedStreamName(474000);
    std::ifstream in(pass, std::ios::binary);
    const zun::sim::LoopedStream stream(
        std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
        zun::sim::PassOf::kWholeStream);
    ASSERT_TRUE(stream.valid()) << name;
    std::vector<std::uint8_t> two;
    stream.Packets(0, 2 * stream.PacketsPerLoop(), two);
    const fs::path looped = dir / (name + "-two-passes.ts");
    std::ofstream(looped, std::ios::binary)
        .write(reinterpret_cast<const char*>(two.data()), static_cast<std::streamsize>(two.size()));
    EXPECT_EQ(
        zun::testing::RunCommand("ffmpeg -nostdin -v error -i " + Quote(looped) + " -map 0:v -map 0:a -f null - 2>&1"),
        "")
        << name;
  }
}

// mkbroadcast writing to a full disk (/dev/full in place of one output): the run fails,
// names the file and the cause, and leaves nothing that passes for a whole output: no
// temporary file, no output after the failed one, and an output before it whole.
TEST(MkbroadcastOutput, AFullDiskFailsTheRunAndLeavesNoPartOfAnOutput) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "/dev/full stands for the full disk";
  const fs::path shipped = zun::testing::BinaryDir() / "broadcast";
  const std::string first = zun::sim::ShippedStreamName(474000);
  const std::string second = zun::sim::ShippedStreamName(522000);
  struct Case {
    std::string full;                 // the output on the full disk
    std::vector<std::string> before;  // the outputs written whole before it
  };
  const Case cases[] = {{first, {}}, {second, {first}}};
  const fs::path dir = CaseFolder();
  for (const Case& c : cases) {
    const fs::path out = dir / ("full-" + c.full);
    fs::create_directories(out);
    fs::create_symlink("/dev/full", out / c.full);
    const std::string said = zun::testing::RunCommand(
        Quote(zun::testing::ProgramPath("mkbroadcast")) + " --video " +
        Quote(zun::testing::TestData("broadcast/sd-video.m2v")) + " --audio " +
        Quote(zun::testing::TestData("broadcast/sd-audio.mp2")) + " --out " + Quote(out) + " 2>&1; echo \"exit $?\"");
    EXPECT_NE(said.find("mkbroadcast: cannot write " + (out / c.full).string() + ": No space left on device\n"),
              std::string::npos)
        << c.full << ": " << said;
    EXPECT_TRUE(said.ends_with("exit 1\n")) << c.full << ": " << said;
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(out)) left.insert(entry.path().filename().string());
    std::set<std::string> expected(c.before.begin(), c.before.end());
    expected.insert(c.full);
    EXPECT_EQ(left, expected) << c.full;
    for (const std::string& whole : c.before) {
      EXPECT_EQ(ReadBytes(out / whole), ReadBytes(shipped / whole)) << whole << " is the build's pass";
    }
  }
}

TEST(MkbroadcastInput, TheTeletextHeaderShowsTheWholeClock) {
  const fs::path pass = zun::testing::BinaryDir() / "broadcast" / zun::sim::ShippedStreamName(474000);
  ASSERT_TRUE(fs::exists(pass)) << pass << " is made by the build";
  const std::string page =
      zun::testing::RunCommand(Quote(zun::testing::ProgramPath("ttxdump")) + " --page 100 " + Quote(pass));
  // The header row: the service's name, the date and the broadcast's "now".
  EXPECT_EQ(page.substr(0, page.find('\n')), "Zun One      14.12.2026 20:30:00") << page;
}

}  // namespace
