// eitdump FILE: runs the EIT filter in a graph behind the demultiplexer (the stream
// scanned first, then played with a program selected so that the filter's "EPG" output
// carries PID 0x12), once for present/following and once for schedule tables, and prints
// each service's events: service id, table, start time in UTC and in local time (the TZ
// setting), duration, name and short text in UTF-8. A start not given (all ones, or digits
// that are no time) prints as "(start not given)", a duration not given as "--:--:--".
//
// The services to collect are the ones whose EIT sections the file carries; they are
// written to an EIT.ini of the tool's own, in a Windows directory of its own: a folder
// made in $TMPDIR (else /tmp) and removed however the tool ends, signals included.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

#include "com/ptr.h"
#include "demux/demux.h"
#include "eit/collector.h"
#include "eit/eit_filter.h"
#include "eit/section_parser.h"
#include "eit_sections.h"
#include "systems/dvb_text.h"
#include "tools/ts_file.h"
#include "tsdemux/demux_graph.h"
#include "win/profile.h"

namespace {

constexpr DWORD kEndOfStreamWaitMs = 600000;
// A multiplex whose PAT names no program with a PMT still carries its guide: the tool then
// tunes as the TV program does, to a program record of its own whose only PID is the null
// packets', which go nowhere.
constexpr int kNullPid = 0x1FFF;
constexpr int kSecondsPerDay = 86400;
constexpr int kUnixEpochMjd = 40587;  // 1970-01-01

constexpr const char* kUsage =
    "usage: eitdump FILE\n"
    "  prints every event of the file's EIT (present/following and schedule of the actual\n"
    "  transport stream): service, table, start in UTC and local time, duration, name | text;\n"
    "  a start the broadcast does not give reads (start not given), such a duration --:--:--\n";

// The tool's Windows directory: made in $TMPDIR, removed on every end. A small process of
// its own makes the folder and removes it once the tool has ended, however it ends (a
// signal, even SIGKILL, included): it holds the reading end of a pipe whose writing end
// only the tool holds, and reads the end of the file when the tool is gone, after which
// nothing can put a file in the folder again.
class WorkingFolder {
 public:
  WorkingFolder() = default;
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  bool Make(std::string& reason) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    pattern.append("/eitdump.XXXXXX");
    int tool_alive[2];
    int made[2];
    if (::pipe2(tool_alive, O_CLOEXEC) != 0 || ::pipe2(made, O_CLOEXEC) != 0) {
      reason = "a pipe: ";
      reason.append(std::strerror(errno));
      return false;
    }
    janitor_ = ::fork();
    if (janitor_ == 0) Janitor(pattern, tool_alive[0], made[1]);
    ::close(tool_alive[0]);
    ::close(made[1]);
    tool_alive_ = tool_alive[1];
    // The janitor's answer: the folder's path, or the cause of its failure.
    std::string answer;
    char buffer[256];
    for (;;) {
      const ssize_t got = ::read(made[0], buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(made[0]);
    if (janitor_ < 0 || answer.empty() || answer[0] != '/') {
      reason = pattern;
      reason.append(": ").append(janitor_ < 0 ? std::strerror(errno) : answer.c_str());
      return false;
    }
    path_ = answer;
    return true;
  }
  ~WorkingFolder() {
    if (!path_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
    }
    if (tool_alive_ >= 0) ::close(tool_alive_);
    if (janitor_ > 0) ::waitpid(janitor_, nullptr, 0);
  }
  const std::string& path() const { return path_; }

 private:
  // The janitor's life: the terminal's signals are for the tool, and it holds none of the
  // tool's files but its ends of the two pipes.
  [[noreturn]] static void Janitor(std::string pattern, int tool_alive, int made) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) std::signal(signal, SIG_IGN);
    const int low = std::min(tool_alive, made), high = std::max(tool_alive, made);
    ::close_range(0, static_cast<unsigned>(low) - 1, 0);
    ::close_range(static_cast<unsigned>(low) + 1, static_cast<unsigned>(high) - 1, 0);
    ::close_range(static_cast<unsigned>(high) + 1, ~0U, 0);
    const bool folder_made = ::mkdtemp(pattern.data()) != nullptr;
    const std::string answer = folder_made ? pattern : std::strerror(errno);
    if (::write(made, answer.data(), answer.size()) < 0) {
      // The tool is gone already; the folder goes below.
    }
    ::close(made);
    char byte = 0;
    for (;;) {
      const ssize_t got = ::read(tool_alive, &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
    }
    if (folder_made) {
      std::error_code ignored;
      std::filesystem::remove_all(pattern, ignored);
    }
    ::_exit(0);
  }

