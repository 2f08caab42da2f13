/*
 * Owns the program records and threads them into a linked list in the order they were added.
 * Append and AppendCopy both go through Link, so the owning vector and the chain grow together.
 * The vector holds pointers, so records keep their addresses as it grows.
 */
#include "program_list.h"

namespace zun::demux {

void ProgramList::Link(DemuxProgram* record) {
  record->next = nullptr;
  if (head_.tail != nullptr) head_.tail->next = record;
  if (head_.head == nullptr) head_.head = record;
  head_.tail = record;
  ++head_.count;
}

DemuxProgram* ProgramList::Append() {
  records_.push_back(std::make_unique<DemuxProgram>());
  DemuxProgram* record = records_.back().get();
  Link(record);
  return record;
}

DemuxProgram* ProgramList::AppendCopy(const DemuxProgram& source) {
  DemuxProgram* record = Append();
  DemuxProgram* const next = record->next;
  *record = source;
  // The assignment overwrote next with the source's link, which belongs to another chain.
  record->next = next;
  return record;
}

void ProgramList::Clear() {
  records_.clear();
  head_ = DemuxProgramList{};
}

void ProgramList::MoveRecordsTo(std::vector<std::unique_ptr<DemuxProgram>>& graveyard) {
  // Ownership moves but the records stay where they are, so pointers to them and their next links
  // still hold.
  for (auto& record : records_) graveyard.push_back(std::move(record));
  records_.clear();
  head_ = DemuxProgramList{};
}

DemuxProgram* ProgramList::FindByIndex(int index) {
  for (DemuxProgram* record = head_.head; record != nullptr; record = record->next) {
    if (record->index == index) return record;
  }
  return nullptr;
}

DemuxProgram* ProgramList::FindByProgramNumber(int program_number) {
  for (DemuxProgram* record = head_.head; record != nullptr; record = record->next) {
    if (record->mpegProgramNumber == program_number) return record;
  }
  return nullptr;
}

}  // namespace zun::demux
