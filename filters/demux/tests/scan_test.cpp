// The PSI/SI scan on streams from the transport-stream writer: one table of the cases the
// program list must get right.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "recording_sink.h"

namespace zun::demux {
namespace {

using namespace zun::testing;
using testing::Feed;
using testing::RecordingSink;

// One row of the scan table. Both lambdas work on arguments alone and share no state between rows:
// `write_round` appends to a writer that lives for the whole case, and `check` sees the finished
// list only after ScanAndCheck has found it non-null.
struct ScanCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold letters,
  // digits or underscores alone, as GoogleTest demands of parameter names.
  const char* name;
  // Writes one repetition of the stream (tables and some packets).
  std::function<void(TsWriter&)> write_round;
  // An ASSERT_ in here returns from the lambda, not from the test. That is enough, because
  // ScanAndCheck does nothing after calling it.
  std::function<void(const DemuxProgramList&)> check;
};

// A PID of 0 leaves that stream out: SimplePmt(1, 0x310, 0) describes a program with video and no
// audio. The video PID also serves as the PCR PID, so it is 0 as well when there is no video.
Pmt SimplePmt(std::uint16_t number, std::uint16_t video, std::uint16_t audio) {
  Pmt pmt{.program_number = number, .pcr_pid = video};
  if (video != 0) pmt.streams.push_back({kStreamTypeMpeg2Video, video, {}});
  if (audio != 0) pmt.streams.push_back({kStreamTypeMpeg1Audio, audio, {}});
  return pmt;
}

// 184 bytes fill a packet exactly after its 4-byte header (188 - 4). The repeated 0x11 holds no 00
// 00 01 start code, so these packets show that a PID is alive without carrying a readable PES
// header.
void WritePayload(TsWriter& writer, std::uint16_t pid, std::uint8_t scrambling = 0) {
  const Bytes payload(184, 0x11);
  writer.WritePacket(pid, payload, {.scrambling = scrambling});
}

// The name field has no terminator when the name fills its 100 bytes, so the length is bounded
// here; building the string from the bare pointer would read on into the next member.
std::string Name(const DemuxProgram& program) {
  return std::string(program.name, strnlen(program.name, 100));
}

// Follows the `next` links from the head, counting from 0, and does not test for the end of the
// list. Check `count` with ASSERT_EQ before calling it, since a short list would lead to a null
// dereference. Positions are one less than the `index` the scan assigns: At(list, 0).index is 1.
const DemuxProgram& At(const DemuxProgramList& list, int position) {
  const DemuxProgram* record = list.head;
  for (int i = 0; i < position; ++i) record = record->next;
  return *record;
}

// The table is a local static, built on the first call, so it does not depend on the order in
// which the file's globals are initialised, and the reference stays valid while tests run.
const std::vector<ScanCase>& Cases() {
  static const std::vector<ScanCase> cases = {
      {"PatWithoutProgramsGivesCompleteEmptyList", [](TsWriter& w) { w.WriteSection(kPidPat, PatSection(1, {})); },
       [](const DemuxProgramList& list) { EXPECT_EQ(list.count, 0); }},
      {"UnnamedProgramsAreNumberedInListOrder",
       [](TsWriter& w) {
         // 300 stands before 100 on purpose: a list sorted by program number would put 100 first
         // and fail. The default names count positions, so program 300 is "DTV Program1" and
         // program 100 "DTV Program2".
         w.WriteSection(kPidPat, PatSection(1, {{300, 0x30}, {100, 0x31}}));
         w.WriteSection(0x30, PmtSection(SimplePmt(300, 0x100, 0x101)));
         w.WriteSection(0x31, PmtSection(SimplePmt(100, 0x200, 0x201)));
         // The `hasVideo` and `seen` checks below depend on these packets; with the tables alone
         // both fields stay 0, as ProgramWithoutPacketsCompletesUnseen shows.
         for (std::uint16_t pid : {0x100, 0x101, 0x200, 0x201}) WritePayload(w, pid);
       },
       [](const DemuxProgramList& list) {
         ASSERT_EQ(list.count, 2);
         EXPECT_EQ(Name(At(list, 0)), "DTV Program1");
         EXPECT_EQ(At(list, 0).mpegProgramNumber, 300);
         EXPECT_EQ(At(list, 0).index, 1);
         EXPECT_EQ(Name(At(list, 1)), "DTV Program2");
         EXPECT_EQ(At(list, 1).videoPid, 0x200);
         EXPECT_EQ(At(list, 1).audioPid, 0x201);
         EXPECT_EQ(At(list, 1).hasVideo, 1);
         EXPECT_EQ(At(list, 1).seen, 1);
       }},
      {"SdtNamesAndIdsTheServices",
       [](TsWriter& w) {
         MultiplexTables mux{.transport_stream_id = 0x4321, .original_network_id = 0x233A, .programs = {}};
         ProgramTables a{.pmt = SimplePmt(10, 0x100, 0x101),
                         .pmt_pid = 0x40,
                         .name = "First",
                         .provider = "Net",
                         .eit_schedule = true,
                         .eit_present_following = true};
         ProgramTables b{.pmt = SimplePmt(20, 0x200, 0x201), .pmt_pid = 0x41, .name = std::string(120, 'N')};
         mux.programs = {a, b};
         WritePsi(w, mux);
         for (std::uint16_t pid : {0x100, 0x101, 0x200, 0x201}) WritePayload(w, pid);
       },
       [](const DemuxProgramList& list) {
         ASSERT_EQ(list.count, 2);
         const DemuxProgram& first = At(list, 0);
         EXPECT_EQ(Name(first), "First");
         EXPECT_EQ(first.transportStreamId, 0x4321);
         EXPECT_EQ(first.originalNetworkId, 0x233A);
         EXPECT_EQ(first.serviceId, 10);
         EXPECT_EQ(first.eitSchedule, 1);
         EXPECT_EQ(first.eitPresentFollowing, 1);
         // A name longer than 100 bytes is cut to 100 bytes without a terminator.
         EXPECT_EQ(std::string(At(list, 1).name, 100), std::string(100, 'N'));
       }},
      {"SdtNamesAreReadByTheirCharacterTables",
       [](TsWriter& w) {
         MultiplexTables mux{.transport_stream_id = 1, .original_network_id = 1, .programs = {}};
         // The default table with a non-spacing accent, ISO/IEC 8859-9 with a line break,
         // UTF-8, and a name of 99 letters and a two-byte one that does not fit whole.
         const std::pair<std::uint16_t, std::string> names[] = {
             {10,
              "Rai Pi\xC2"
              "u"},
             {20, "\x05T\xDDV\x8A\xFE"},
             {30, "\x15perch\xC3\xA9"},
             {40, "\x15" + std::string(99, 'x') + "\xC3\xA9"},
         };
         for (const auto& [number, name] : names) {
           // Spreads the PIDs so that none collide: program 10 gets video 0x128 and audio 0x129,
           // program 40 gets 0x1A0 and 0x1A1, while the PMT PIDs run from 0x4A to 0x68. The
           // payload loop below must use the same formula, or the packets would belong to no
           // program.
           const auto pid = static_cast<std::uint16_t>(0x100 + number * 4);
           mux.programs.push_back({.pmt = SimplePmt(number, pid, static_cast<std::uint16_t>(pid + 1)),
                                   .pmt_pid = static_cast<std::uint16_t>(0x40 + number),
                                   .name = name});
         }
         WritePsi(w, mux);
         for (const auto& [number, name] : names) {
           const auto pid = static_cast<std::uint16_t>(0x100 + number * 4);
           WritePayload(w, pid);
           WritePayload(w, static_cast<std::uint16_t>(pid + 1));
         }
       },
       [](const DemuxProgramList& list) {
         ASSERT_EQ(list.count, 4);
         // In the default table the accent comes before its letter: C2 (acute) and 'u' combine
         // into one character, U+00FA, which is C3 BA in UTF-8.
         EXPECT_EQ(Name(At(list, 0)), "Rai Pi\xC3\xBA");
         // The leading 05 selects the table and is not part of the name. DD becomes U+0130 (C4
         // B0), the line break 8A becomes a space, and FE becomes U+015F (C5 9F).
         EXPECT_EQ(Name(At(list, 1)), "T\xC4\xB0V \xC5\x9F");
         EXPECT_EQ(Name(At(list, 2)), "perch\xC3\xA9");
         // 99 letters and the two bytes of the last character make 101, one more than the field
         // holds. The character is dropped whole, since keeping its first byte would leave broken
         // UTF-8.
         EXPECT_EQ(Name(At(list, 3)), std::string(99, 'x'));
         EXPECT_EQ(At(list, 3).serviceId, 40);
       }},
      {"TeletextFirstThenVideoAndAudio",
       [](TsWriter& w) {
         Pmt pmt{.program_number = 5, .pcr_pid = 0x100};
         pmt.streams.push_back(
             {kStreamTypePrivatePes, 0x103, {TeletextDescriptor({{"ita", 1, 1, 0}, {"deu", 2, 8, 0x88}})}});
         pmt.streams.push_back({kStreamTypePrivatePes, 0x104, {}});  // teletext again, without descriptor
         pmt.streams.push_back({kStreamTypeMpeg2Video, 0x100, {}});
         pmt.streams.push_back({kStreamTypeMpeg2Audio, 0x101, {}});
         w.WriteSection(kPidPat, PatSection(1, {{5, 0x50}}));
         w.WriteSection(0x50, PmtSection(pmt));
         WritePayload(w, 0x100);
         WritePayload(w, 0x101);
       },
       [](const DemuxProgramList& list) {
         ASSERT_EQ(list.count, 1);
         const DemuxProgram& p = At(list, 0);
         // The first teletext stream is kept; the second one, on 0x104, must not replace it.
         EXPECT_EQ(p.teletextPid, 0x103);
         // The descriptor lists "ita" first and "deu" second, and the second is the one expected.
         // The three letters are packed into the low 24 bits, first letter highest: 0x646575.
         EXPECT_EQ(p.teletextLanguage, ('d' << 16) | ('e' << 8) | 'u');
         EXPECT_EQ(p.videoPid, 0x100);
         EXPECT_EQ(p.audioPid, 0x101);
       }},
      {"ProgramWithoutPacketsCompletesUnseen",
       [](TsWriter& w) {
         w.WriteSection(kPidPat, PatSection(1, {{7, 0x70}}));
         w.WriteSection(0x70, PmtSection(SimplePmt(7, 0x700, 0x701)));
       },
       [](const DemuxProgramList& list) {
         ASSERT_EQ(list.count, 1);
         EXPECT_EQ(At(list, 0).seen, 0);
         // The PMT does name a video stream, on 0x700, so `hasVideo` reports packets that arrived
         // and not what the table promises.
         EXPECT_EQ(At(list, 0).hasVideo, 0);
       }},
      {"ScrambledProgramIsMarked",
       [](TsWriter& w) {
         w.WriteSection(kPidPat, PatSection(1, {{8, 0x80}}));
         w.WriteSection(0x80, PmtSection(SimplePmt(8, 0x800, 0x801)));
         // Only the video PID sends anything, with 2 in the scrambling control bits, so a single
         // scrambled stream has to be enough to mark the program.
         WritePayload(w, 0x800, 2);
       },
       [](const DemuxProgramList& list) {
         ASSERT_EQ(list.count, 1);
         EXPECT_EQ(At(list, 0).scrambled, 1);
       }},
      {"PmtLongerThanOnePacket",
       [](TsWriter& w) {
         Pmt pmt = SimplePmt(9, 0x900, 0x901);
         // Each descriptor takes 62 bytes with its tag and length, six take 372, which is more
         // than two packets can carry (2 x 184). The stream entries come after them in the
         // section, so the PIDs checked below can be read only once the third packet has been
         // joined on.
         for (int i = 0; i < 6; ++i) pmt.program_descriptors.push_back({0x80, Bytes(60, 0x20)});
         w.WriteSection(kPidPat, PatSection(1, {{9, 0x90}}));
         w.WriteSection(0x90, PmtSection(pmt));
         WritePayload(w, 0x900);
         WritePayload(w, 0x901);
       },
       [](const DemuxProgramList& list) {
         ASSERT_EQ(list.count, 1);
         EXPECT_EQ(At(list, 0).videoPid, 0x900);
         EXPECT_EQ(At(list, 0).audioPid, 0x901);
       }},
      {"EveryPatSectionIsParsed",
       [](TsWriter& w) {
         // The trailing arguments make these two sections, 0 and 1, of one PAT whose last section
         // is 1. A scan content with the first section would list program 1 alone.
         w.WriteSection(kPidPat, PatSection(1, {{1, 0x31}}, 0, 0, 1));
         w.WriteSection(kPidPat, PatSection(1, {{2, 0x32}}, 0, 1, 1));
         w.WriteSection(0x31, PmtSection(SimplePmt(1, 0x310, 0)));
         w.WriteSection(0x32, PmtSection(SimplePmt(2, 0x320, 0)));
         WritePayload(w, 0x310);
         WritePayload(w, 0x320);
       },
       [](const DemuxProgramList& list) {
         ASSERT_EQ(list.count, 2);
         EXPECT_EQ(At(list, 0).mpegProgramNumber, 1);
         EXPECT_EQ(At(list, 1).mpegProgramNumber, 2);
       }},
      {"APmtThatDoesNotReadWholeNamesNoStreams",
       [](TsWriter& w) {
         // Program 12's second stream claims 16 bytes of descriptors its section does not
         // hold; the CRC is right, so only the table's own lengths give it away.
         const Bytes damaged_body = {0xE1, 0x00, 0xF0, 0x00, kStreamTypeMpeg2Video,
                                     0xE1, 0x00, 0xF0, 0x00, kStreamTypeMpeg1Audio,
                                     0xE1, 0x01, 0xF0, 0x10};
         w.WriteSection(kPidPat, PatSection(1, {{12, 0x40}, {13, 0x41}}));
         w.WriteSection(0x40, LongSection({kTablePmt, 12, 0, true, 0, 0}, damaged_body));
         w.WriteSection(0x41, PmtSection(SimplePmt(13, 0x200, 0x201)));
         // The damaged program's PIDs carry packets too, and its first stream entry reads
         // correctly, yet the program must be left out as a whole rather than listed with the one
         // good stream.
         for (std::uint16_t pid : {0x100, 0x101, 0x200, 0x201}) WritePayload(w, pid);
       },
       [](const DemuxProgramList& list) {
         ASSERT_EQ(list.count, 1);
         EXPECT_EQ(At(list, 0).mpegProgramNumber, 13);
       }},
      {"SdtOfOtherStreamsBeforeOwnIsIgnored",
       [](TsWriter& w) {
         // This SDT describes another transport stream (`actual` is false) but uses service id 11,
         // the number of our own program. Matching by id alone would name it "Other"; as no SDT of
         // its own follows, the default name is expected.
         Sdt other{.transport_stream_id = 9, .original_network_id = 9, .services = {}, .actual = false};
         other.services.push_back({.service_id = 11, .descriptors = {ServiceDescriptor(1, "", "Other")}});
         w.WriteSection(kPidSdt, SdtSection(other));
         w.WriteSection(kPidPat, PatSection(1, {{11, 0x40}}));
         w.WriteSection(0x40, PmtSection(SimplePmt(11, 0x100, 0x101)));
         WritePayload(w, 0x100);
       },
       [](const DemuxProgramList& list) {
         ASSERT_EQ(list.count, 1);
         EXPECT_EQ(Name(At(list, 0)), "DTV Program1");
       }},
  };
  return cases;
}

// Scans `stream` in samples of four packets and checks the list the scan completed.
void ScanAndCheck(const Bytes& stream, const std::function<void(const DemuxProgramList&)>& check) {
  // Declared before the core, which is built on it, so that it is destroyed after the core.
  RecordingSink sink;
  DemuxCore core(sink);
  core.SetAutoSelect(0);
  // The clock advances a second per sample, so the SDT phase ends in time.
  Feed(core, stream, 4 * kTsPacketSize, &sink, 10'000'000);
  const DemuxProgramList* list = core.GetProgramList();
  ASSERT_NE(list, nullptr) << "the scan did not complete";
  check(*list);
}

class ScanTable : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTable, ListMatches) {
  const ScanCase& c = GetParam();
  TsWriter writer;
  // One writer takes the 100 rounds, so they form a single continuous stream. Even a case with one
  // packet a round gives 100 packets, or 25 samples and 25 seconds on the clock.
  for (int round = 0; round < 100; ++round) c.write_round(writer);
  ScanAndCheck(writer.bytes(), c.check);
}

