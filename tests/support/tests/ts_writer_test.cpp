/*
 * Writes transport streams with the tests' own writer and checks them from the reading side: by
 * recomputing checksums, by parsing the packets back and by asking ffprobe. TsWriter gathers the
 * packets of a case until Take or bytes hands them out, so a case writes first and inspects
 * afterwards. The first three cases stay in memory; the last puts its stream into the scratch
 * folder and is skipped where ffprobe is absent.
 */
#include "zun/testing/ts_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace zun::testing {
namespace {

TEST(TsWriterTest, CrcIsMpeg2AndEverySectionChecksToZero) {
  const std::string check = "123456789";
  // The published check value of CRC-32/MPEG-2 for the nine digits. It ties the function to an
  // outside reference before the sections are judged by it.
  EXPECT_EQ(Crc32Mpeg2({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0x0376E6E7u);
  Sdt sdt{.transport_stream_id = 7, .original_network_id = 0x233A, .services = {}};
  sdt.services.push_back({.service_id = 4, .descriptors = {ServiceDescriptor(1, "P", "Four")}});
  for (const Bytes& section : {PatSection(7, {{4, 0x100}}), PmtSection({.program_number = 4, .pcr_pid = 0x101}),
                               SdtSection(sdt), EitSection({.service_id = 4})}) {
    // This CRC has no final inversion, so running it over a section together with its own trailing
    // CRC leaves zero.
    EXPECT_EQ(Crc32Mpeg2(section), 0u);
    // The section length is the low four bits of byte 1 and all of byte 2. It counts only what
    // follows it, hence the 3 for the table id and the length bytes: a PAT with one program has 16
    // bytes and says 13.
    EXPECT_EQ(((section[1] & 0x0F) << 8 | section[2]) + 3u, section.size());
  }
}

TEST(TsWriterTest, PacketsCarryCountersAdaptationAndPayloadBack) {
  TsWriter writer;
  // With its PES header this is too much for two packets of at most 184 payload bytes and fits in
  // three. The adaptation-only packet makes four, counted 0, 1, 2, 2.
  Bytes payload(500);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i);
  const Bytes pes = PesPacket(kStreamIdVideo, payload, {.pts = 0x1'2345'6789ull, .dts = 0x1'2345'0000ull});
  // Both parts of the clock are at their largest: the base fills its 33 bits and the extension
  // ends at 299. A field written too narrow would show in the first packet.
  writer.WritePes(0x100, pes,
                  AdaptationField{.random_access = true, .pcr_base = 0x1'FFFF'FFFFull, .pcr_extension = 299});
  writer.WritePacket(0x100, {}, {.adaptation = AdaptationField{.discontinuity = true}});
  const Bytes stream = writer.Take();
  ASSERT_EQ(stream.size() % kTsPacketSize, 0u);
  for (std::size_t i = 0; i * kTsPacketSize < stream.size(); ++i) {
    const auto view = TsPacketView::Parse(std::span(stream).subspan(i * kTsPacketSize));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->pid, 0x100);
    if (i == 0) {
      EXPECT_TRUE(view->payload_unit_start);
      EXPECT_EQ(view->pcr_base, 0x1'FFFF'FFFFull);
      EXPECT_EQ(view->pcr_extension, 299);
    }
    // The adaptation-only packet repeats the counter of the last payload packet.
    EXPECT_EQ(view->continuity_counter, std::min<std::size_t>(i, 2));
  }
  // Stuffing and the packet without payload must add nothing here; the next check takes the PES
  // header off as well.
  EXPECT_EQ(PayloadOfPid(stream, 0x100), pes);
  EXPECT_EQ(ElementaryStreamOfPid(stream, 0x100), payload);
}

TEST(TsWriterTest, DamageIsRepeatableAndKeepsWholePackets) {
  TsWriter writer;
  for (int i = 0; i < 200; ++i) writer.WriteNullPacket();
  const Bytes clean = writer.Take();
  const Bytes a = RandomDamage(clean, 5, 0.1, 0.1, 0.1);
  EXPECT_EQ(a, RandomDamage(clean, 5, 0.1, 0.1, 0.1));
  EXPECT_NE(a, clean);
  EXPECT_EQ(a.size() % kTsPacketSize, 0u);
  Bytes edited = clean;
  // One packet more, then one fewer: 200, 201 and 200 again, so the size ends where it began.
  DuplicatePacket(edited, 3);
  DropPacket(edited, 0);
  EXPECT_EQ(edited.size(), clean.size());
}

// ffprobe reads back the programs, their PMT PIDs, service names and ids.
TEST(TsWriterTest, FfprobeSeesTheWrittenPrograms) {
  if (!HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  MultiplexTables multiplex{.transport_stream_id = 0x1234, .original_network_id = 0x233A, .programs = {}};
  for (std::uint16_t n : {10, 20}) {
    ProgramTables program;
    program.pmt = {
        .program_number = n,
        .pcr_pid = static_cast<std::uint16_t>(n * 16),
        .program_descriptors = {},
        .streams = {{kStreamTypeMpeg2Audio, static_cast<std::uint16_t>(n * 16), {LanguageDescriptor("eng")}}}};
    // 0x1000 is 4096, which gives the PIDs 4106 and 4116 looked for in ffprobe's decimal output.
    // The audio PIDs are 160 and 320.
    program.pmt_pid = static_cast<std::uint16_t>(0x1000 + n);
    program.name = "Service " + std::to_string(n);
    program.provider = "Net";
    multiplex.programs.push_back(program);
  }
  TsWriter writer;
  // A valid MPEG-1 layer II frame of silence per program so ffprobe finds the streams.
  Bytes frame(384, 0);
  frame[0] = 0xFF;
  frame[1] = 0xFD;
  frame[2] = 0x44;  // 64 kbit/s, 48 kHz
  frame[3] = 0xC4;
  for (int round = 0; round < 20; ++round) {
    WritePsi(writer, multiplex);
    for (const auto& program : multiplex.programs) {
      // A layer II frame is 1152 samples, 24 ms at 48 kHz or 2160 ticks of the 90 kHz clock. The
      // time stamp and the PCR move on together by that much, from 90000 in round 0 to 131040 in
      // round 19.
      writer.WritePes(program.pmt.streams[0].pid,
                      PesPacket(kStreamIdAudio, frame, {.pts = 90000u + static_cast<unsigned>(round) * 2160u}),
                      AdaptationField{.pcr_base = 90000u + static_cast<unsigned>(round) * 2160u});
    }
  }
  const auto path = ScratchDir() / "two_programs.ts";
  // The unnamed stream is closed at the end of this statement, so the file is complete before
  // ffprobe opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(writer.bytes().data()), static_cast<std::streamsize>(writer.bytes().size()));
  const std::string out = RunCommand("ffprobe -v error -show_programs -of compact '" + path.string() + "'");
  for (const char* expected : {"program_id=10", "program_num=10", "pmt_pid=4106", "service_name=Service 10",
                               "program_id=20", "pmt_pid=4116", "service_name=Service 20", "service_provider=Net"}) {
    EXPECT_NE(out.find(expected), std::string::npos) << expected << " missing from\n" << out;
  }
}

}  // namespace
}  // namespace zun::testing
