/*
 * Builds the program list from a transport stream handed over in samples. ScanSample first
 * collects the PAT, then the SDT and the PMTs side by side, then builds the records and watches
 * packets until each record has been seen or a sample limit passes. Each phase has a done flag, so
 * a sample that ends one phase is read again from its first packet by the next. Program map
 * sections met before the PAT is complete are kept aside and used once it is. Finish closes the
 * scan early with whatever has been gathered.
 */
#include "program_scan.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "systems/descriptors.h"
#include "systems/dvb_text.h"
#include "systems/tables.h"

namespace zun::demux {
namespace {

using systems::kStreamTypeMpeg1Audio;
using systems::kStreamTypeMpeg1Video;
using systems::kStreamTypeMpeg2Audio;
using systems::kStreamTypeMpeg2Video;
using systems::kStreamTypePrivatePes;
using systems::kTableSdtActual;
using systems::kTableSdtOther;
constexpr std::size_t kMaxPsiSection = 1024;  // PAT and PMT sections (ISO/IEC 13818-1 2.4.4.11)
constexpr std::size_t kSdtCollectorBytes = 10240;
constexpr std::size_t kNameBytes = sizeof(DemuxProgram::name);
constexpr const char* kUnnamedPrefix = "DTV Program";

// The number of whole 188-byte packets from the first byte up to the first that does not
// start with the sync byte.
std::size_t CountPackets(std::span<const std::uint8_t> sample) {
  // The size is tested before the sync byte is read, so the index stays inside the sample. In 400
  // bytes two packets fit (376 bytes) and the last 24 are ignored.
  std::size_t count = 0;
  while ((count + 1) * kTsPacketSize <= sample.size() && sample[count * kTsPacketSize] == kTsSyncByte) ++count;
  return count;
}

}  // namespace

// Puts the phases back to the start. It leaves list_ and pids_met_ as they are, and the SDT
// buffers are emptied later, when the PAT completes and DropSdt runs.
void ProgramScan::Reset() {
  list_complete_ = pat_done_ = pmt_done_ = sdt_done_ = list_built_ = false;
  next_index_ = 1;
  pat_assembler_.Clear();
  pat_sections_.clear();
  pat_last_section_ = -1;
  pmts_.clear();
  pmt_assemblers_.clear();
  early_assemblers_.clear();
  early_pmts_.clear();
  pmt_samples_ = 0;
  pmt_start_taken_ = false;
  final_samples_ = 0;
  sdt_start_taken_ = false;
  sdt_samples_ = 0;
}

// Empties the SDT buffers without touching sdt_done_, so it can serve both before collection
// begins and after BuildList has used the sections.
void ProgramScan::DropSdt() {
  sdt_assembler_.Clear();
  sdt_sections_.clear();
  sdt_bytes_ = 0;
  sdt_started_ = sdt_section_completed_ = false;
}

bool ProgramScan::ScanSample(std::span<const std::uint8_t> sample, std::optional<std::int64_t> now_ms) {
  // Once the list is complete, further samples are not read until Reset.
  if (list_complete_) return true;
  const std::size_t packets = CountPackets(sample);
  auto packet_at = [&](std::size_t i) { return sample.data() + i * kTsPacketSize; };

  // PIDs are noted from the first sample on, long before any record exists, so that
  // RefreshPresence can later answer for streams met during the table phases.
  for (std::size_t i = 0; i < packets; ++i) {
    const int pid = ParseTsHeader(packet_at(i)).pid;
    if (pid != kPidPat && pid != kPidSdt) pids_met_.set(static_cast<std::size_t>(pid));
  }

  if (!pat_done_) {
    for (std::size_t i = 0; i < packets && !pat_done_; ++i) {
      PushPat(packet_at(i), ParseTsHeader(packet_at(i)));
      PushEarlyPmt(packet_at(i), ParseTsHeader(packet_at(i)));
    }
    if (!pat_done_) return false;
    // Needs the complete PAT, and uses up the early tables gathered beside it. The SDT starts from
    // empty buffers at the same point.
    MakePmtCollectors();
    DropSdt();
  }

  if (!sdt_done_) {
    if (now_ms && !sdt_start_taken_) {
      sdt_start_ms_ = *now_ms;
      sdt_start_taken_ = true;
    }
    for (std::size_t i = 0; i < packets && !sdt_done_; ++i) {
      PushSdt(packet_at(i), ParseTsHeader(packet_at(i)));
      if (sdt_done_) break;
      // The whole sample has one time, so a sample that comes too late still has its first packet
      // read before the phase ends. The sections kept so far are used.
      if (now_ms && *now_ms - sdt_start_ms_ > kTableTimeLimitMs) {
        sdt_done_ = true;
        sdt_start_taken_ = false;
      }
    }
    if (!now_ms && !sdt_done_ && ++sdt_samples_ >= kTableSamplesWithoutClock) sdt_done_ = true;
  }

  if (!pmt_done_) {
    // Every program of the PAT is waited for, so the list is the same whichever moment of
    // the stream the scan began at.
    if (now_ms && !pmt_start_taken_) {
      pmt_start_ms_ = *now_ms;
      pmt_start_taken_ = true;
    }
    // Counted with or without a clock, though TablePhaseOver looks at the count only when there is
    // no time.
    ++pmt_samples_;
    for (std::size_t i = 0; i < packets && !AllPmtsComplete(); ++i) PushPmt(packet_at(i), ParseTsHeader(packet_at(i)));
    if (AllPmtsComplete() || TablePhaseOver(now_ms, pmt_start_ms_, pmt_samples_)) {
      pmt_done_ = true;
      pmt_samples_ = 0;
      pmt_start_taken_ = false;
    }
  }

  if (!(pat_done_ && pmt_done_ && sdt_done_)) return false;
  ++final_samples_;
  const bool had_records = !list_.Empty();
  // On the sample that builds the list there are normally no records yet, so packet checking
  // starts with the next one.
  if (had_records) {
    for (std::size_t i = 0; i < packets; ++i) CheckPacket(ParseTsHeader(packet_at(i)));
  }
  if (!list_built_) BuildList();
  RefreshPresence();
  // Ends the wait for programs whose packets do not turn up; without this limit one silent program
  // could keep the scan open.
  if (final_samples_ > kFinalPhaseSamples) {
    final_samples_ = 0;
    if (!had_records) {
      for (std::size_t i = 0; i < packets; ++i) CheckPacket(ParseTsHeader(packet_at(i)));
    }
    list_complete_ = true;
  } else {
    // An empty list completes at once, since the condition holds when there are no records to
    // test.
    list_complete_ = std::all_of(list_.Records().begin(), list_.Records().end(),
                                 [](const auto& record) { return record->seen != 0; });
  }
  if (list_complete_) final_samples_ = 0;
  return list_complete_;
}

// With a clock the limit must be exceeded; without one, reaching the sample count is enough.
bool ProgramScan::TablePhaseOver(std::optional<std::int64_t> now_ms, std::int64_t start_ms, int samples) {
  return now_ms ? *now_ms - start_ms > kTableTimeLimitMs : samples >= kTableSamplesWithoutClock;
}

// Ends the scan with the tables at hand, for example when the input runs out. Programs whose PMT
// is incomplete are left out by BuildList. Without a complete PAT it does nothing and the list
// stays incomplete.
void ProgramScan::Finish() {
  if (list_complete_ || !pat_done_) return;
  sdt_done_ = pmt_done_ = true;
  if (!list_built_) BuildList();
  RefreshPresence();
  final_samples_ = 0;
  list_complete_ = true;
}

void ProgramScan::PushPat(const std::uint8_t* packet, const TsHeader& header) {
  if (header.pid != kPidPat) return;
  pat_assembler_.Push(packet, header, [this](std::span<const std::uint8_t> section) {
    const auto pat = systems::Pat::Parse(section);
    if (!pat) return;
    const int section_number = pat->section_number;
    const int last_section = pat->last_section_number;
    if (pat_last_section_ != last_section) {
      // A new set of sections (or the first): start collecting it afresh.
      pat_sections_.clear();
      pat_last_section_ = last_section;
    }
    std::vector<PatEntry> entries;
    for (const systems::PatProgram& program : pat->programs) {
      // Program number 0 gives the network PID, not a program.
      if (program.program_number != 0) entries.push_back({program.program_number, program.pid});
    }
    // Stored even when no programs remain, since the section must count as arrived. If the last
    // number is 1 and section 1 comes first, the loop below stops at 0; once section 0 arrives
    // both are present and the PAT is done.
    pat_sections_[section_number] = std::move(entries);
    // Complete when every section from 0 to the last has arrived.
    for (int n = 0; n <= pat_last_section_; ++n) {
      if (!pat_sections_.contains(n)) return;
    }
    pat_done_ = true;
  });
}

// Collects program map sections while their PIDs are still unknown, so a PMT sent before the PAT
// need not be waited for again.
void ProgramScan::PushEarlyPmt(const std::uint8_t* packet, const TsHeader& header) {
  if (header.pid == kPidPat || header.pid == kPidSdt || header.pid == systems::kPidNull) return;
  auto assembler = early_assemblers_.find(header.pid);
  if (assembler == early_assemblers_.end()) {
    // A PID is followed from a unit whose first section is a program map section.
    const std::span<const std::uint8_t> payload = TsPayload(packet, header);
    // The first payload byte of a starting unit tells how many bytes to skip to its first section.
    // With a value of 5 the table id is at payload[6], so at least 7 bytes are needed; the size
    // test must come before that read. The last test bounds how many PIDs are followed.
    if (!header.payload_unit_start || payload.empty() || std::size_t{payload[0]} + 1 >= payload.size() ||
        payload[payload[0] + 1u] != systems::kTablePmt || early_assemblers_.size() >= kEarlyPmtPids) {
      return;
    }
    assembler = early_assemblers_.try_emplace(header.pid, kMaxPsiSection).first;
  }
  const int pid = header.pid;
  assembler->second.Push(packet, header, [this, pid](std::span<const std::uint8_t> section) {
    auto table = systems::Pmt::Parse(section);
    if (!table) return;
    std::vector<systems::Pmt>& tables = early_pmts_[pid];
    // Keeps one table per program number, the latest. Several programs may share a PID, so the
    // others stay. This must run before the table is moved from.
    std::erase_if(tables, [&](const systems::Pmt& kept) { return kept.program_number == table->program_number; });
    tables.push_back(std::move(*table));
  });
}

void ProgramScan::MakePmtCollectors() {
  pmts_.clear();
  pmt_assemblers_.clear();
  for (const auto& [number, entries] : pat_sections_) {
    for (const PatEntry& entry : entries) {
      PmtCollector collector{entry.program_number, entry.pid, false, {}};
      // A program map section of the program met before the PAT completes its collector.
      if (const auto early = early_pmts_.find(entry.pid); early != early_pmts_.end()) {
        for (const systems::Pmt& table : early->second) {
          if (table.program_number != entry.program_number) continue;
          collector.table = table;
          collector.complete = true;
        }
      }
      pmts_.push_back(std::move(collector));
      // Programs that share a PID also share one assembler, as the second try_emplace changes
      // nothing; PushPmt sorts the sections out by program number.
      pmt_assemblers_.try_emplace(entry.pid, kMaxPsiSection);
    }
  }
  early_assemblers_.clear();
  early_pmts_.clear();
}

bool ProgramScan::AllPmtsComplete() const {
  // True as well when the PAT named no programs, so that the PMT phase ends on its first sample.
  return std::all_of(pmts_.begin(), pmts_.end(), [](const PmtCollector& pmt) { return pmt.complete; });
}

void ProgramScan::PushPmt(const std::uint8_t* packet, const TsHeader& header) {
  const auto assembler = pmt_assemblers_.find(header.pid);
  if (assembler == pmt_assemblers_.end()) return;
  const int pid = header.pid;
  assembler->second.Push(packet, header, [this, pid](std::span<const std::uint8_t> section) {
    // A program map section always carries section_number 0 and last_section_number 0;
    // a section with other numbers, or one that does not read whole, never completes its
    // collector.
    auto table = systems::Pmt::Parse(section);
    if (!table) return;
    for (PmtCollector& pmt : pmts_) {
      if (pmt.pid == pid && pmt.program_number == table->program_number && !pmt.complete) {
        // Copied, not moved, because the loop goes on and another collector with the same PID and
        // program number may take the table too. A collector already complete keeps its first
        // table.
        pmt.table = *table;
        pmt.complete = true;
      }
    }
  });
}

void ProgramScan::PushSdt(const std::uint8_t* packet, const TsHeader& header) {
  if (header.pid != kPidSdt) return;
  sdt_assembler_.Push(packet, header, [this](std::span<const std::uint8_t> section) {
    // One packet can finish several sections, so this callback may run again after an earlier
    // section ended the phase.
    if (sdt_done_) return;
    const auto view = systems::ParseLongSection(section);
    if (!view) return;
    const std::uint8_t table = view->header.table_id;
    if (table != kTableSdtActual && table != kTableSdtOther) return;
    // Collection starts with a section of this stream's own SDT; sections of other
    // streams count only once a section was completed.
    if (!sdt_started_ && table != kTableSdtActual) return;
    if (table == kTableSdtOther && !sdt_section_completed_) return;
    // The limit covers all kept sections together. With sections of 1000 bytes, ten are kept
    // (10000); the eleventh would make 11000, so it is dropped and the phase ends.
    if (sdt_bytes_ + section.size() > kSdtCollectorBytes) {
      sdt_done_ = true;
      return;
    }
    sdt_started_ = true;
    sdt_sections_.emplace_back(section.begin(), section.end());
    sdt_bytes_ += section.size();
    sdt_section_completed_ = true;
    // A table of one section, numbered 0 of 0, ends the phase at once.
    if (view->header.section_number == view->header.last_section_number) sdt_done_ = true;
  });
}

// The order matters: ParsePmt creates the records, ParseSdt can only fill records that exist, and
// NameUnnamed must come last so that it names just those the SDT left without a name. The table
// buffers are released, as list_built_ keeps this from running twice.
void ProgramScan::BuildList() {
  list_built_ = true;
  for (const PmtCollector& pmt : pmts_) {
    if (pmt.complete) ParsePmt(pmt.table);
  }
  for (const auto& section : sdt_sections_) ParseSdt(section);
  DropSdt();
  pmts_.clear();
  pmt_assemblers_.clear();
  pat_sections_.clear();
  pat_assembler_.Clear();
  NameUnnamed();
}

// Gives a program a record with at most one video, one audio and one teletext PID, the first of
// each kind. For video 0x100, audio 0x101, audio 0x102 and teletext 0x103, the first stream
// creates the record, the second fills the audio PID, the third finds it taken and is passed over,
// and the fourth fills teletext.
void ProgramScan::ParsePmt(const systems::Pmt& pmt) {
  const int program_number = pmt.program_number;
  bool teletext_mark = false;
  int handled = 0;
  for (const systems::PmtStream& stream : pmt.streams) {
    const int stream_type = stream.stream_type;
    const int pid = stream.pid;
    const bool video = stream_type == kStreamTypeMpeg1Video || stream_type == kStreamTypeMpeg2Video;
    const bool audio = stream_type == kStreamTypeMpeg1Audio || stream_type == kStreamTypeMpeg2Audio;
    int language = 0;
    if (stream_type == kStreamTypePrivatePes) {
      // A teletext descriptor with entries marks the stream; the language is its last
      // page entry's, its three characters packed into one number.
      if (const systems::Descriptor* descriptor = systems::FindDescriptor(stream.descriptors, systems::kTagTeletext)) {
        if (!descriptor->body.empty()) teletext_mark = true;
        const auto entries = systems::TeletextDescriptor::Parse(*descriptor);
        if (entries && !entries->entries.empty()) {
          for (const char letter : entries->entries.back().language) {
            // "eng" (0x65, 0x6E, 0x67) becomes 0x656E67. The cast keeps a character above 0x7F
            // from being extended as a negative number and spoiling the higher bytes.
            language = language << 8 | static_cast<std::uint8_t>(letter);
          }
        }
      }
    }
    const bool teletext = stream_type == kStreamTypePrivatePes && teletext_mark;
    // Other stream types are passed over, so a program made up of nothing else gets no record.
    if (!video && !audio && !teletext) continue;

    DemuxProgram* record = list_.FindByProgramNumber(program_number);
    if (record != nullptr && (record->videoPid == 0 || record->audioPid == 0 || record->teletextPid == 0)) {
      if (video && record->videoPid == 0) record->videoPid = pid;
      if (audio && record->audioPid == 0) record->audioPid = pid;
      if (teletext && record->teletextPid == 0) {
        record->teletextPid = pid;
        record->teletextLanguage = language;
      }
      ++handled;
      continue;
    }
    // All three PIDs are set and this table has supplied streams, so the rest of its streams have
    // no place left. With nothing handled yet, the full record came from an earlier table and a
    // new one is appended below.
    if (record != nullptr && handled > 0) break;
    record = list_.Append();
    record->index = next_index_++;
    record->mpegProgramNumber = program_number;
    if (video) record->videoPid = pid;
    if (audio) record->audioPid = pid;
    if (teletext) {
      record->teletextPid = pid;
      record->teletextLanguage = language;
    }
    ++handled;
  }
}

void ProgramScan::ParseSdt(std::span<const std::uint8_t> section) {
  const auto sdt = systems::Sdt::Parse(section);
  if (!sdt) return;
  for (const systems::SdtService& service : sdt->services) {
    for (const systems::Descriptor& descriptor : service.descriptors) {
      const auto named = systems::ServiceDescriptor::Parse(descriptor);
      // A DVB service_id equals the program_number of the PMT, which is what links the two tables.
      DemuxProgram* record = list_.FindByProgramNumber(service.service_id);
      // The flags and ids below are copied along with a name, so a service without one keeps the
      // zeros its record was created with.
      if (!named || named->name.empty() || record == nullptr) continue;
      // The name in the platform's text (UTF-8), read by the character table the broadcast
      // names; cut to the record's bytes at a character's start.
      const std::string name =
          systems::DvbTextToUtf8(systems::DvbTextBytes(named->name), systems::DvbLineBreak::kSpace);
      std::memset(record->name, 0, kNameBytes);
      std::memcpy(record->name, name.data(), systems::Utf8CharacterBoundary(name, kNameBytes));
      record->eitSchedule = service.eit_schedule ? 1 : 0;
      record->eitPresentFollowing = service.eit_present_following ? 1 : 0;
      record->originalNetworkId = sdt->original_network_id;
      record->transportStreamId = sdt->transport_stream_id;
      record->serviceId = service.service_id;
      record->seen = 0;
    }
  }
}

void ProgramScan::NameUnnamed() {
  // Counts the unnamed records only: if the second of three has a name, the first becomes "DTV
  // Program1" and the third "DTV Program2".
  int counter = 0;
  for (const auto& record : list_.Records()) {
    if (record->name[0] != '\0') continue;
    const std::string name = kUnnamedPrefix + std::to_string(++counter);
    std::memset(record->name, 0, kNameBytes);
    // Leaves at least one byte of the zero fill in place as the terminator.
    std::memcpy(record->name, name.data(), std::min(name.size(), kNameBytes - 1));
  }
}

void ProgramScan::CheckPacket(const TsHeader& header) {
  for (const auto& record : list_.Records()) {
    if ((record->audioPid == header.pid || record->videoPid == header.pid) && record->seen == 0) {
      record->scrambled = header.scrambling != 0 ? 1 : 0;
      record->seen = 1;
      // One packet settles one record. When two unseen records share a PID, the first packet marks
      // the earlier and the next packet the later one.
      return;
    }
  }
}

void ProgramScan::RefreshPresence() {
  for (const auto& record : list_.Records()) {
    // A record without a video PID keeps its flag unchanged; the same goes for audio below.
    if (record->videoPid != 0) record->hasVideo = pids_met_.test(static_cast<std::size_t>(record->videoPid)) ? 1 : 0;
    if (record->audioPid != 0) record->hasAudio = pids_met_.test(static_cast<std::size_t>(record->audioPid)) ? 1 : 0;
  }
}

}  // namespace zun::demux
