/*
 * Turns transport stream samples into a tree of services, tables and sections, and decides when
 * the tree is whole. HandleSample drives it under the exclusive tree lock: it loads the service
 * list from the ini file when one is pending, then feeds packets to the assembler, which hands
 * finished sections to DispatchSection and on to StoreSection. The mode chooses both the ini
 * section and the table ids taken. Completion is reported through HandleSample's return value, one
 * sample after the one that filled the last gap. Reset drops the tree and makes the next sample
 * start again from the list.
 */
#include "eit/collector.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "eit/section_parser.h"
#include "systems/section.h"
#include "systems/tables.h"
#include "win/clock.h"
#include "win/profile.h"

namespace zun::eit {
namespace {

constexpr size_t kSectionLengthFieldEnd = 3;  // table_id and the 12-bit section_length
constexpr int kSegmentSize = 8;
constexpr DWORD kProfileBuffer = 256;

// One completion announcement per collection, for the whole module.
std::atomic<bool> g_completion_sent{false};

// An absent key yields the fallback text, and a value with no leading number reads as 0, as strtol
// does.
int ReadProfileNumber(const char* section, const char* key, const char* fallback) {
  char value[kProfileBuffer] = {};
  GetPrivateProfileString(section, key, fallback, value, kProfileBuffer, kEitIniFile);
  return static_cast<int>(std::strtol(value, nullptr, 10));
}

}  // namespace

Collector::Collector() = default;
Collector::~Collector() = default;

// StoreSection subtracts the first schedule id from the table id to get a slot, so the lower bound
// here is what keeps that slot from going negative.
bool Collector::Accepted(uint8_t table_id) const {
  if (mode_ == CollectionMode::kPresentFollowing) return table_id == systems::kTableEitPfActual;
  return table_id >= systems::kTableEitScheduleActual && table_id <= systems::kTableEitScheduleActualLast;
}

bool Collector::LoadList() {
  // An empty list is looked for again, but not more than once a second.
  const uint32_t now = GetTickCount();
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
  // gives 0x200, that is 512 ms.
  if (have_read_list_ && now - last_list_read_ms_ < kListRetryMs) return false;
  have_read_list_ = true;
  last_list_read_ms_ = now;
  const char* section = mode_ == CollectionMode::kSchedule ? kScheduleSection : kPresentFollowingSection;
  int count = ReadProfileNumber(section, "Count", "0");
  if (count <= 0) {
    loaded_ = false;
    return false;
  }
  count = std::min(count, kMaxServices);
  std::vector<std::unique_ptr<CEitService>> services;
  for (int i = 0; i < count; ++i) {
    auto service = std::make_unique<CEitService>();
    // A key that is absent gives -1, which matches no broadcast service id. The entry still takes
    // its place, so list indexes equal the ini keys, but it holds back completion.
    service->service_id = ReadProfileNumber(section, std::to_string(i).c_str(), "-1");
    service->schedule = mode_ == CollectionMode::kSchedule ? 1 : 0;
    services.push_back(std::move(service));
  }
  // The list is built aside and moved in whole. If an allocation throws before this, load_pending_
  // stays set and a later sample tries again.
  services_ = std::move(services);
  loaded_ = true;
  load_pending_ = false;
  return true;
}

bool Collector::HandleSample(std::span<const uint8_t> data) {
  std::unique_lock lock(tree_lock_);
  if (load_pending_) LoadList();
  if (!loaded_) return false;
  // Checked before the packets are read, so the sample that completes the tree returns false and
  // the next one announces it. The exchange succeeds for one caller until the flag is cleared
  // again.
  if (IsCompleteLocked()) {
    bool expected = false;
    return g_completion_sent.compare_exchange_strong(expected, true);
  }
  if (awaiting_start_) g_completion_sent = false;
  // Whole packets are read and a shorter tail is passed over: of 400 bytes, the packets at 0 and
  // 188 are used. A packet without the sync byte ends the sample, since the alignment of what
  // follows is unknown.
  for (size_t offset = 0; offset + kTsPacketSize <= data.size(); offset += kTsPacketSize) {
    const uint8_t* packet = data.data() + offset;
    if (packet[0] != kTsSyncByte) break;
    const systems::TsHeader header = systems::ParseTsHeader(packet);
    if (awaiting_start_) {
      if (!StartsCollection(packet, header)) continue;
      awaiting_start_ = false;
    }
    assembler_.Push(packet, header, [this](std::span<const uint8_t> section) { DispatchSection(section); });
  }
  return false;
}

// The first payload byte is the pointer field; 0 means that a section starts right behind it, so
// the next byte is its table_id. A collection thus starts at a section's first byte and not in the
// middle of one.
bool Collector::StartsCollection(const uint8_t* packet, const systems::TsHeader& header) const {
  if (!header.payload_unit_start || header.transport_error || header.scrambling != 0) return false;
  const std::span<const uint8_t> payload = systems::TsPayload(packet, header);
  return payload.size() > 1 && payload[0] == 0 && Accepted(payload[1]);
}

void Collector::DispatchSection(std::span<const uint8_t> section) {
  // The assembly's bytes are the section's own; one that does not read whole, its CRC
  // included, is damaged.
  if (systems::SectionSize(section) != section.size()) return;
  const auto eit = systems::Eit::Parse(section);
  if (!eit || !Accepted(eit->table_id)) return;
  for (auto& service : services_) {
    // Complete services are passed over, so if an id is listed twice, the first entry takes the
    // sections until it is complete and the second takes those that follow.
    if (!service->complete && service->service_id == eit->service_id) {
      StoreSection(*service, section, *eit);
      return;
    }
  }
}

void Collector::StoreSection(CEitService& service, std::span<const uint8_t> bytes, const systems::Eit& eit) {
  const uint8_t table_id = eit.table_id;
  service.table_id = table_id;
  service.last_table_id = eit.last_table_id;
  // Table 0x50 goes to slot 0 and 0x51 to slot 1; present/following has the one slot 0.
  const size_t slot =
      table_id == systems::kTableEitPfActual ? 0 : static_cast<size_t>(table_id - systems::kTableEitScheduleActual);
  auto& table = service.tables[slot];
  if (!table) table = std::make_unique<CEitTable>();
  const uint8_t number = eit.section_number;
  table->section_number = number;
  table->last_section_number = eit.last_section_number;
  auto& section = table->sections[number];
  // Broadcasts repeat their sections. The first copy is kept, so pointers into the tree hold until
  // the services themselves are dropped.
  if (table->complete || (section && section->complete)) return;
  section = std::make_unique<CEitSection>();
  ++table->section_count;
  section->raw = std::make_unique<uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), section->raw.get());
  // section_length counts the bytes behind its own field, so a section of 30 bytes has 27.
  section->section_length = static_cast<uint16_t>(bytes.size() - kSectionLengthFieldEnd);
  section->received = static_cast<uint16_t>(bytes.size());
  section->complete = 1;
  FillSection(*section, eit);
  section->parsed = 1;
  if (TableIsComplete(*table)) table->complete = 1;

  if (service.complete) return;
  // The ids run from the first schedule table to last_table_id: 0x51 - 0x4F gives 2 tables. A
  // broadcast last_table_id may lie outside the range, so the count is checked before it bounds
  // the loop.
  service.table_count =
      mode_ == CollectionMode::kPresentFollowing ? 1 : service.last_table_id - (systems::kTableEitScheduleActual - 1);
  if (service.table_count < 1 || service.table_count > kMaxTables) return;
  for (int i = 0; i < service.table_count; ++i) {
    if (!service.tables[static_cast<size_t>(i)] || !service.tables[static_cast<size_t>(i)]->complete) return;
  }
  service.complete = 1;
}

