#include "mkbroadcast/channel_table.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "chanvault/chanvault.h"
#include "clustora/clustora.h"
#include "mkbroadcast/multiplex.h"
#include "mkbroadcast/shipped.h"

namespace zun::mkbroadcast {
namespace {

constexpr int kUhfChannel21Khz = 474000;
constexpr int kUhfChannelWidthKhz = 8000;
constexpr int kFirstUhfChannel = 21;
// The location's all-channel scan covers UHF channels 21 to 69 (its first try is one step
// above the start).
constexpr int kScanStartKhz = kUhfChannel21Khz - kUhfChannelWidthKhz;
constexpr int kScanEndKhz = 858000;
constexpr int kLanguageEnglishUs = 0x0409;
constexpr int kVideoStandardPalBg = 4;
constexpr int kShippedPageId = 1;
constexpr int kShippedGroupId = 1;

// The programs of the shipped multiplexes, all of which the first location receives.
int ShippedProgramCount() {
  int count = 0;
  for (const MultiplexPlan& plan : ShippedPlans()) count += static_cast<int>(plan.services.size());
  return count;
}

// A language code as the demultiplexer keeps it: three letters, the first in the highest
// byte.
int LanguageCode(const std::string& language) {
  int code = 0;
  for (std::size_t i = 0; i < 3; ++i)
    code = (code << 8) | (i < language.size() ? static_cast<unsigned char>(language[i]) : 0);
  return code;
}

// Adds the services of `plan` to `channel` as the demultiplexer lists them (1-based, in
// the order of the program association table) with what a scan keeps of each: its service
// id, the multiplex's ids and EIT flags from the service description table (which the
// guide collects events by), and its teletext; `number` counts the programs of the page.
bool AddPrograms(const MultiplexPlan& plan, FreqChannel* channel, int page_id, int* number) {
  for (std::size_t s = 0; s < plan.services.size(); ++s) {
    FreqProgram* program = NewProgram();
    if (program == nullptr) return false;
    // Chanvault releases the sub-records with the program.
    program->serviceInfo = static_cast<ProgramServiceInfo*>(std::calloc(1, sizeof(ProgramServiceInfo)));
    program->extraInfo = static_cast<ProgramExtraInfo*>(std::calloc(1, sizeof(ProgramExtraInfo)));
    if (program->serviceInfo == nullptr || program->extraInfo == nullptr) {
      FreeProgram(program->serviceInfo);
      FreeProgram(program->extraInfo);
      FreeProgram(program);
      return false;
    }
    const ServicePids pids = PidsOf(s);
    program->id = static_cast<int>(s) + 1;
    const std::string& name = plan.services[s].name;
    std::memcpy(program->name, name.data(), std::min<std::size_t>(name.size(), FREQ_NAME_BYTES));
    program->pageId = page_id;
    program->channelId = channel->id;
    program->programNumber = ++*number;
    program->videoPid = pids.video;
    program->audioPid = pids.audio;
    program->lockMode = FREQ_LOCK_NONE;
    ProgramServiceInfo& service = *program->serviceInfo;
    service.serviceId = plan.services[s].service_id;
    service.transportStreamId = plan.transport_stream_id;
    service.originalNetworkId = plan.original_network_id;
    service.eitPresentFollowing = 1;
    service.eitSchedule = 1;
    program->extraInfo->teletextPid = pids.teletext;
    program->extraInfo->teletextLanguage = LanguageCode(plan.services[s].language);
    AddNewProgram(channel, program);
  }
  channel->servicesFound = 1;
  return true;
}

}  // namespace

FrequencyPlan ShippedFrequencyPlan() {
  const auto uhf = [](int number) {
    return PlannedChannel{"CH" + std::to_string(number),
                          kUhfChannel21Khz + (number - kFirstUhfChannel) * kUhfChannelWidthKhz};
  };
  PlannedLocation valley{kShippedLocation, kLanguageEnglishUs, kVideoStandardPalBg, kScanStartKhz, kScanEndKhz, 8, {}};
  for (const int number : {21, 24, 27, 30}) valley.channels.push_back(uhf(number));
  PlannedLocation west{
      kShippedSecondLocation, kLanguageEnglishUs, kVideoStandardPalBg, kScanStartKhz, kScanEndKhz, 8, {}};
  for (const int number : {35, 41, 48}) west.channels.push_back(uhf(number));
  return {valley, west};
}

bool WriteChannelTable(const FrequencyPlan& plan, const std::filesystem::path& file) {
  FreqTable* table = NewTable();
  if (table == nullptr) return false;
  const std::vector<MultiplexPlan> multiplexes = ShippedPlans();
  bool complete = true;
  int page_id = 0;
  for (const PlannedLocation& location : plan) {
    const bool bandwidth_known =
        location.bandwidth_mhz == 6 || location.bandwidth_mhz == 7 || location.bandwidth_mhz == 8;
    if (location.name.empty() || location.name.size() >= FREQ_NAME_BYTES || !bandwidth_known) {
      complete = false;
      break;
    }
    FreqPage* page = NewPage();
    if (page == nullptr) {
      complete = false;
      break;
    }
    page->id = ++page_id;
    location.name.copy(page->name, location.name.size());
    page->spare2 = location.language_id;
    page->spare3 = location.video_standard;
    page->scanStartKHz = location.scan_start_khz;
    page->scanEndKHz = location.scan_end_khz;
    page->bandwidthMHz = location.bandwidth_mhz;
    AddNewPage(table, page);
    int id = 0;
    int number = 0;
    for (const PlannedChannel& planned : location.channels) {
      if (planned.name.size() >= FREQ_NAME_BYTES || planned.frequency_khz <= 0) {
        complete = false;
        break;
      }
      FreqChannel* channel = NewChannel();
      if (channel == nullptr) {
        complete = false;
        break;
      }
      channel->id = ++id;
      planned.name.copy(channel->name, planned.name.size());
      channel->frequencyKHz = planned.frequency_khz;
      AddNewChannel(page, channel);
      for (const MultiplexPlan& multiplex : multiplexes) {
        if (multiplex.frequency_khz == planned.frequency_khz && !AddPrograms(multiplex, channel, page->id, &number)) {
          complete = false;
        }
      }
    }
    if (!complete) break;
  }
  // The table library says nothing of a failed write and keeps the old file then, so the
  // table goes to a name of this run's own first: only a file that is there afterwards is
  // the new one, and only it replaces the target. An old table never passes for the new.
  std::filesystem::path fresh = file;
  fresh += ".new-" + std::to_string(::getpid());
  std::error_code ignored;
  std::filesystem::remove(fresh, ignored);
  if (complete) WriteDataIntoFile(table, fresh.c_str());
  DeleTable(table);
  bool written = complete && std::filesystem::is_regular_file(fresh, ignored);
  if (written) {
    std::error_code renamed;
    std::filesystem::rename(fresh, file, renamed);
    written = !renamed;
  }
  std::filesystem::remove(fresh, ignored);
  return written;
}

bool WriteShippedChannelTable(const std::filesystem::path& file) {
  return WriteChannelTable(ShippedFrequencyPlan(), file);
}

bool WriteShippedGroups(const std::filesystem::path& file) {
  GroupIndex* index = NewGroupIndex();
  GroupEntry* group = NewOneGroup();
  if (index == nullptr || group == nullptr) {
    if (group != nullptr) FreeOneGroup(group);
    if (index != nullptr) FreeOneGroup(index);
    return false;
  }
  group->id = kShippedGroupId;
  std::memcpy(group->name, kShippedGroup, std::min<std::size_t>(std::strlen(kShippedGroup), GROUP_NAME_BYTES));
  group->pageId = kShippedPageId;
  group->kind = GROUP_KIND_QUICK_SCAN;
  index->firstGroup = index->lastGroup = index->currentGroup = group;
  index->groupCount = 1;
  index->currentGroupId = kShippedGroupId;
  bool complete = true;
  for (int number = 1; number <= ShippedProgramCount(); ++number) {
    GroupProgramRef* ref = NewOneGProgram();
    if (ref == nullptr) {
      complete = false;
      break;
    }
    ref->programNumber = static_cast<std::uint16_t>(number);
    if (group->lastRef != nullptr) {
      group->lastRef->next = ref;
    } else {
      group->firstRef = ref;
    }
    group->lastRef = ref;
    ++group->refCount;
  }
  const int written = complete ? WriteGroupDataBaseFile(file.c_str(), index) : 0;
  FreeGroupIndex(index);
  FreeOneGroup(index);
  return written == 1;
}

}  // namespace zun::mkbroadcast
