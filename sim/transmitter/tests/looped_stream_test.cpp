// The looped stream: a stream made to loop, and a capture, carry their time stamps and
// counters on from pass to pass, so a decoder (ffmpeg, as an oracle) sees one broadcast; a
// spliced capture is played again as recorded, its seams marked as splices, whatever byte it
// was cut at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/transmitter/looped_stream.h"
#include "systems/time_stamp.h"
#include "zun/testing/made_captures.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"
#include "zun/testing/ts_writer.h"

namespace {

using zun::sim::LoopedStream;
using zun::sim::PassOf;
using zun::testing::TsPacketView;

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr std::uint16_t kSoundAcrossPid = 0x102;

std::filesystem::path Capture() {
  return zun::testing::TestData("streams/sd-mpeg2-mp2.ts");
}

// The capture of `name`: the shipped one, or one made from it ("cut-5s-byte.ts").
std::filesystem::path CaptureNamed(const std::string& name) {
  return name == "sd-mpeg2-mp2.ts" ? Capture() : zun::testing::MadeCapture(name);
}

std::uint64_t PcrOf(const TsPacketView& view) {
  return *view.pcr_base * 300 + view.pcr_extension;
}

// ffmpeg's complaints on decoding `stream`, or why it could not run. Two kinds are not
// the stream's fault: its probe's (the dimensions of pictures before the first sequence
// header) and its null muxer's at each seam (ffmpeg does not re-base at a splice, so the
// decode times it hands on go back there).
std::string FfmpegDecodingComplaints(const std::vector<std::uint8_t>& stream, const std::string& file) {
  const auto path = zun::testing::ScratchDir() / file;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
  const std::string command = "ffmpeg -nostdin -v error -i '" + path.string() +
                              "' -f null - 2>&1 | grep -v -e 'Invalid frame dimensions 0x0' -e 'Last message repeated' "
                              "-e 'non monotonically increasing dts to muxer'; true";
  const zun::testing::CommandRun run = zun::testing::RunCommandStatus(command);
  if (!run.finished || run.status != 0) return "ffmpeg failed: " + run.output;
  return run.output;
}

TEST(LoopedStream, EveryPassOfAStreamMadeToLoopCarriesPcrAndCountersOn) {
  const LoopedStream stream(ReadFile(Capture()), PassOf::kWholeStream);
  ASSERT_TRUE(stream.valid());
  EXPECT_FALSE(stream.MarksSeams());
  const std::uint64_t n = stream.PacketsPerLoop();
  EXPECT_EQ(n, 9751u);
  EXPECT_EQ(stream.LoopDuration27Mhz() % 300, 0u);
  std::vector<std::uint8_t> three;
  stream.Packets(0, 3 * n, three);
  // Per PID: counters continue across the passes, PCRs only ever grow.
  std::map<std::uint16_t, int> last_counter;
  std::map<std::uint16_t, std::uint64_t> last_pcr;
  for (std::size_t i = 0; i < 3 * n; ++i) {
    const auto view = TsPacketView::Parse({three.data() + i * 188, 188});
    ASSERT_TRUE(view) << i;
    EXPECT_FALSE(view->discontinuity) << "packet " << i;
    if (view->pcr_base) {
      if (last_pcr.count(view->pid) != 0) {
        EXPECT_GT(PcrOf(*view), last_pcr[view->pid]) << "packet " << i;
      }
      last_pcr[view->pid] = PcrOf(*view);
    }
    if (view->payload.empty()) continue;
    if (last_counter.count(view->pid) != 0 && i >= n) {
      EXPECT_EQ(view->continuity_counter, (last_counter[view->pid] + 1) & 15) << "packet " << i;
    }
    last_counter[view->pid] = view->continuity_counter;
  }
}

// A capture is cut at a packet boundary or at any byte; either way three passes of it are
// whole packets, each pass the capture again from a video sequence start, and at each seam
// every PID's first packet (and no other) carries the discontinuity indicator, after which
// the PCRs start again from the pass's first and the counters from its first counter.
class CaptureSeams : public ::testing::TestWithParam<const char*> {};

TEST_P(CaptureSeams, EverySeamIsMarkedAsASplice) {
  const std::filesystem::path path = CaptureNamed(GetParam());
  if (path.empty()) GTEST_SKIP() << "ffmpeg makes the captures";
  const LoopedStream stream(ReadFile(path), PassOf::kSplicedCapture);
  ASSERT_TRUE(stream.valid());
  EXPECT_TRUE(stream.MarksSeams());
  const std::uint64_t n = stream.PacketsPerLoop();
  std::vector<std::uint8_t> three;
  stream.Packets(0, 3 * n, three);

  std::map<std::uint16_t, int> last_counter;
  std::map<std::uint16_t, std::uint64_t> last_pcr;
  std::map<std::uint16_t, std::uint64_t> first_pcr;
  std::set<std::uint16_t> seen_in_pass;
  for (std::size_t i = 0; i < 3 * n; ++i) {
    const auto view = TsPacketView::Parse({three.data() + i * 188, 188});
    ASSERT_TRUE(view) << "packet " << i << " has no sync byte";
    const std::uint64_t pass = i / n;
    if (i % n == 0) {
      seen_in_pass.clear();
      last_pcr.clear();
    }
    const bool first_of_pid = view->pid != 0x1FFF && seen_in_pass.insert(view->pid).second;
    EXPECT_EQ(view->discontinuity, pass > 0 && first_of_pid) << "packet " << i << " pid " << view->pid;
    if (view->pcr_base) {
      if (pass == 0 && first_pcr.count(view->pid) == 0) first_pcr[view->pid] = PcrOf(*view);
      if (last_pcr.count(view->pid) != 0) {
        EXPECT_GT(PcrOf(*view), last_pcr[view->pid]) << "packet " << i;
      }
      last_pcr[view->pid] = PcrOf(*view);
    }
    // A marked packet sets the counter the next ones follow, with payload or without.
    if (view->discontinuity) last_counter[view->pid] = view->continuity_counter;
    if (view->payload.empty()) continue;
    if (last_counter.count(view->pid) != 0 && !view->discontinuity) {
      EXPECT_EQ(view->continuity_counter, (last_counter[view->pid] + 1) & 15) << "packet " << i;
    }
    last_counter[view->pid] = view->continuity_counter;
  }
  // The second pass's first PCR is the capture's own again: the time base went back.
  for (const auto& [pid, pcr] : first_pcr) {
    for (std::uint64_t i = n; i < 2 * n; ++i) {
      const auto view = TsPacketView::Parse({three.data() + i * 188, 188});
      if (view->pid != pid || !view->pcr_base) continue;
      EXPECT_EQ(PcrOf(*view), pcr) << "pid " << pid;
      break;
    }
  }
}

// ffmpeg finds in three passes what it finds in one three times over, carried on or spliced:
// the seams add no complaint (a capture made with ffmpeg's own looping has damage of its
// own, which repeats).
TEST_P(CaptureSeams, ThreePassesDecodeWithoutComplaintOfTheSeams) {
  if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is the oracle";
  const std::filesystem::path path = CaptureNamed(GetParam());
  if (path.empty()) GTEST_SKIP() << "ffmpeg makes the captures";
  for (const PassOf pass : {PassOf::kCapture, PassOf::kSplicedCapture}) {
    const std::string kind = pass == PassOf::kCapture ? "carried-on-" : "spliced-";
    const LoopedStream stream(ReadFile(path), pass);
    std::vector<std::uint8_t> one, three;
    stream.Packets(0, stream.PacketsPerLoop(), one);
    stream.Packets(0, 3 * stream.PacketsPerLoop(), three);
    auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    const std::string of_one = FfmpegDecodingComplaints(one, "one-pass-" + kind + GetParam());
    const std::string of_three = FfmpegDecodingComplaints(three, "three-passes-" + kind + GetParam());
    EXPECT_EQ(lines(of_three), 3 * lines(of_one)) << kind << "\none pass:\n" << of_one << "three passes:\n" << of_three;
  }
}

INSTANTIATE_TEST_SUITE_P(Captures, CaptureSeams,
                         ::testing::Values("sd-mpeg2-mp2.ts", "cut-1.3s-packet.ts", "cut-1.3s-byte.ts",
                                           "cut-5s-packet.ts", "cut-5s-byte.ts"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char* c = info.param; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

// A capture whose pictures lie between tables and teletext recorded once: program 2's only
// PMT, a teletext page and the SDT come before its first video sequence start, another
// teletext page after its last one.
struct CaptureWithTablesOutside {
  static constexpr std::uint16_t kVideo = 0x101;
  static constexpr std::uint16_t kAudio = 0x102;
  static constexpr std::uint16_t kPmtOne = 0x100;
  static constexpr std::uint16_t kPmtTwo = 0x200;
  static constexpr std::uint16_t kTeletext = 0x203;
  zun::testing::Bytes stream;
  zun::testing::Bytes pmt_two;
  std::vector<zun::testing::Bytes> pages;

  CaptureWithTablesOutside() {
    using namespace zun::testing;
    TsWriter writer;
    Pmt one{.program_number = 1, .pcr_pid = kVideo};
    one.streams = {{kStreamTypeMpeg2Video, kVideo, {}}, {kStreamTypeMpeg1Audio, kAudio, {}}};
    Pmt two{.program_number = 2, .pcr_pid = kVideo};
    two.streams = {{kStreamTypePrivatePes, kTeletext, {TeletextDescriptor({{"eng", 1, 1, 0}})}}};
    pmt_two = PmtSection(two);
    Sdt sdt{.transport_stream_id = 1, .original_network_id = 1, .services = {}};
    sdt.services.push_back({.service_id = 1, .descriptors = {ServiceDescriptor(1, "", "One")}});
    sdt.services.push_back({.service_id = 2, .descriptors = {ServiceDescriptor(1, "", "Two")}});
    auto page = [&](std::uint8_t fill) {
      pages.push_back(PesPacket(kStreamIdPrivate1, Bytes(300, fill), {.pts = 90000}));
      writer.WritePes(kTeletext, pages.back());
    };
    std::uint64_t pcr = 0;
    // A picture: a sequence header before it when `sequence`, a PCR on its first packet.
    auto picture = [&](bool sequence, std::uint64_t number) {
      Bytes data = sequence ? Bytes{0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x33} : Bytes{0, 0, 1, 0x00, 0, 0};
      data.resize(1000, 0x55);
      AdaptationField field;
      field.pcr_base = pcr;
      pcr += 3600;  // 40 ms
      writer.WritePes(kVideo, PesPacket(kStreamIdVideo, data, {.pts = 7200 + 3600 * number, .unbounded = true}), field);
      writer.WritePes(kAudio, PesPacket(kStreamIdAudio, Bytes(500, 0x66), {.pts = 3600 * number}));
    };
    writer.WriteSection(kPidPat, PatSection(1, {{1, kPmtOne}, {2, kPmtTwo}}));
    writer.WriteSection(kPmtTwo, pmt_two);
    writer.WriteSection(kPidSdt, SdtSection(sdt));
    page(0x11);
    for (std::uint64_t n = 0; n < 30; ++n) {
      if (n % 10 == 0) {
        writer.WriteSection(kPidPat, PatSection(1, {{1, kPmtOne}, {2, kPmtTwo}}));
        writer.WriteSection(kPmtOne, PmtSection(one));
      }
      picture(n % 10 == 0, n);
    }
    page(0x22);
    picture(false, 30);
    stream = writer.Take();
  }
};

// Every pass carries the whole capture's tables and teletext: what was recorded once
// outside the pictures' part is sent in every pass, whole, while the pictures still run
// from a sequence start; and a pass lasts the time of that part.
TEST(LoopedStream, EveryPassSendsEveryTableAndTeletextPageOfTheCapture) {
  const CaptureWithTablesOutside capture;
  const LoopedStream stream(capture.stream);
  ASSERT_TRUE(stream.valid());
  const std::uint64_t n = stream.PacketsPerLoop();
  for (std::uint64_t pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    std::vector<std::uint8_t> one;
    stream.Packets(pass * n, n, one);
    const zun::testing::Bytes tables = zun::testing::PayloadOfPid(one, CaptureWithTablesOutside::kPmtTwo);
    ASSERT_GE(tables.size(), 1 + capture.pmt_two.size());
    EXPECT_TRUE(std::equal(capture.pmt_two.begin(), capture.pmt_two.end(), tables.begin() + 1));
    // The pages whole (their stamps carried on with the pass).
    const zun::testing::Bytes teletext = zun::testing::ElementaryStreamOfPid(one, CaptureWithTablesOutside::kTeletext);
    zun::testing::Bytes pages;
    for (const auto& page : capture.pages) {
      const zun::testing::Bytes data = zun::testing::ElementaryStreamOfPid(
          [&] {
            zun::testing::TsWriter writer;
            writer.WritePes(CaptureWithTablesOutside::kTeletext, page);
            return writer.Take();
          }(),
          CaptureWithTablesOutside::kTeletext);
      pages.insert(pages.end(), data.begin(), data.end());
    }
    EXPECT_EQ(teletext, pages);
    EXPECT_FALSE(zun::testing::PayloadOfPid(one, zun::testing::kPidSdt).empty());
    // The pictures start with a sequence header.
    const zun::testing::Bytes video = zun::testing::ElementaryStreamOfPid(one, CaptureWithTablesOutside::kVideo);
    ASSERT_GE(video.size(), 4u);
    EXPECT_EQ(video[3], 0xB3);
  }
  // Twenty pictures of 40 ms: the part from the first sequence start to the last.
  EXPECT_EQ(stream.LoopDuration27Mhz(), 20u * 3600 * 300);
  EXPECT_NEAR(static_cast<double>(n) * 188 * 8 / stream.BitRate(), 0.8, 1e-4);
}

// A capture whose sound units run across the ends of its pictures' part: 30 pictures of
// 40 ms, sequence starts at pictures 2, 12 and 22 (the part: pictures 2 to 21, 0.8 s), and
// sound units of 120 ms whose six packets go out two after each picture, the first unit
// after picture `first_sound`, until the capture ends.
zun::testing::Bytes SoundAcrossTheSeams(int first_sound) {
  using namespace zun::testing;
  constexpr std::uint16_t kVideo = 0x101;
  TsWriter writer;
  TsWriter sound;
  for (int unit = 0; unit < 12; ++unit) {
    const std::uint64_t pts = 3600 * static_cast<std::uint64_t>(first_sound + 3 * unit);
    sound.WritePes(kSoundAcrossPid, PesPacket(kStreamIdAudio, Bytes(1000, 0x66), {.pts = pts}));
  }
  const Bytes sound_packets = sound.Take();
  std::size_t sent = 0;
  for (int n = 0; n < 30; ++n) {
    Bytes data = n % 10 == 2 ? Bytes{0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x33} : Bytes{0, 0, 1, 0x00, 0, 0};
    data.resize(1000, 0x55);
    AdaptationField field;
    field.pcr_base = 3600 * static_cast<std::uint64_t>(n);
    writer.WritePes(
        kVideo,
        PesPacket(kStreamIdVideo, data, {.pts = 7200 + 3600 * static_cast<std::uint64_t>(n), .unbounded = true}),
        field);
    for (int k = 0; k < 2 && n >= first_sound && sent < sound_packets.size(); ++k, sent += 188) {
      writer.WriteRaw({sound_packets.data() + sent, 188});
    }
  }
  return writer.Take();
}

// Of the two sound units each seam cuts, every pass carries one whole: the unit under way
// at the part's start, or else, when the capture holds none, the one under way at its end.
// A pass then carries as much sound as it lasts, where the units wholly in the part would
// leave it 0.12 s short at every seam.
TEST(LoopedStream, EveryPassCarriesTheSoundOfItsTime) {
  struct Case {
    int first_sound;
    std::vector<int> units;  // the first pictures of the sound units a pass carries
  };
  const Case cases[] = {
      {1, {1, 4, 7, 10, 13, 16, 19}},  // a unit under way at picture 2
      {3, {3, 6, 9, 12, 15, 18, 21}},  // none under way at picture 2; one at picture 22
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("sound from picture " + std::to_string(c.first_sound));
    const LoopedStream stream(SoundAcrossTheSeams(c.first_sound));
    ASSERT_TRUE(stream.valid());
    const std::uint64_t n = stream.PacketsPerLoop();
    for (std::uint64_t pass = 0; pass < 3; ++pass) {
      std::vector<std::uint8_t> one;
      stream.Packets(pass * n, n, one);
      std::vector<int> units;
      for (std::uint64_t i = 0; i < n; ++i) {
        const auto view = TsPacketView::Parse({one.data() + i * 188, 188});
        if (!view || view->pid != kSoundAcrossPid || !view->payload_unit_start || view->payload.size() < 14) continue;
        // Each pass's stamps moved on by the pass's length.
        const std::uint64_t moved = pass * stream.LoopDuration27Mhz() / 300;
        units.push_back(static_cast<int>((zun::systems::ReadTimeStamp(view->payload.data() + 9) - moved) / 3600));
      }
      EXPECT_EQ(units, c.units) << "pass " << pass;
      // Each of them whole.
      EXPECT_EQ(zun::testing::PayloadOfPid(one, kSoundAcrossPid).size(), c.units.size() * 1014);
    }
  }
}

// A capture of two programs whose sound covers less of it than their pictures: 30 pictures
// of 40 ms, each program's clock references on its video PID. Program one's pictures come
// in order, each shown a picture after it is decoded (sequence starts at pictures 2, 12, 22);
// program two's are coded with B pictures, every third an I or P picture shown three
// pictures after it is decoded, the others when decoded (its stamps span more than the time
// they arrive in; sequence starts at pictures 5, 15, 25), on a time base of its own. Sound units of 120 ms go out two
// packets after a picture, program one's from picture 6 to 17, program two's from 3 to 20.
struct TwoProgramsShortOfSound {
  struct Program {
    std::uint16_t video;
    std::uint16_t audio;
    std::uint64_t base;  // 90 kHz
    int sequence_at;     // pictures n with n % 10 == sequence_at start a sequence
    bool b_pictures;
    int first_sound, last_sound;
  };
  static constexpr Program kPrograms[] = {{0x101, 0x102, 0, 2, false, 6, 17},
                                          {0x201, 0x202, 5'000'000, 5, true, 3, 20}};
  static constexpr std::uint64_t kPicture = 3600;  // 40 ms
  static constexpr std::uint64_t kSoundUnit = 3 * kPicture;
  zun::testing::Bytes stream;

  TwoProgramsShortOfSound() {
    using namespace zun::testing;
    TsWriter writer;
    for (int n = 0; n < 30; ++n) {
      for (const Program& program : kPrograms) {
        const auto number = static_cast<std::uint64_t>(n);
        Bytes data = n % 10 == program.sequence_at ? Bytes{0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x33} : Bytes{0, 0, 1, 0};
        data.resize(600, 0x55);
        AdaptationField field;
        field.pcr_base = program.base + kPicture * number;
        const std::uint64_t dts = program.base + kPicture * number;
        const std::uint64_t shown = !program.b_pictures ? 1 : n % 3 == 0 ? 3 : 0;
        const std::uint64_t pts = dts + kPicture * shown;
        writer.WritePes(program.video, PesPacket(kStreamIdVideo, data, {.pts = pts, .dts = dts, .unbounded = true}),
                        field);
        const int unit = n - program.first_sound;
        if (unit >= 0 && unit % 3 == 0 && n <= program.last_sound) {
          writer.WritePes(program.audio,
                          PesPacket(kStreamIdAudio, Bytes(400, 0x66), {.pts = program.base + kPicture * number}));
        }
      }
    }
    stream = writer.Take();
  }
};

struct UnitSeen {
  std::uint64_t packet;  // in the endless stream
  std::uint64_t pts;
  std::optional<std::uint64_t> dts;
};

// The units of `pid` in `packets` (from packet `first` of the endless stream on).
std::vector<UnitSeen> UnitsOf(const std::vector<std::uint8_t>& packets, std::uint64_t first, std::uint16_t pid) {
  std::vector<UnitSeen> units;
  for (std::size_t i = 0; i < packets.size() / 188; ++i) {
    const auto view = TsPacketView::Parse({packets.data() + i * 188, 188});
    if (!view || view->pid != pid || !view->payload_unit_start || view->payload.size() < 19) continue;
    const std::uint8_t flags = view->payload[7] >> 6;
    UnitSeen unit{first + i, zun::systems::ReadTimeStamp(view->payload.data() + 9), std::nullopt};
    if (flags == 3) unit.dts = zun::systems::ReadTimeStamp(view->payload.data() + 14);
    units.push_back(unit);
  }
  return units;
}

// Played without end, the capture is one broadcast: over three passes no packet is marked,
// every PID's counters run on, every PCR goes on at the time its packet comes (the pass
// lasts as long as its stamps move on), and every unit of pictures and sound comes again
// one pass length later, each pass's stamps after all those of the pass before, the
// pictures of program two, which span more than the time they arrive in, too.
TEST(LoopedStream, ACaptureIsCarriedOnAsOneBroadcast) {
  const TwoProgramsShortOfSound capture;
  const LoopedStream stream(capture.stream);
  ASSERT_TRUE(stream.valid());
  EXPECT_FALSE(stream.MarksSeams());
  const std::uint64_t n = stream.PacketsPerLoop();
  const std::uint64_t pass = stream.LoopDuration27Mhz();
  ASSERT_EQ(pass % 300, 0u);
  std::vector<std::uint8_t> three;
  stream.Packets(0, 3 * n, three);

  const double seconds_per_packet = 188.0 * 8 / stream.BitRate();
  EXPECT_NEAR(static_cast<double>(n) * seconds_per_packet, static_cast<double>(pass) / 27e6, 1e-6)
      << "a pass lasts as long as its stamps move on";
  std::map<std::uint16_t, int> last_counter;
  std::map<std::uint16_t, std::pair<std::uint64_t, double>> first_pcr;  // PCR, and the time its packet comes
  std::map<std::uint16_t, std::uint64_t> last_pcr;
  // How far each PCR of the first pass lies from the time its packet comes (the capture's
  // packets come at one rate, its PCRs as its pictures do): the same in every pass, so the
  // PCRs never run away from the time they come in.
  std::map<std::uint64_t, double> first_pass_apart;
  for (std::size_t i = 0; i < 3 * n; ++i) {
    const auto view = TsPacketView::Parse({three.data() + i * 188, 188});
    ASSERT_TRUE(view) << i;
    EXPECT_FALSE(view->discontinuity) << "packet " << i << " pid " << view->pid;
    if (view->pid == 0x1FFF) continue;
    if (view->pcr_base) {
      const std::uint64_t pcr = PcrOf(*view);
      const double at = static_cast<double>(i) * seconds_per_packet;
      if (last_pcr.count(view->pid) != 0) {
        EXPECT_GT(pcr, last_pcr[view->pid]) << "packet " << i;
        const auto [first, first_at] = first_pcr[view->pid];
        const double apart = static_cast<double>(pcr - first) / 27e6 - (at - first_at);
        if (i < n) first_pass_apart[i] = apart;
        if (i >= n && first_pass_apart.count(i % n) != 0) {
          EXPECT_NEAR(apart, first_pass_apart[i % n], 1e-6)
              << "packet " << i << ": the PCR runs apart from the time its packet comes";
        }
      } else {
        first_pcr[view->pid] = {pcr, at};
      }
      last_pcr[view->pid] = pcr;
    }
    if (view->payload.empty()) continue;
    if (last_counter.count(view->pid) != 0) {
      EXPECT_EQ(view->continuity_counter, (last_counter[view->pid] + 1) & 15) << "packet " << i << " pid " << view->pid;
    }
    last_counter[view->pid] = view->continuity_counter;
  }

  for (const auto& program : TwoProgramsShortOfSound::kPrograms) {
    for (const std::uint16_t pid : {program.video, program.audio}) {
      SCOPED_TRACE("pid " + std::to_string(pid));
      std::vector<std::vector<UnitSeen>> passes;
      for (std::uint64_t k = 0; k < 3; ++k) {
        const std::vector<std::uint8_t> one(three.begin() + static_cast<std::ptrdiff_t>(k * n * 188),
                                            three.begin() + static_cast<std::ptrdiff_t>((k + 1) * n * 188));
        passes.push_back(UnitsOf(one, k * n, pid));
      }
      ASSERT_FALSE(passes[0].empty());
      for (std::size_t k = 1; k < 3; ++k) {
        ASSERT_EQ(passes[k].size(), passes[0].size()) << "pass " << k;
        std::uint64_t latest_pts = 0, latest_dts = 0;
        for (const UnitSeen& unit : passes[k - 1]) {
          latest_pts = std::max(latest_pts, unit.pts);
          latest_dts = std::max(latest_dts, unit.dts.value_or(0));
        }
        for (std::size_t u = 0; u < passes[0].size(); ++u) {
          const UnitSeen& unit = passes[k][u];
          EXPECT_EQ(unit.pts, passes[0][u].pts + k * pass / 300) << "pass " << k << " unit " << u;
          EXPECT_GT(unit.pts, latest_pts) << "pass " << k << " unit " << u << " shown before the pass before ends";
          if (unit.dts) {
            EXPECT_EQ(*unit.dts, *passes[0][u].dts + k * pass / 300) << "pass " << k << " unit " << u;
            EXPECT_GT(*unit.dts, latest_dts) << "pass " << k << " unit " << u << " decoded before the pass before";
          }
        }
      }
    }
  }
}

// A pass of that capture (pictures 2 to 24 of program two, 2 to 25 of program one) lasts as
// long as program two's pictures span: shown from picture 2 to 27, 26 pictures. Each stream
// covers of it what its units cover and lacks the rest: program one's pictures (shown 3 to
// 26) a picture's time and another; program two's the pictures shown at 3, 25 and 26, whose
// I or P pictures lie outside the part; each program's sound all but its units' 120 ms.
TEST(LoopedStream, ACaptureSaysWhatEachStreamLacksOfAPass) {
  const TwoProgramsShortOfSound capture;
  const LoopedStream stream(capture.stream);
  ASSERT_TRUE(stream.valid());
  constexpr std::uint64_t k = TwoProgramsShortOfSound::kPicture * 300;
  EXPECT_EQ(stream.LoopDuration27Mhz(), 26 * k);
  struct Case {
    std::uint16_t pid;
    std::uint64_t step;
    std::vector<std::uint64_t> gaps;
  };
  const Case cases[] = {
      {0x101, k, {2 * k}},
      {0x201, k, {k, 2 * k}},
      {0x102, 3 * k, {26 * k - 12 * k}},  // units at pictures 6, 9, 12, 15
      {0x202, 3 * k, {26 * k - 18 * k}},  // 3, 6, ... 18
      {0x301, 0, {26 * k}},               // nothing of it
  };
  for (const Case& c : cases) {
    const LoopedStream::Coverage coverage = stream.CoverageOf(c.pid);
    EXPECT_EQ(coverage.step_27mhz, c.step) << "pid " << c.pid;
    EXPECT_EQ(coverage.gaps_27mhz, c.gaps) << "pid " << c.pid;
  }
}

TEST(LoopedStream, ACaptureWithoutPcrIsNotAStream) {
  zun::testing::TsWriter writer;
  for (int i = 0; i < 4; ++i) writer.WriteNullPacket();
  EXPECT_FALSE(LoopedStream(writer.Take()).valid());
  EXPECT_FALSE(LoopedStream({}).valid());
}

}  // namespace