INSTANTIATE_TEST_SUITE_P(Scan, ScanTable, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScanTest, ResetEmptiesTheListUntilANewScanCompletes) {
  TsWriter writer;
  // 40 rounds of three packets make 120 packets, fed two at a time: 60 samples of half a second,
  // or 30 seconds of stream time.
  for (int round = 0; round < 40; ++round) {
    writer.WriteSection(kPidPat, PatSection(1, {{1, 0x31}}));
    writer.WriteSection(0x31, PmtSection(SimplePmt(1, 0x310, 0x311)));
    WritePayload(writer, 0x310);
  }
  RecordingSink sink;
  DemuxCore core(sink);
  Feed(core, writer.bytes(), 2 * kTsPacketSize, &sink, 5'000'000);
  ASSERT_NE(core.GetProgramList(), nullptr);
  core.Reset();
  EXPECT_EQ(core.GetProgramList(), nullptr);
  // Program 1 was in the list a moment ago; after the reset it can no longer be selected.
  EXPECT_EQ(core.SelectProgram(1), 0);
  // The same stream comes again, but the sink keeps its time, so the clock runs on from 30 seconds
  // instead of starting over.
  Feed(core, writer.bytes(), 2 * kTsPacketSize, &sink, 5'000'000);
  ASSERT_NE(core.GetProgramList(), nullptr);
  EXPECT_EQ(core.GetProgramList()->count, 1);
}

