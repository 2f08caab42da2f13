// The filter's program list: owns its DemuxProgram records and keeps the DemuxProgramList
// head that callers walk (count, head, tail, linked by `next`).
#pragma once

#include <memory>
#include <vector>

#include "demux/demux.h"

namespace zun::demux {

class ProgramList {
 public:
  ProgramList() = default;
  ProgramList(const ProgramList&) = delete;
  ProgramList& operator=(const ProgramList&) = delete;

  // A new zero-filled record at the end of the list.
  DemuxProgram* Append();
  // A whole copy of `record` (its `next` aside) at the end of the list.
  DemuxProgram* AppendCopy(const DemuxProgram& record);
  void Clear();
  // Moves the records to `graveyard`, leaving this list empty (the records stay valid).
  void MoveRecordsTo(std::vector<std::unique_ptr<DemuxProgram>>& graveyard);

  DemuxProgram* FindByIndex(int index);
  DemuxProgram* FindByProgramNumber(int program_number);
  int Count() const { return head_.count; }
  bool Empty() const { return head_.count == 0; }
  DemuxProgramList* Head() { return &head_; }
  const std::vector<std::unique_ptr<DemuxProgram>>& Records() const { return records_; }

 private:
  void Link(DemuxProgram* record);

  std::vector<std::unique_ptr<DemuxProgram>> records_;
  DemuxProgramList head_{};
};

}  // namespace zun::demux
