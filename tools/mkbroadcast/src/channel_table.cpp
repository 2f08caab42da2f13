#include "mkbroadcast/channel_table.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chanvault/chanvault.h"
#include "clustora/clustora.h"
#include "mkbroadcast/multiplex.h"
#include "mkbroadcast/shipped.h"
#include "sim/transmitter/transmitter.h"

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

// The programs of every shipped multiplex in page order: per multiplex its services as the
// demultiplexer lists them (1-based, in the order of the program association table).
int ShippedProgramCount() {
  int count = 0;
  for (const MultiplexPlan& plan : ShippedPlans()) count += static_cast<int>(plan.services.size());
  return count;
}

// Adds the services of `plan` to `channel`; `number` counts the programs of the page.
bool AddPrograms(const MultiplexPlan& plan, FreqChannel* channel, int* number) {
  for (std::size_t s = 0; s < plan.services.size(); ++s) {
    FreqProgram* program = NewProgram();
    if (program == nullptr) return false;
    const ServicePids pids = PidsOf(s);
    program->id = static_cast<int>(s) + 1;
    const std::string& name = plan.services[s].name;
    std::memcpy(program->name, name.data(), std::min<std::size_t>(name.size(), FREQ_NAME_BYTES));
    program->pageId = kShippedPageId;
    program->channelId = channel->id;
    program->programNumber = ++*number;
    program->videoPid = pids.video;
    program->audioPid = pids.audio;
    program->lockMode = FREQ_LOCK_NONE;
    AddNewProgram(channel, program);
  }
  channel->servicesFound = 1;
  return true;
}

}  // namespace

bool WriteShippedChannelTable(const std::filesystem::path& file) {
  FreqTable* table = NewTable();
  FreqPage* page = NewPage();
  if (table == nullptr || page == nullptr) return false;
  page->id = kShippedPageId;
  std::strncpy(page->name, kShippedLocation, FREQ_NAME_BYTES - 1);
  page->spare2 = kLanguageEnglishUs;
  page->spare3 = kVideoStandardPalBg;
  page->scanStartKHz = kScanStartKhz;
  page->scanEndKHz = kScanEndKhz;
  page->bandwidthMHz = 8;
  AddNewPage(table, page);
  int id = 0;
  int number = 0;
  bool complete = true;
  const std::vector<MultiplexPlan> plans = ShippedPlans();
  for (const sim::Multiplex& multiplex : sim::ShippedMultiplexes()) {
    FreqChannel* channel = NewChannel();
    if (channel == nullptr) {
      complete = false;
      break;
    }
    channel->id = ++id;
    std::snprintf(channel->name, FREQ_NAME_BYTES, "CH%d",
                  kFirstUhfChannel + (multiplex.frequency_khz - kUhfChannel21Khz) / kUhfChannelWidthKhz);
    channel->frequencyKHz = multiplex.frequency_khz;
    AddNewChannel(page, channel);
    for (const MultiplexPlan& plan : plans) {
      if (plan.frequency_khz == multiplex.frequency_khz && !AddPrograms(plan, channel, &number)) complete = false;
    }
  }
  if (complete) WriteDataIntoFile(table, file.c_str());
  DeleTable(table);
  std::error_code missing;
  return complete && std::filesystem::is_regular_file(file, missing);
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