// A stream shorter than the scan's bounds: the end of the stream completes the list with
// what arrived, named from the SDT when one was seen.
TEST(ScanTest, AShortInputCompletesAtTheEndOfTheStream) {
  for (const bool with_sdt : {false, true}) {
    SCOPED_TRACE(with_sdt ? "with an SDT" : "without an SDT");
    MultiplexTables mux{.transport_stream_id = 7, .original_network_id = 8, .programs = {}};
    mux.programs.push_back({.pmt = SimplePmt(30, 0x300, 0x301), .pmt_pid = 0x40, .name = with_sdt ? "Three" : ""});
    mux.programs.push_back({.pmt = SimplePmt(10, 0x100, 0x101), .pmt_pid = 0x41, .name = with_sdt ? "One" : ""});
    TsWriter writer;
    WritePsi(writer, mux);
    for (std::uint16_t pid : {0x300, 0x301, 0x100, 0x101}) WritePayload(writer, pid);
    RecordingSink sink;  // no clock runs, as when a file is read
    DemuxCore core(sink);
    core.SetAutoSelect(0);
    // No sink is passed, so Feed leaves the clock unset and StreamTime returns nothing: the scan
    // cannot end by time here.
    Feed(core, writer.bytes(), kTsPacketSize);
    // Without an SDT the scan would wait for one for a hundred samples more.
    if (!with_sdt) {
      // Checked only without an SDT. With one, the list may already be complete before the stream
      // ends, and this test leaves that open.
      EXPECT_EQ(core.GetProgramList(), nullptr);
    }
    core.EndOfStream();
    const DemuxProgramList* list = core.GetProgramList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(At(*list, 0).mpegProgramNumber, 30);
    EXPECT_EQ(At(*list, 1).mpegProgramNumber, 10);
    EXPECT_EQ(Name(At(*list, 0)), with_sdt ? "Three" : "DTV Program1");
    EXPECT_EQ(Name(At(*list, 1)), with_sdt ? "One" : "DTV Program2");
    EXPECT_EQ(At(*list, 1).hasVideo, 1);
  }
  // Without a PAT there is nothing to list.
  RecordingSink sink;
  DemuxCore core(sink);
  TsWriter writer;
  WritePayload(writer, 0x100);
  Feed(core, writer.bytes(), kTsPacketSize);
  core.EndOfStream();
  // No list at all is not the same as an empty one: a PAT that names no programs gives a list with
  // a count of 0, while a stream without a PAT leaves the pointer null.
  EXPECT_EQ(core.GetProgramList(), nullptr);
}

