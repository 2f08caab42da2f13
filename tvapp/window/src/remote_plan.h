// Which program rows the scripted user of a bounded `./zun run` (zuntvremote) selects, and
// in what order, from the channel table the TV program uses: every change goes to a
// program of another multiplex while the page has more than one (so each tunes), and the
// changes walk every program of the page, radio programs too.
#pragma once

#include <string>
#include <vector>

#include "chanvault/records.h"

namespace zun::tvwindow {

// A program of the page as the program panel lists it: its row (the number the remote's
// digits select, its position in the page) and what the run prints of it.
struct PlannedProgram {
  int row = 0;
  std::string name;
  int frequency_khz = 0;
  bool radio = false;  // sound and no picture
};

// The programs of page `page_id` of `table`, row by row (the TV program numbers a page's
// programs 1, 2, ... in the order of its channels); empty when the page is not there.
std::vector<PlannedProgram> PageRows(const FreqTable* table, int page_id);

// `changes` rows to select one after the other, starting from row `current`: each change
// to the next multiplex in turn (the page's channels in their order, those without
// programs passed over) and there to the next of its programs, never the row just shown.
// A page of one multiplex walks its rows in order; a page of one program gives nothing.
std::vector<PlannedProgram> PlanChanges(const std::vector<PlannedProgram>& rows, int current, int changes);

}  // namespace zun::tvwindow