  std::string path_;
  pid_t janitor_ = -1;
  int tool_alive_ = -1;
};

bool WriteList(const char* section, const std::vector<int>& ids) {
  bool written = true;
  for (size_t i = 0; i < ids.size(); ++i) {
    written = WritePrivateProfileString(section, std::to_string(i).c_str(), std::to_string(ids[i]).c_str(),
                                        zun::eit::kEitIniFile) != FALSE &&
              written;
  }
  return WritePrivateProfileString(section, "Count", std::to_string(ids.size()).c_str(), zun::eit::kEitIniFile) !=
             FALSE &&
         written;
}

// "YYYY-MM-DD HH:MM:SS ZONE" of a moment, in UTC or in local time.
std::string Moment(std::time_t seconds, bool local) {
  std::tm parts{};
  if (local) {
    localtime_r(&seconds, &parts);
  } else {
    gmtime_r(&seconds, &parts);
  }
  char text[64];
  std::strftime(text, sizeof text, local ? "%Y-%m-%d %H:%M:%S %Z" : "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

// A text of the tree (as transmitted, selector included) in UTF-8 on one line.
std::string OneLine(const char* text, std::size_t length) {
  if (text == nullptr) return {};
  return zun::systems::DvbTextToUtf8(zun::systems::DvbTextBytes({text, length}), zun::systems::DvbLineBreak::kSpace);
}

// Prints the events the filter collected; the number printed.
int Print(zun::eit::CEitFilter* eit, int count) {
  int printed = 0;
  eit->LockTree();
  for (int i = 0; i < count; ++i) {
    const zun::eit::CEitService* service = eit->GetService(i);
    if (service == nullptr) continue;
    for (int t = 0; t < zun::eit::kMaxTables; ++t) {
      const auto& table = service->tables[static_cast<size_t>(t)];
      if (!table) continue;
      const int table_id =
          service->schedule ? zun::systems::kTableEitScheduleActual + t : zun::systems::kTableEitPfActual;
      for (const auto& section : table->sections) {
        if (!section) continue;
        for (const auto& event : section->events) {
          if (!event) continue;
          // A start or length not given (all ones, or digits that are no time) is said so.
          std::string when = "(start not given)";
          if (const auto start = zun::eit::EventStart(*event)) {
            const std::time_t moment = static_cast<std::time_t>(event->start_date - kUnixEpochMjd) * kSecondsPerDay +
                                       start->hour * 3600 + start->minute * 60 + start->second;
            when = Moment(moment, false) + " (" + Moment(moment, true) + ")";
          }
          char length[16] = "--:--:--";
          if (const auto duration = zun::eit::EventDuration(*event)) {
            std::snprintf(length, sizeof length, "%02d:%02d:%02d", duration->hours, duration->minutes,
                          duration->seconds);
          }
          std::string name, text;
          if (const auto& words = event->short_events[0]) {
            name = OneLine(words->name.get(), words->name_length);
            text = OneLine(words->text.get(), words->text_length);
          }
          std::printf("%d 0x%02X %s %s %s | %s\n", service->service_id, table_id, when.c_str(), length, name.c_str(),
                      text.c_str());
          ++printed;
        }
      }
    }
  }
  eit->UnlockTree();
  return printed;
}

// Plays the stream behind the demultiplexer and prints what the filter collected before
// the graph stops, since a stop resets the filter; false when the graph failed.
bool CollectAndPrint(zun::eit::CEitFilter* eit, zun::tools::TsFileReader& reader,
                     const std::vector<DemuxProgram>& programs, int count, int& printed) {
  bool ended = false;
  const bool played =
      zun::tsdemux::PlayBehindDemux(reader, programs, 1, zun::demux::kEpgPinName, eit, L"Quillorex ZunEIT", L"In", [&] {
        ended = eit->InputPin()->WaitForEndOfStream(kEndOfStreamWaitMs);
        if (ended) printed += Print(eit, count);
      });
  return played && ended;
}

int Run(const std::string& input) {
  zun::tools::TsFileReader reader;
  std::string reason;
  if (!reader.Open(input, reason)) {
    std::fprintf(stderr, "eitdump: cannot read %s\n", reason.c_str());
    return 1;
  }
  const auto pf = zun::eitdump::EitServiceIds(reader, zun::systems::kTableEitPfActual, zun::systems::kTableEitPfActual);
  const auto schedule = zun::eitdump::EitServiceIds(reader, zun::systems::kTableEitScheduleActual,
                                                    zun::systems::kTableEitScheduleActualLast);
  if (reader.failed()) {
    std::fprintf(stderr, "eitdump: cannot read %s\n", reader.error().c_str());
    return 1;
  }
  if (reader.PacketsRead() == 0) {
    std::fprintf(stderr, "eitdump: %s is not a transport stream: no packet in its %llu bytes\n", input.c_str(),
                 static_cast<unsigned long long>(reader.FileBytes()));
    return 1;
  }
  if (pf.empty() && schedule.empty()) {
    std::fprintf(stderr, "eitdump: %s: no whole EIT section of the actual transport stream in its %llu packets\n",
                 input.c_str(), static_cast<unsigned long long>(reader.PacketsRead()));
    return 1;
  }
  if (reader.SkippedBytes() > 0) {
    std::fprintf(stderr, "eitdump: %s: skipped %llu bytes that were not transport packets\n", input.c_str(),
                 static_cast<unsigned long long>(reader.SkippedBytes()));
  }

  WorkingFolder folder;
  if (!folder.Make(reason)) {
    std::fprintf(stderr, "eitdump: cannot make a working folder %s\n", reason.c_str());
    return 1;
  }
  // The EIT.ini and the locks of its writes are the tool's own and go with the folder.
  setenv("ZUN_WINDIR", folder.path().c_str(), 1);
  setenv("ZUN_RUNTIME_DIR", (std::filesystem::path(folder.path()) / "run").c_str(), 1);
  if (!WriteList(zun::eit::kPresentFollowingSection, pf) || !WriteList(zun::eit::kScheduleSection, schedule)) {
    std::fprintf(stderr, "eitdump: cannot write the service list in %s: %s\n", folder.path().c_str(),
                 std::strerror(errno));
    return 1;
  }
  std::vector<DemuxProgram> programs = zun::tsdemux::ScanPrograms(reader).programs;
  if (programs.empty()) {
    DemuxProgram tuned{};
    tuned.index = 1;
    tuned.videoPid = kNullPid;
    programs.push_back(tuned);
  }

  zun::com::ComPtr<zun::eit::CEitFilter> eit(new zun::eit::CEitFilter(nullptr));
  int printed = 0;
  for (int mode = 0; mode < 2; ++mode) {
    const auto& ids = mode == 0 ? pf : schedule;
    if (ids.empty()) continue;
    eit->Reset();
    eit->SetScheduleMode(mode);
    if (!CollectAndPrint(eit.Get(), reader, programs, static_cast<int>(ids.size()), printed)) {
      if (reader.failed()) {
        std::fprintf(stderr, "eitdump: cannot read %s\n", reader.error().c_str());
      } else {
        std::fprintf(stderr, "eitdump: the graph could not be built\n");
      }
      return 1;
    }
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "eitdump: cannot write standard output: %s\n", std::strerror(errno));
    return 1;
  }
  if (printed == 0) {
    std::fprintf(stderr, "eitdump: %s: no event could be read from its EIT sections\n", input.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2 || (argv[1][0] == '-' && argv[1][1] != '\0')) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return Run(argv[1]);
}
