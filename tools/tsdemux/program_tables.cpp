/*
 * Collects table sections packet by packet and joins them only when the list is asked for. Packet
 * routes by PID to a section assembler, whose callback parses a finished section and stores the
 * result; Programs then finds each PAT entry's PMT by PID and program number and its name by
 * service id. Because the join comes last, the tables may arrive in any order.
 */
#include "tsdemux/program_tables.h"

#include <cstdio>

#include "systems/descriptors.h"
#include "systems/dvb_text.h"
#include "systems/section.h"
#include "systems/ts_packet.h"

namespace zun::tsdemux {
namespace {

// At most this many PIDs are followed for program map sections (a multiplex has one a
// program; a stream of junk could start sections on every PID).
constexpr std::size_t kMaxPmtPids = 256;

// Whether the unit starting in this packet begins with a section of `table_id`.
bool StartsTable(const std::uint8_t* packet, const systems::TsHeader& header, std::uint8_t table_id) {
  if (!header.payload_unit_start) return false;
  const std::span<const std::uint8_t> payload = systems::TsPayload(packet, header);
  if (payload.empty()) return false;
  // The first payload byte counts the bytes of an earlier section still to come: 0 puts the table
  // id at index 1, 5 puts it at index 6. A count that points past the payload fails the bound
  // check below.
  const std::size_t at = std::size_t{payload[0]} + 1;
  return at < payload.size() && payload[at] == table_id;
}

// A stream type as a person knows it (ISO/IEC 13818-1 Table 2-29 and the types broadcasts use).
std::string StreamName(const systems::PmtStream& stream) {
  switch (stream.stream_type) {
    case 0x0F:
      return "AAC audio";
    case 0x11:
      return "LATM AAC audio";
    case 0x10:
      return "MPEG-4 video";
    case 0x1B:
      return "H.264 video";
    case 0x24:
      return "HEVC video";
    case 0x81:
      return "AC-3 audio";
    // Private streams with a teletext descriptor do not get here, since Writable lets them pass.
    case systems::kStreamTypePrivatePes:
      return "private data";
    default: {
      char name[32];
      std::snprintf(name, sizeof(name), "stream type 0x%02X", stream.stream_type);
      return name;
    }
  }
}

bool Writable(const systems::PmtStream& stream) {
  switch (stream.stream_type) {
    case systems::kStreamTypeMpeg1Video:
    case systems::kStreamTypeMpeg2Video:
    case systems::kStreamTypeMpeg1Audio:
    case systems::kStreamTypeMpeg2Audio:
      return true;
    case systems::kStreamTypePrivatePes:
      // Teletext, which the list shows as such.
      return systems::FindDescriptor(stream.descriptors, systems::kTagTeletext) != nullptr;
    default:
      return false;
  }
}

}  // namespace

void ProgramTables::Packet(const std::uint8_t* packet) {
  const systems::TsHeader header = systems::ParseTsHeader(packet);
  if (header.pid == systems::kPidPat) {
    pat_assembler_.Push(packet, header, [this](std::span<const std::uint8_t> section) {
      // A section that does not parse, or is not number 0, leaves the list held so far in place.
      if (auto pat = systems::Pat::Parse(section); pat && pat->section_number == 0) pat_ = std::move(pat);
    });
    return;
  }
  if (header.pid == systems::kPidSdt) {
    sdt_assembler_.Push(packet, header, [this](std::span<const std::uint8_t> section) {
      const auto sdt = systems::Sdt::Parse(section);
      // An SDT may also describe other transport streams, whose service ids can equal ones used
      // here; their names must stay out of the map.
      if (!sdt || !sdt->actual) return;
      for (const systems::SdtService& service : sdt->services) {
        for (const systems::Descriptor& descriptor : service.descriptors) {
          const auto named = systems::ServiceDescriptor::Parse(descriptor);
          if (named && !named->name.empty())
            names_[service.service_id] = systems::DvbTextToUtf8(systems::DvbTextBytes(named->name));
        }
      }
    });
    return;
  }
  auto assembler = pmt_assemblers_.find(header.pid);
  if (assembler == pmt_assemblers_.end()) {
    // A PID is taken on at a unit start that opens with a PMT section; from then on its packets
    // all go to the assembler, continuations included. The limit stops new PIDs only, those
    // already followed go on.
    if (!StartsTable(packet, header, systems::kTablePmt) || pmt_assemblers_.size() >= kMaxPmtPids) return;
    assembler = pmt_assemblers_.try_emplace(header.pid).first;
  }
  const int pid = header.pid;
  assembler->second.Push(packet, header, [this, pid](std::span<const std::uint8_t> section) {
    // One PID can carry the PMTs of several programs, so the PID alone would not do as key. A
    // later PMT of the same program replaces the earlier one.
    if (auto pmt = systems::Pmt::Parse(section)) pmts_[{pid, pmt->program_number}] = std::move(*pmt);
  });
}

std::vector<TableProgram> ProgramTables::Programs() const {
  std::vector<TableProgram> programs;
  if (!pat_) return programs;
  for (const systems::PatProgram& entry : pat_->programs) {
    if (entry.program_number == 0) continue;  // the network PID
    TableProgram program;
    program.number = entry.program_number;
    program.pmt_pid = entry.pid;
    if (const auto name = names_.find(entry.program_number); name != names_.end()) program.name = name->second;
    // Both PID and program number must match the PAT entry. Otherwise has_pmt stays false, which
    // tells a PMT not found from one that lists no streams.
    if (const auto pmt = pmts_.find({entry.pid, entry.program_number}); pmt != pmts_.end()) {
      program.has_pmt = true;
      program.streams = pmt->second.streams;
    }
    programs.push_back(std::move(program));
  }
  return programs;
}

std::string UnwritableStreams(const TableProgram& program) {
  std::string text;
  for (const systems::PmtStream& stream : program.streams) {
    // Streams of type 0x02 on PID 512, 0x0F on 513 and 0x24 on 514 give "AAC audio on PID 513,
    // HEVC video on PID 514".
    if (Writable(stream)) continue;
    if (!text.empty()) text.append(", ");
    text.append(StreamName(stream)).append(" on PID ").append(std::to_string(stream.pid));
  }
  return text;
}

}  // namespace zun::tsdemux
