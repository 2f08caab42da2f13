// What the seed programs of the fuzz targets share: reading a capture, cutting packets and
// sections out of it, and writing one seed file. A seed program is started at build time
// as `program SEED_FOLDER STREAMS_FOLDER` (zun_add_fuzzer's SEEDS) and ends non-zero, naming
// the cause, when a capture is missing or holds less than it expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "systems/section_assembler.h"
#include "zun/testing/ts_writer.h"

namespace zun::testing {

// Ends the seed program with the reason.
[[noreturn]] inline void SeedFailure(const std::string& reason) {
  std::fprintf(stderr, "fuzz seeds: %s\n", reason.c_str());
  std::exit(1);
}

inline Bytes ReadCapture(const std::filesystem::path& streams, const std::string& name) {
  std::ifstream in(streams / name, std::ios::binary);
  if (!in) SeedFailure("cannot read " + (streams / name).string());
  Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.size() < kTsPacketSize) SeedFailure((streams / name).string() + " holds no packet");
  return bytes;
}

inline void WriteSeed(const std::filesystem::path& folder, const std::string& name,
                      std::span<const std::uint8_t> bytes) {
  std::ofstream out(folder / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) SeedFailure("cannot write " + (folder / name).string());
}

// Up to `count` whole packets of `pid`, from its first packet that starts a payload unit
// (a section or a PES packet) on; `from` skips that many such starts first.
inline Bytes PacketsOfPid(std::span<const std::uint8_t> capture, std::uint16_t pid, std::size_t count,
                          std::size_t from = 0) {
  Bytes out;
  bool started = false;
  std::size_t starts = 0;
  for (std::size_t at = 0; at + kTsPacketSize <= capture.size() && out.size() < count * kTsPacketSize;
       at += kTsPacketSize) {
    const auto packet = capture.subspan(at, kTsPacketSize);
    const auto view = TsPacketView::Parse(packet);
    if (!view || view->pid != pid) continue;
    if (!started && view->payload_unit_start && starts++ >= from) started = true;
    if (started) out.insert(out.end(), packet.begin(), packet.end());
  }
  if (out.empty()) SeedFailure("no packet of PID " + std::to_string(pid) + " in the capture");
  return out;
}

// The packets of `pid` from the first one whose payload starts, right after a pointer field
// of 0, a section of `table_id`.
inline Bytes PacketsFromTable(std::span<const std::uint8_t> capture, std::uint16_t pid, std::uint8_t table_id,
                              std::size_t count) {
  std::size_t starts = 0;
  for (std::size_t at = 0; at + kTsPacketSize <= capture.size(); at += kTsPacketSize) {
    const auto view = TsPacketView::Parse(capture.subspan(at, kTsPacketSize));
    if (!view || view->pid != pid || !view->payload_unit_start) continue;
    if (view->payload.size() > 1 && view->payload[0] == 0 && view->payload[1] == table_id)
      return PacketsOfPid(capture, pid, count, starts);
    ++starts;
  }
  SeedFailure("no section of table " + std::to_string(table_id) + " starts a packet");
}

// The first whole section of `table_id` and `extension` (table_id_extension: the service of
// an EIT, the stream of an SDT) on `pid`, as the section assembler gives it.
inline Bytes FirstSection(std::span<const std::uint8_t> capture, std::uint16_t pid, std::uint8_t table_id,
                          std::uint16_t extension) {
  systems::SectionAssembler assembler;
  Bytes found;
  for (std::size_t at = 0; at + kTsPacketSize <= capture.size() && found.empty(); at += kTsPacketSize) {
    const std::uint8_t* packet = capture.data() + at;
    if (packet[0] != kTsSyncByte || systems::ParseTsHeader(packet).pid != pid) continue;
    assembler.Push(packet, [&](std::span<const std::uint8_t> section) {
      if (found.empty() && section.size() > 4 && section[0] == table_id && (section[3] << 8 | section[4]) == extension)
        found.assign(section.begin(), section.end());
    });
  }
  if (found.empty()) SeedFailure("no whole section of table " + std::to_string(table_id) + " in the capture");
  return found;
}

}  // namespace zun::testing