// A multiplex whose PMTs come far apart, played without end: wherever the scan joins it,
// the list holds every program of the PAT in the PAT's order.
TEST(ScanTest, TheListIsThePatsWhereverTheScanJoinsALoopedStream) {
  constexpr int kPrograms = 7;
  constexpr int kPacketsBetweenTables = 60;
  MultiplexTables mux{.transport_stream_id = 3, .original_network_id = 4, .programs = {}};
  std::vector<PatProgram> pat;
  for (int i = 0; i < kPrograms; ++i) {
    const auto number = static_cast<std::uint16_t>(700 - 10 * i);  // PAT order is not number order
    // Program i has its PMT on 0x200, 0x300 and so on up to 0x800, with video and audio on the
    // next two PIDs; the payload loop below relies on that spacing.
    const auto base = static_cast<std::uint16_t>(0x100 * (i + 2));
    mux.programs.push_back(
        {.pmt = SimplePmt(number, base + 1, base + 2), .pmt_pid = base, .name = "Service " + std::to_string(i + 1)});
    pat.push_back({number, base});
  }
  Sdt sdt{.transport_stream_id = 3, .original_network_id = 4, .services = {}};
  for (const ProgramTables& program : mux.programs) {
    sdt.services.push_back(
        {.service_id = program.pmt.program_number, .descriptors = {ServiceDescriptor(1, "", program.name)}});
  }
  TsWriter writer;
  // The scan joins somewhere in the first of these four loops, so at least three whole loops
  // follow and each table comes round again after any start.
  for (int loop = 0; loop < 4; ++loop) {
    writer.WriteSection(kPidPat, PatSection(3, pat));
    writer.WriteSection(kPidSdt, SdtSection(sdt));
    for (const ProgramTables& program : mux.programs) {
      writer.WriteSection(program.pmt_pid, PmtSection(program.pmt));
      for (int i = 0; i < kPacketsBetweenTables; ++i) {
        WritePayload(writer, static_cast<std::uint16_t>(program.pmt_pid + 1 + i % 2));
      }
    }
  }
  const Bytes stream = writer.Take();
  const std::size_t loop_packets = stream.size() / kTsPacketSize / 4;
  // A loop is 429 packets: one each for the PAT and SDT, then seven times a PMT and 60 payloads.
  // The step is 33, which gives 13 starts at varying distances from the PMTs. With fewer than 13
  // packets in a loop the step would be 0 and this would never end.
  for (std::size_t start = 0; start < loop_packets; start += loop_packets / 13) {
    SCOPED_TRACE("joined at packet " + std::to_string(start));
    RecordingSink sink;
    DemuxCore core(sink);
    core.SetAutoSelect(0);
    // The clock moves just 1 ms per sample here, so the whole stream lasts under half a second,
    // and the list has to be complete within that time.
    Feed(core, Bytes(stream.begin() + static_cast<std::ptrdiff_t>(start * kTsPacketSize), stream.end()),
         4 * kTsPacketSize, &sink, 10'000);
    const DemuxProgramList* list = core.GetProgramList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, kPrograms);
    for (int i = 0; i < kPrograms; ++i) {
      EXPECT_EQ(At(*list, i).index, i + 1);
      EXPECT_EQ(At(*list, i).mpegProgramNumber, pat[static_cast<std::size_t>(i)].program_number);
      EXPECT_EQ(Name(At(*list, i)), "Service " + std::to_string(i + 1));
    }
  }
}