// Section numbers go in segments of eight, and a segment may end early. With sections 0 (segment
// last 0), 8 and 9 (segment last 9) and last section 9, the table is complete although 1 to 7 do
// not exist. Without section 0 the end of the table is unknown, so the answer is false.
bool TableIsComplete(const CEitTable& table) {
  if (table.complete) return true;
  const CEitSection* first = table.sections[0].get();
  if (first == nullptr) return false;
  for (int start = 0; start <= first->last_section_number; start += kSegmentSize) {
    const CEitSection* head = table.sections[static_cast<size_t>(start)].get();
    if (head == nullptr) return false;
    const int segment_last = head->segment_last_section_number;
    // The segment's first number is found by rounding down: for 9 it is 9 - 1 = 8, and 8 and 9 are
    // checked.
    for (int number = segment_last - segment_last % kSegmentSize; number <= segment_last; ++number) {
      const CEitSection* section = table.sections[static_cast<size_t>(number)].get();
      if (section == nullptr || !section->parsed) return false;
    }
  }
  return true;
}

// The caller holds the tree lock; HandleSample already has it exclusively and so cannot go through
// IsComplete. An empty list is not complete.
bool Collector::IsCompleteLocked() const {
  if (services_.empty()) return false;
  for (const auto& service : services_) {
    if (!service->complete) return false;
  }
  return true;
}

bool Collector::IsComplete() {
  std::shared_lock lock(tree_lock_);
  return IsCompleteLocked();
}

// No lock is taken here. The caller holds the tree lock for as long as it uses the pointer,
// because Reset destroys the service.
CEitService* Collector::GetService(int index) {
  if (index < 0 || index >= static_cast<int>(services_.size())) return nullptr;
  return services_[static_cast<size_t>(index)].get();
}

// Clearing have_read_list_ lets the next sample read the list at once, without waiting out the
// retry interval. The assembler is cleared too, so that half a section from before is not joined
// to later packets.
void Collector::Reset() {
  std::unique_lock lock(tree_lock_);
  services_.clear();
  assembler_.Clear();
  load_pending_ = true;
  loaded_ = false;
  have_read_list_ = false;
  awaiting_start_ = true;
}

}  // namespace zun::eit
