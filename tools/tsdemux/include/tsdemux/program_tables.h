// The programs a transport stream's tables name, read from a whole file: the PAT's programs
// in its order, each with the streams its PMT lists (wherever in the file that PMT comes,
// before the first PAT too) and the name the SDT gives it. tsdemux lists with them what the
// demultiplexer's list leaves out (a program of streams it does not take) and says which
// streams of a program it cannot write.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "systems/section_assembler.h"
#include "systems/tables.h"

namespace zun::tsdemux {

struct TableProgram {
  int number = 0;
  int pmt_pid = 0;
  std::string name;  // UTF-8; empty when the SDT names none
  bool has_pmt = false;
  std::vector<systems::PmtStream> streams;
};

class ProgramTables {
 public:
  // One whole 188-byte packet starting with the sync byte.
  void Packet(const std::uint8_t* packet);
  // The programs of the last PAT read, in its order (none before a PAT).
  std::vector<TableProgram> Programs() const;

 private:
  systems::SectionAssembler pat_assembler_;
  systems::SectionAssembler sdt_assembler_;
  // Every PID whose units start with a program map section, and its sections by program.
  std::map<int, systems::SectionAssembler> pmt_assemblers_;
  std::map<std::pair<int, int>, systems::Pmt> pmts_;  // by (PID, program number)
  std::optional<systems::Pat> pat_;
  std::map<int, std::string> names_;  // by service id
};

// The streams of `program` tsdemux cannot write (all but MPEG-1 and MPEG-2 video and audio
// and teletext), named with their PIDs ("HEVC video on PID 512, AAC audio on PID 513"); empty
// when there are none.
std::string UnwritableStreams(const TableProgram& program);

}  // namespace zun::tsdemux