// A recording may hold a program's only PMT before its first PAT: the program is listed
// all the same, in the PAT's order, while a PMT on a PID the PAT does not name, or of
// another program number, makes none.
TEST(ScanTest, APmtBeforeThePatNamesItsProgram) {
  TsWriter writer;
  // Only the first of these three fits the PAT below: PID 0x42 is not in it, and 0x43 is listed
  // for program 40 while its PMT says 41.
  writer.WriteSection(0x41, PmtSection(SimplePmt(20, 0x200, 0x201)));
  writer.WriteSection(0x42, PmtSection(SimplePmt(30, 0x300, 0x301)));
  writer.WriteSection(0x43, PmtSection(SimplePmt(41, 0x400, 0x401)));
  // The PAT comes in a later sample than those tables.
  for (int i = 0; i < 8; ++i) WritePayload(writer, 0x100);
  // The three PMTs fall in the first sample of four packets. With the eight payloads after them
  // the PAT is the twelfth packet, in the third sample. Program 20's PMT is never repeated, so the
  // program can come only from what was read before the PAT.
  for (int round = 0; round < 100; ++round) {
    writer.WriteSection(kPidPat, PatSection(1, {{10, 0x40}, {20, 0x41}, {40, 0x43}}));
    writer.WriteSection(0x40, PmtSection(SimplePmt(10, 0x100, 0x101)));
    for (std::uint16_t pid : {0x100, 0x101, 0x200, 0x201, 0x300}) WritePayload(writer, pid);
  }
  ScanAndCheck(writer.bytes(), [](const DemuxProgramList& list) {
    // Program 40 never gets a PMT with its own number, and that must neither add an entry nor keep
    // the list from completing.
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(At(list, 0).mpegProgramNumber, 10);
    EXPECT_EQ(At(list, 1).mpegProgramNumber, 20);
    EXPECT_EQ(At(list, 1).videoPid, 0x200);
    EXPECT_EQ(At(list, 1).audioPid, 0x201);
  });
}

