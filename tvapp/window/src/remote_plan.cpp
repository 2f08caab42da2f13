/*
 * Turns a channel table's page into numbered rows and plans a walk over them that alternates
 * between multiplexes. The plan depends on its arguments alone, so the caller can plan again from
 * the start with one more change each time and take the last row, with no position kept in
 * between.
 */
#include "remote_plan.h"

#include <algorithm>

namespace zun::tvwindow {

std::vector<PlannedProgram> PageRows(const FreqTable* table, int page_id) {
  std::vector<PlannedProgram> rows;
  if (table == nullptr) return rows;
  for (const FreqPage* page = table->firstPage; page != nullptr; page = page->next) {
    if (page->id != page_id) continue;
    const FreqChannel* channel = page->firstChannel;
    for (int c = 0; c < page->channelCount && channel != nullptr; ++c, channel = channel->next) {
      const FreqProgram* program = channel->firstProgram;
      for (int p = 0; p < channel->programCount && program != nullptr; ++p, program = program->next) {
        PlannedProgram row;
        // The number runs on across channels: with 3 programs in the first and 2 in the second,
        // the second's rows are 4 and 5.
        row.row = static_cast<int>(rows.size()) + 1;
        row.name.assign(program->name, static_cast<std::size_t>(FreqNameLength(program->name)));
        row.frequency_khz = channel->frequencyKHz;
        row.radio = program->videoPid == 0 && program->audioPid != 0;
        rows.push_back(row);
      }
    }
    break;
  }
  return rows;
}

std::vector<PlannedProgram> PlanChanges(const std::vector<PlannedProgram>& rows, int current, int changes) {
  std::vector<PlannedProgram> plan;
  if (rows.size() < 2) return plan;
  // The multiplexes in the page's order, each with its rows and where its walk stands.
  struct Multiplex {
    int frequency_khz = 0;
    std::vector<PlannedProgram> rows;
    std::size_t next = 0;
  };
  std::vector<Multiplex> multiplexes;
  for (const PlannedProgram& row : rows) {
    // A group is made only together with its first row, so none is empty and the modulo by its
    // size below never divides by zero.
    if (multiplexes.empty() || multiplexes.back().frequency_khz != row.frequency_khz) {
      multiplexes.push_back(Multiplex{row.frequency_khz, {}, 0});
    }
    multiplexes.back().rows.push_back(row);
  }
  // The walk of each multiplex begins after the row shown, in that row's multiplex.
  std::size_t at = 0;
  for (std::size_t m = 0; m < multiplexes.size(); ++m) {
    const std::vector<PlannedProgram>& own = multiplexes[m].rows;
    const auto found =
        std::find_if(own.begin(), own.end(), [current](const PlannedProgram& row) { return row.row == current; });
    if (found != own.end()) {
      at = m;
      multiplexes[m].next = static_cast<std::size_t>(found - own.begin()) + 1;
    }
  }
  int shown = current;
  while (static_cast<int>(plan.size()) < changes) {
    // With rows 1 and 2 on one frequency, 3 to 5 on another and row 1 shown, the plan is 3, 2, 4,
    // 1, 5.
    if (multiplexes.size() > 1) at = (at + 1) % multiplexes.size();
    Multiplex& multiplex = multiplexes[at];
    PlannedProgram row = multiplex.rows[multiplex.next % multiplex.rows.size()];
    ++multiplex.next;
    if (row.row == shown) {
      row = multiplex.rows[multiplex.next % multiplex.rows.size()];
      ++multiplex.next;
    }
    plan.push_back(row);
    shown = row.row;
  }
  return plan;
}

}  // namespace zun::tvwindow
