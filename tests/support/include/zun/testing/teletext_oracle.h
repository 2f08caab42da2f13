// What ffmpeg's libzvbi teletext decoder reads from a transport stream, for the tests that
// compare the suite's teletext pages with it: the rows of the last version of a page, taken
// from the SubRip text ffmpeg writes for it.
#pragma once

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "zun/testing/run_command.h"

namespace zun::testing {

// The text lines of the last block of a SubRip text: each block is its number, its times,
// then its lines, and ends at an empty line. Line ends may be "\r\n".
inline std::vector<std::string> LastSubtitleLines(const std::string& srt) {
  std::vector<std::string> block, last;
  std::istringstream in(srt);
  int line_in_block = 0;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      if (!block.empty()) last = block;
      block.clear();
      line_in_block = 0;
      continue;
    }
    if (++line_in_block > 2) block.push_back(line);  // after the number and the times
  }
  if (!block.empty()) last = block;
  return last;
}

// The rows (1..n, the header row left out) of the last version of teletext page `page` that
// ffmpeg decodes from the subtitle stream `map` of `stream` ("0:s:0" the first one,
// "0:p:<service>:s" the one of a service). `page` is written as three hexadecimal digits, as
// ffmpeg names pages: magazine 8 is 0x800..0x8FF. Empty when ffmpeg reads nothing.
inline std::vector<std::string> TeletextOracleRows(const std::filesystem::path& stream, int page,
                                                   const std::string& map = "0:s:0") {
  char number[8];
  std::snprintf(number, sizeof number, "%03X", page);
  std::string command = "ffmpeg -v error -fix_teletext_pts 0 -txt_format text -txt_page ";
  command.append(number).append(" -i '").append(stream.string()).append("' -map ").append(map);
  command.append(" -f srt - 2>&1");
  return LastSubtitleLines(RunCommand(command));
}

}  // namespace zun::testing