TEST(ScanTest, SetProgramListMakesACompleteCopy) {
  RecordingSink sink;
  DemuxCore core(sink);
  // Zeroed, so the second record's `next` is null and ends the list.
  DemuxProgram programs[2] = {};
  programs[0].index = 40;
  programs[0].videoPid = 0x100;
  programs[0].next = &programs[1];
  programs[1].index = 41;
  DemuxProgramList list{2, &programs[0], &programs[1]};
  core.SetProgramList(list);
  const DemuxProgramList* copy = core.GetProgramList();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->count, 2);
  EXPECT_NE(copy->head, &programs[0]);
  // The copy has to set its own tail and links: the tail must be the second record and end the
  // chain.
  EXPECT_EQ(copy->tail->index, 41);
  EXPECT_EQ(copy->tail->next, nullptr);
  // Selection goes by the `index` field, not by position: 0 matches no record, although the first
  // record is at position 0, and 40 finds it.
  EXPECT_EQ(core.SelectProgram(0), 0);
  EXPECT_EQ(core.SelectProgram(40), 1);
  // The starting values differ from the expected ones, so the test fails if GetPids leaves either
  // untouched. The program has no audio PID, which is reported as 0.
  int video = 0, audio = -1;
  core.GetPids(&video, &audio);
  EXPECT_EQ(video, 0x100);
  EXPECT_EQ(audio, 0);
  // Setting an empty list replaces the earlier copy and still leaves a list to read, unlike Reset,
  // after which the pointer is null.
  core.SetProgramList(DemuxProgramList{0, nullptr, nullptr});
  ASSERT_NE(core.GetProgramList(), nullptr);
  EXPECT_EQ(core.GetProgramList()->count, 0);
}

}  // namespace
}  // namespace zun::demux
