/*
 * Supplies test input and reads results back: it splits a transport stream file into timed video
 * and audio samples, and takes a program stream apart into packets, clock values and payload.
 * ReadTransportStream finds the PIDs through the PAT and PMT, gathers PES packets per PID, and
 * then converts their time stamps in a second pass once the earliest is known. ParseProgramStream
 * walks the bytes from start code to start code and stops with an error text at the first
 * inconsistency. The remaining helpers handle files and shell commands.
 */
#include "es_source.h"

#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <utility>

#include "mux/ps_packing.h"
#include "systems/program_stream.h"
#include "systems/tables.h"
#include "systems/time_stamp.h"
#include "systems/ts_packet.h"
#include "zun/testing/run_command.h"

namespace zun::mux::testing {
namespace {

constexpr std::size_t kTsPacket = 188;
constexpr std::uint8_t kTsSync = 0x47;

// Collects one PID's current PES packet. It stays inactive until a packet start is seen, so the
// tail of a PES packet cut off by the start of the file is dropped.
struct PesBuilder {
  std::vector<std::uint8_t> data;
  bool active = false;
};

// A PES packet's payload and PTS (ISO/IEC 13818-1, 2.4.3.6).
bool SplitPes(const std::vector<std::uint8_t>& pes, EsSample& sample, std::int64_t& pts90) {
  if (pes.size() < 9 || pes[0] != 0 || pes[1] != 0 || pes[2] != 1) return false;
  // Nine fixed bytes, the last of which gives the length of the optional fields. With the 5 bytes
  // of a lone PTS the payload begins at 14.
  const std::size_t header_end = 9 + std::size_t{pes[8]};
  if (header_end > pes.size()) return false;
  // Without the PTS flag pts90 and has_time are left as the caller set them.
  if ((pes[7] & 0x80) != 0 && pes.size() >= 14) {
    pts90 = static_cast<std::int64_t>(systems::ReadTimeStamp(&pes[9]));
    sample.has_time = true;
  }
  sample.bytes.assign(pes.begin() + static_cast<std::ptrdiff_t>(header_end), pes.end());
  return !sample.bytes.empty();
}

}  // namespace

// A file that cannot be opened yields an empty vector.
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> Concatenate(const std::vector<EsSample>& samples) {
  std::vector<std::uint8_t> all;
  for (const EsSample& sample : samples) all.insert(all.end(), sample.bytes.begin(), sample.bytes.end());
  return all;
}

EsStreams ReadTransportStream(const std::filesystem::path& file, std::int64_t lead) {
  const std::vector<std::uint8_t> ts = ReadFile(file);
  int pmt_pid = -1;
  int video_pid = -1;
  int audio_pid = -1;
  std::map<int, PesBuilder> builders;
  std::vector<std::pair<bool, std::vector<std::uint8_t>>> pes_list;  // (video?, bytes)
  // Moves a finished PES packet to pes_list and readies the builder for the next. The end of a
  // packet shows when the next one starts on the same PID, so the list is ordered by completion,
  // not by start.
  auto finish = [&](int pid) {
    PesBuilder& builder = builders[pid];
    if (builder.active && !builder.data.empty()) pes_list.emplace_back(pid == video_pid, builder.data);
    builder.data.clear();
    builder.active = false;
  };
  for (std::size_t at = 0; at + kTsPacket <= ts.size(); at += kTsPacket) {
    const std::uint8_t* p = &ts[at];
    if (p[0] != kTsSync) continue;
    const systems::TsHeader header = systems::ParseTsHeader(p);
    const bool start = header.payload_unit_start;
    const int pid = header.pid;
    const std::span<const std::uint8_t> data = systems::TsPayload(p, header);
    if (data.empty()) continue;
    const std::uint8_t* payload = data.data();
    const std::size_t length = data.size();
    // A table section that starts after the pointer field in this packet.
    auto section = [&data] {
      // The first payload byte is the pointer field, which counts the bytes before the section. A
      // pointer beyond the packet gives an empty span.
      const std::size_t from = 1 + std::size_t{data[0]};
      return from < data.size() ? data.subspan(from) : std::span<const std::uint8_t>{};
    };
    if (pid == 0 && start && pmt_pid < 0) {
      // PAT: the first program other than the network information.
      if (const auto pat = systems::Pat::Parse(section())) {
        for (const systems::PatProgram& program : pat->programs) {
          if (program.program_number != 0) {
            pmt_pid = program.pid;
            break;
          }
        }
      }
      continue;
    }
    if (pid == pmt_pid && start && video_pid < 0) {
      if (const auto pmt = systems::Pmt::Parse(section())) {
        for (const systems::PmtStream& stream : pmt->streams) {
          const int type = stream.stream_type;
          // Stream types 1 and 2 are MPEG-1 and MPEG-2 video, 3 and 4 the matching audio. The
          // first stream of each kind is taken.
          if ((type == 0x01 || type == 0x02) && video_pid < 0) video_pid = stream.pid;
          if ((type == 0x03 || type == 0x04) && audio_pid < 0) audio_pid = stream.pid;
        }
      }
      continue;
    }
    // Until the PMT has been read both PIDs are -1, which no packet carries, so earlier payload is
    // skipped.
    if (pid != video_pid && pid != audio_pid) continue;
    if (start) {
      finish(pid);
      builders[pid].active = true;
    }
    if (builders[pid].active) builders[pid].data.insert(builders[pid].data.end(), payload, payload + length);
  }
  // No further start closes the last packet of each stream, so they are closed here.
  if (video_pid >= 0) finish(video_pid);
  if (audio_pid >= 0) finish(audio_pid);

  EsStreams streams;
  std::int64_t first = -1;
  std::vector<std::pair<bool, std::pair<EsSample, std::int64_t>>> samples;
  for (auto& [video, pes] : pes_list) {
    EsSample sample;
    std::int64_t pts = 0;
    if (!SplitPes(pes, sample, pts)) continue;
    // The minimum runs over both streams, which keeps the offset between audio and video. It has
    // to be complete before a start time can be computed, hence the separate loop below.
    if (sample.has_time && (first < 0 || pts < first)) first = pts;
    samples.push_back({video, {std::move(sample), pts}});
  }
  std::size_t order = 0;
  for (auto& [video, entry] : samples) {
    EsSample& sample = entry.first;
    sample.order = order++;
    // Converts 90 kHz ticks to units of 100 ns, with the earliest sample at lead. A PTS 3600 ticks
    // (40 ms) after the first gives 400000 + lead. Multiplying before dividing keeps the
    // precision.
    if (sample.has_time) sample.start = (entry.second - first) * 1000 / 9 + lead;
    (video ? streams.video : streams.audio).push_back(std::move(sample));
  }
  return streams;
}

ProgramStream ParseProgramStream(const std::vector<std::uint8_t>& bytes) {
  ProgramStream ps;
  std::size_t at = 0;
  // Returns what was parsed so far, with the offset of the failing element in the error text.
  auto fail = [&](const std::string& why) {
    ps.error = why + " at " + std::to_string(at);
    return ps;
  };
  while (at + 4 <= bytes.size()) {
    if (bytes[at] != 0 || bytes[at + 1] != 0 || bytes[at + 2] != 1) return fail("no start code");
    const std::uint8_t code = bytes[at + 3];
    if (code == 0xB9) {
      at += 4;
      continue;
    }
    if (code == systems::kPackStartCode) {
      if (at + 12 > bytes.size()) return fail("short pack header");
      const std::uint8_t* p = &bytes[at + 4];
      // The leading bits 01 mark an MPEG-2 pack header; otherwise the MPEG-1 layout of 12 bytes is
      // assumed.
      if ((p[0] & 0xC0) == 0x40) {
        if (at + 14 > bytes.size()) return fail("short pack header");
        ps.mpeg2 = true;
        // The 33-bit base is spread over five bytes with marker bits between its parts, so the
        // masks leave out bit 2 of p[0] and of p[2].
        const std::uint64_t base = (std::uint64_t{p[0] & 0x38u} << 27) | (std::uint64_t{p[0] & 0x03u} << 28) |
                                   (std::uint64_t{p[1]} << 20) | (std::uint64_t{p[2] & 0xF8u} << 12) |
                                   (std::uint64_t{p[2] & 0x03u} << 13) | (std::uint64_t{p[3]} << 5) | (p[4] >> 3);
        const std::uint64_t ext = (std::uint64_t{p[4] & 0x03u} << 7) | (p[5] >> 1);
        // SCR values are stored in 27 MHz units here but in 90 kHz units for MPEG-1, so a
        // comparison must take ps.mpeg2 into account. The mux rate stays in units of 50 bytes per
        // second in both cases.
        ps.scr.push_back(base * 300 + ext);
        ps.mux_rate.push_back((std::uint32_t{p[6]} << 14) | (std::uint32_t{p[7]} << 6) | (p[8] >> 2));
        // The low three bits of the last fixed byte count the stuffing bytes that follow it.
        at += 14 + (p[9] & 0x07);
      } else {
        ps.scr.push_back(systems::ReadTimeStamp(p));
        ps.mux_rate.push_back(((std::uint32_t{p[5]} & 0x7F) << 15) | (std::uint32_t{p[6]} << 7) | (p[7] >> 1));
        at += 12;
      }
      continue;
    }
    if (at + 6 > bytes.size()) return fail("short packet");
    const std::size_t length = (std::size_t{bytes[at + 4]} << 8) | bytes[at + 5];
    const std::size_t end = at + 6 + length;
    if (end > bytes.size()) return fail("packet beyond the end");
    if (code == systems::kSystemHeaderStartCode) {
      ++ps.system_headers;
      at = end;
      continue;
    }
    PesPacket packet;
    packet.stream_id = code;
    // Index into ps.scr and ps.mux_rate of the pack that holds this packet; 0 also stands for a
    // packet ahead of the first pack.
    packet.pack = ps.scr.empty() ? 0 : ps.scr.size() - 1;
    std::size_t data = at + 6;
    if (ps.mpeg2) {
      // After the length come a byte of general flags, the PTS/DTS flags and the header data
      // length. The time stamps start at offset 3, and a DTS follows the 5 bytes of the PTS.
      const std::uint8_t flags = bytes[data + 1];
      const std::size_t header = bytes[data + 2];
      if ((flags & 0x80) != 0) {
        packet.has_pts = true;
        packet.pts = systems::ReadTimeStamp(&bytes[data + 3]);
      }
      if ((flags & 0x40) != 0) {
        packet.has_dts = true;
        packet.dts = systems::ReadTimeStamp(&bytes[data + 8]);
      }
      data += 3 + header;
    } else {
      while (data < end && bytes[data] == 0xFF) ++data;
      // In MPEG-1 an optional two-byte buffer size, marked by 01, comes between the stuffing and
      // the time stamps. The next byte's upper four bits then tell PTS alone (2) from PTS with DTS
      // (3).
      if ((bytes[data] & 0xC0) == 0x40) data += 2;
      if ((bytes[data] & 0xF0) == 0x20) {
        packet.has_pts = true;
        packet.pts = systems::ReadTimeStamp(&bytes[data]);
        data += 5;
      } else if ((bytes[data] & 0xF0) == 0x30) {
        packet.has_pts = packet.has_dts = true;
        packet.pts = systems::ReadTimeStamp(&bytes[data]);
        packet.dts = systems::ReadTimeStamp(&bytes[data + 5]);
        data += 10;
      } else {
        // Without time stamps a single byte still ends the MPEG-1 packet header.
        ++data;
      }
    }
    if (data > end) return fail("header beyond the packet");
    // Payload of every stream id other than kVideoStreamId is added to ps.audio.
    std::vector<std::uint8_t>& out = code == kVideoStreamId ? ps.video : ps.audio;
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(data),
               bytes.begin() + static_cast<std::ptrdiff_t>(end));
    ps.packets.push_back(packet);
    at = end;
  }
  // Fewer than four bytes left over at the end are ignored and do not count as an error.
  ps.ok = true;
  return ps;
}

std::string RunCapture(const std::string& command, int* status) {
  zun::testing::CommandRun run = zun::testing::RunCommandStatus(command + " 2>&1");
  if (status != nullptr) *status = run.status;
  return std::move(run.output);
}

bool HaveFfmpeg() {
  int status = 0;
  // The && makes the status zero only when both tools run successfully.
  RunCapture("ffmpeg -version && ffprobe -version", &status);
  return status == 0;
}

std::string Quote(const std::filesystem::path& path) {
  std::string quoted = "'";
  for (const char c : path.string()) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and the quote reopened: a'b becomes 'a'\''b'.
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace zun::mux::testing
