// What the EPG tests compare the dialog's rows with: the events an independent decoder
// (filters/eit/tests/eit_oracle.py) reads from a transport stream, converted as a person
// would: times one hour ahead (the tests run at UTC+1), the broadcast day's MJD by date(1),
// names and descriptions read by the character tables the broadcast names.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "guide/epg_rows.h"
#include "zun/testing/run_command.h"

namespace zun::guide::testing {

inline int BcdValue(const std::string& hex) {
  const int value = static_cast<int>(std::strtol(hex.c_str(), nullptr, 16));
  return value / 16 * 10 + value % 16;
}

// The independent decoder's events of one service as the dialog's rows should read
// ("name|start|end|duration|date|description"), sorted, for present/following (table 0x4E) or schedule
// (0x50-0x5F) tables: zero durations and dates before 2000 left out.
inline std::vector<std::string> OracleRows(const std::filesystem::path& oracle, const std::filesystem::path& stream,
                                           int service, bool schedule) {
  std::vector<std::string> rows;
  std::map<std::string, std::string> dates;
  std::istringstream out(
      zun::testing::RunCommand("python3 '" + oracle.string() + "' '" + stream.string() + "' --shown"));
  for (std::string line; std::getline(out, line);) {
    std::istringstream fields(line);
    std::string id, table, section, event_id, mjd, h, m, s, dh, dm, ds;
    fields >> id >> table >> section >> event_id >> mjd >> h >> m >> s >> dh >> dm >> ds;
    if (std::atoi(id.c_str()) != service || (table == "4e") == schedule || table == "4f") continue;
    std::string rest;
    std::getline(fields, rest);
    const std::string name = rest.substr(1, rest.find('|') - 1);
    const std::string description = rest.substr(rest.find('|') + 1);
    if (dh == "00" && dm == "00" && ds == "00") continue;
    if (!dates.count(mjd))
      dates[mjd] =
          zun::testing::RunCommand("date -u -d '1858-11-17 +" + mjd + " days' '+%-d / %-m / %Y' | tr -d '\\n'");
    const int utc = BcdValue(h) * 3600 + BcdValue(m) * 60 + BcdValue(s);
    const int start = (utc + 3600) % 86400;
    const int length = BcdValue(dh) * 3600 + BcdValue(dm) * 60 + BcdValue(ds);
    const std::string date = dates[mjd];
    if (date.size() < 4 || std::atoi(date.substr(date.rfind('/') + 2).c_str()) < 2000) continue;
    char text[160];
    std::snprintf(text, sizeof text, "%.2d : %.2d : %.2d|%.2d : %.2d : %.2d|%.2d : %.2d : %.2d|", start / 3600,
                  start / 60 % 60, start % 60, (start + length) / 3600 % 24, (start + length) / 60 % 60,
                  (start + length) % 60, BcdValue(dh), BcdValue(dm), BcdValue(ds));
    rows.push_back(name + "|" + text + date + "|" + description);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The dialog's rows in the same form, sorted.
inline std::vector<std::string> Shown(const std::vector<EpgRow>& rows) {
  std::vector<std::string> shown;
  for (const EpgRow& row : rows)
    shown.push_back(row.name + "|" + row.start + "|" + row.end + "|" + row.duration + "|" + row.date + "|" + row.text);
  std::sort(shown.begin(), shown.end());
  return shown;
}

}  // namespace zun::guide::testing
