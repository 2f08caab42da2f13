// The PSI/SI scan: assembles the PAT, the PMTs and the SDT of a transport stream, makes one
// DemuxProgram per program with its PIDs, name, scrambling mark, guide flags and ids, waits
// a few samples to see which programs carry packets, and then completes the list.
//
// Phases: PAT (program map sections met meanwhile are kept for the PIDs the PAT will name);
// then SDT and PMT side by side, each until its tables arrived (the SDT's last
// section, every PMT the PAT names) or at most 8000 ms of stream time or, with no clock
// running, a bounded number of samples; then the final phase (until every program was
// seen, at most 11 samples). The end of the stream completes the list with what arrived.
#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "program_list.h"
#include "systems/section_assembler.h"
#include "systems/tables.h"
#include "ts_packet.h"

namespace zun::demux {

class ProgramScan {
 public:
  // Stream time after which the SDT and PMT phases end.
  static constexpr std::int64_t kTableTimeLimitMs = 8000;
  // Without a running clock they end after this many samples.
  static constexpr int kTableSamplesWithoutClock = 100;
  static constexpr int kFinalPhaseSamples = 10;

  explicit ProgramScan(ProgramList& list) : list_(list) {}

  // One scan sample: whole 188-byte packets from its first byte. `now_ms` is the
  // filter's stream time, absent when no clock runs. Returns true when the list completed.
  bool ScanSample(std::span<const std::uint8_t> sample, std::optional<std::int64_t> now_ms);
  // The stream ended: once the PAT arrived, the list completes with the programs whose PMT
  // arrived and the names of the SDT sections collected.
  void Finish();

  // Starts a new scan: flags, collectors, counters and numbering; the list is the
  // caller's to clear. The PIDs met are kept.
  void Reset();
  // Abandons the SDT collection (after a failure inside it).
  void DropSdt();

  bool Complete() const { return list_complete_; }
  // A list set from outside is complete without a scan.
  void MarkComplete() { list_complete_ = true; }
  bool PatDone() const { return pat_done_; }
  bool PmtDone() const { return pmt_done_; }
  bool SdtDone() const { return sdt_done_; }

 private:
  struct PatEntry {
    int program_number;
    int pid;
  };
  struct PmtCollector {
    int program_number;
    int pid;
    bool complete = false;
    systems::Pmt table;
  };

  void PushPat(const std::uint8_t* packet, const TsHeader& header);
  void PushEarlyPmt(const std::uint8_t* packet, const TsHeader& header);
  void PushSdt(const std::uint8_t* packet, const TsHeader& header);
  void PushPmt(const std::uint8_t* packet, const TsHeader& header);
  bool AllPmtsComplete() const;
  void MakePmtCollectors();
  void BuildList();
  void ParsePmt(const systems::Pmt& pmt);
  void ParseSdt(std::span<const std::uint8_t> section);
  void NameUnnamed();
  void CheckPacket(const TsHeader& header);
  void RefreshPresence();
  // Whether a table phase that began at `start_ms` (or `samples` samples ago) is over.
  static bool TablePhaseOver(std::optional<std::int64_t> now_ms, std::int64_t start_ms, int samples);

  ProgramList& list_;
  bool list_complete_ = false;
  bool pat_done_ = false;
  bool pmt_done_ = false;
  bool sdt_done_ = false;
  bool list_built_ = false;
  int next_index_ = 1;

  systems::SectionAssembler pat_assembler_{1024};
  std::map<int, std::vector<PatEntry>> pat_sections_;
  int pat_last_section_ = -1;

  // Program map sections met before the PAT completed, by PID (a short recording may hold
  // a program's only PMT before its first PAT); the collectors the PAT makes take them.
  static constexpr std::size_t kEarlyPmtPids = 64;
  std::map<int, systems::SectionAssembler> early_assemblers_;
  std::map<int, std::vector<systems::Pmt>> early_pmts_;

  std::vector<PmtCollector> pmts_;
  std::map<int, systems::SectionAssembler> pmt_assemblers_;
  int pmt_samples_ = 0;
  bool pmt_start_taken_ = false;
  std::int64_t pmt_start_ms_ = 0;

  systems::SectionAssembler sdt_assembler_{4096};
  std::vector<std::vector<std::uint8_t>> sdt_sections_;
  std::size_t sdt_bytes_ = 0;
  bool sdt_started_ = false;
  bool sdt_section_completed_ = false;
  bool sdt_start_taken_ = false;
  std::int64_t sdt_start_ms_ = 0;
  int sdt_samples_ = 0;

  std::bitset<kPidCount> pids_met_;
  int final_samples_ = 0;
};

}  // namespace zun::demux
