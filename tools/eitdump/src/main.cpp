// eitdump FILE: runs the EIT filter in a graph behind the demultiplexer (the stream
// scanned first, then played with a program selected so that the filter's "EPG" output
// carries PID 0x12), once for present/following and once for schedule tables, and prints
// each service's events: service id, table, start time (UTC), duration, name and short
// text.
//
// The services to collect are the ones whose EIT sections the file carries; they are
// written to an EIT.ini of the tool's own, in a Windows directory of its own.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "com/ptr.h"
#include "demux/demux.h"
#include "demux_graph.h"
#include "eit/eit_filter.h"
#include "eit/section_parser.h"
#include "pid_reader.h"
#include "win/profile.h"

namespace {

constexpr DWORD kEndOfStreamWaitMs = 600000;
// A multiplex whose PAT names no program with a PMT still carries its guide: the tool then
// tunes as the TV program does, to a program record of its own whose only PID is the null
// packets', which go nowhere.
constexpr int kNullPid = 0x1FFF;

int FromBcd(uint8_t value) { return (value >> 4) * 10 + (value & 0x0F); }

void WriteList(const char* section, const std::vector<int>& ids) {
  for (size_t i = 0; i < ids.size(); ++i) {
    WritePrivateProfileString(section, std::to_string(i).c_str(), std::to_string(ids[i]).c_str(), zun::eit::kEitIniFile);
  }
  WritePrivateProfileString(section, "Count", std::to_string(ids.size()).c_str(), zun::eit::kEitIniFile);
}

void Print(zun::eit::CEitFilter* eit, int count);

// Plays the stream behind the demultiplexer and prints what the filter collected before
// the graph stops, since a stop resets the filter.
bool CollectAndPrint(zun::eit::CEitFilter* eit, const std::vector<uint8_t>& stream,
                     const std::vector<DemuxProgram>& programs, int count) {
  bool ended = false;
  const bool played =
      zun::tsdemux::PlayBehindDemux(stream, programs, 1, zun::demux::kEpgPinName, eit, L"Quillorex ZunEIT", L"In", [&] {
        ended = eit->InputPin()->WaitForEndOfStream(kEndOfStreamWaitMs);
        if (ended) Print(eit, count);
      });
  return played && ended;
}

void Print(zun::eit::CEitFilter* eit, int count) {
  eit->LockTree();
  for (int i = 0; i < count; ++i) {
    const zun::eit::CEitService* service = eit->GetService(i);
    if (service == nullptr) continue;
    for (int t = 0; t < zun::eit::kMaxTables; ++t) {
      const auto& table = service->tables[static_cast<size_t>(t)];
      if (!table) continue;
      const int table_id = service->schedule ? zun::eit::kScheduleActualFirst + t : zun::eit::kPresentFollowingActual;
      for (const auto& section : table->sections) {
        if (!section) continue;
        for (const auto& event : section->events) {
          if (!event) continue;
          const auto date = zun::eit::DateFromMjd(event->start_date);
          std::string name, text;
          if (event->short_event_count > 0) {
            if (event->short_events[0]->name) name = event->short_events[0]->name.get();
            if (event->short_events[0]->text) text = event->short_events[0]->text.get();
          }
          std::printf("%d 0x%02X %04d-%02d-%02d %02d:%02d:%02d %02d:%02d:%02d %s | %s\n", service->service_id, table_id,
                      date.year, date.month, date.day, FromBcd(event->start_hour), FromBcd(event->start_minute),
                      FromBcd(event->start_second), FromBcd(event->duration_hours), FromBcd(event->duration_minutes),
                      FromBcd(event->duration_seconds), name.c_str(), text.c_str());
        }
      }
    }
  }
  eit->UnlockTree();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: eitdump FILE\n");
    return 2;
  }
  const auto stream = zun::tools::ReadWholeFile(argv[1]);
  if (!stream) {
    std::fprintf(stderr, "eitdump: cannot read %s\n", argv[1]);
    return 1;
  }
  char folder[] = "/tmp/eitdump.XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  setenv("ZUN_WINDIR", folder, 1);
  std::vector<DemuxProgram> programs = zun::tsdemux::ScanPrograms(*stream).programs;
  if (programs.empty()) {
    DemuxProgram tuned{};
    tuned.index = 1;
    tuned.videoPid = kNullPid;
    programs.push_back(tuned);
  }
  const auto pf = zun::tools::EitServiceIds(*stream, zun::eit::kPresentFollowingActual, zun::eit::kPresentFollowingActual);
  const auto schedule = zun::tools::EitServiceIds(*stream, zun::eit::kScheduleActualFirst, zun::eit::kScheduleActualLast);
  WriteList(zun::eit::kPresentFollowingSection, pf);
  WriteList(zun::eit::kScheduleSection, schedule);

  int result = 0;
  auto* eit = new zun::eit::CEitFilter(nullptr);
  eit->AddRef();
  for (int mode = 0; mode < 2; ++mode) {
    const auto& ids = mode == 0 ? pf : schedule;
    if (ids.empty()) continue;
    eit->Reset();
    eit->SetScheduleMode(mode);
    if (!CollectAndPrint(eit, *stream, programs, static_cast<int>(ids.size()))) {
      std::fprintf(stderr, "eitdump: the graph could not be built\n");
      result = 1;
      break;
    }
  }
  eit->Release();
  std::filesystem::remove_all(folder);
  return result;
}
