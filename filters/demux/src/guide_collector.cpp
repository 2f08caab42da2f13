#include "guide_collector.h"

#include <algorithm>
#include <cstring>

#include "systems/fields.h"
#include "ts_packet.h"

namespace zun::demux {
namespace {

constexpr int kTableEitPfActual = 0x4E;
constexpr int kLastScheduleTable = 0x5F;
constexpr std::size_t kEitHeaderBytes = 14;
constexpr std::size_t kCrcBytes = 4;
constexpr std::size_t kSectionLengthWithoutEvents = 15;
constexpr std::uint8_t kTagShortEvent = 0x4D;
constexpr std::uint8_t kTagExtendedEvent = 0x4E;
constexpr std::uint8_t kTagComponent = 0x50;
constexpr std::uint8_t kTagContent = 0x54;
constexpr std::uint8_t kTagParentalRating = 0x55;

using systems::Read16;
int Read24(const std::uint8_t* bytes) {
  return (bytes[0] << 16) | (bytes[1] << 8) | bytes[2];
}

// A length-prefixed text at `at` inside [at, end); empty when it does not fit.
std::string Text(std::span<const std::uint8_t> body, std::size_t& at) {
  if (at >= body.size()) return {};
  const std::size_t length = body[at];
  const std::size_t from = at + 1;
  at = from + length;
  if (at > body.size()) return {};
  return std::string(body.begin() + static_cast<std::ptrdiff_t>(from), body.begin() + static_cast<std::ptrdiff_t>(at));
}

std::string Language(std::span<const std::uint8_t> body, std::size_t at) {
  if (at + 3 > body.size()) return {};
  return std::string(body.begin() + static_cast<std::ptrdiff_t>(at),
                     body.begin() + static_cast<std::ptrdiff_t>(at + 3));
}

void ReadDescriptor(EitEventRecord& event, std::uint8_t tag, std::span<const std::uint8_t> body) {
  switch (tag) {
    case kTagShortEvent:
      if (!event.short_event) {
        EitEventRecord::ShortEvent record{Language(body, 0), {}, {}};
        std::size_t at = 3;
        record.name = Text(body, at);
        record.text = Text(body, at);
        event.short_event = record;
      }
      break;
    case kTagComponent:
      if (!event.component && body.size() >= 6) {
        EitEventRecord::Component record;
        record.stream_content = body[0] & 0x0F;
        record.component_type = body[1];
        record.component_tag = body[2];
        record.language = Language(body, 3);
        if (body.size() > 6) record.text.assign(body.begin() + 6, body.end());
        event.component = record;
      }
      break;
    case kTagContent:
      if (!event.content) {
        EitEventRecord::Content record;
        if (body.size() >= 2) {
          record.level1 = body[0] >> 4;
          record.level2 = body[0] & 0x0F;
          record.user1 = body[1] >> 4;
          record.user2 = body[1] & 0x0F;
        }
        event.content = record;
      }
      break;
    case kTagParentalRating:
      if (!event.parental_rating) {
        EitEventRecord::Rating record;
        if (body.size() >= 4) {
          record.country = Language(body, 0);
          record.rating = body[3];
        }
        event.parental_rating = record;
      }
      break;
    case kTagExtendedEvent:
      if (!event.extended_event && body.size() >= 5) {
        EitEventRecord::ExtendedEvent record;
        record.language = Language(body, 1);
        const std::size_t items_length = body[4];
        std::size_t at = 5;
        if (items_length > 0 && at + items_length <= body.size()) {
          std::size_t item = at;
          record.item_description = Text(body.first(at + items_length), item);
          record.item_text = Text(body.first(at + items_length), item);
        }
        at += items_length;
        record.text = Text(body, at);
        event.extended_event = record;
      }
      break;
    default:
      break;
  }
}

}  // namespace

bool GuideCollector::Prepare(const ProgramList& list) {
  Free();
  for (const auto& record : list.Records()) {
    if (record->eitPresentFollowing != 1) continue;
    Service service;
    service.service_id = record->serviceId;
    service.name.assign(record->name, strnlen(record->name, sizeof(record->name)));
    services_.push_back(std::move(service));
  }
  if (services_.empty()) return false;
  prepared_count_ = static_cast<int>(services_.size());
  running_ = true;
  finished_ = false;
  result_built_ = false;
  current_ = 0;
  first_section_seen_ = -1;
  assembler_.Clear();
  return true;
}

void GuideCollector::PushPacket(const std::uint8_t* packet) {
  if (packet[0] != kTsSyncByte) return;
  const TsHeader header = ParseTsHeader(packet);
  if (header.pid != kPidEit || header.transport_error) return;
  assembler_.Push(packet, header, [this](std::span<const std::uint8_t> section) { TakeSection(section); });
}

void GuideCollector::TakeSection(std::span<const std::uint8_t> section) {
  if (section.size() < kEitHeaderBytes) return;
  const int table = section[0];
  if (table == kTableEitPfActual || table < kFirstScheduleTable || table > kLastScheduleTable) return;
  if (current_ >= services_.size()) {
    finished_ = true;
    return;
  }
  Service& service = services_[current_];
  if (Read16(&section[3]) != service.service_id) return;
  if (!service.prepared) {
    if (table != kFirstScheduleTable) return;
    service.prepared = true;
    service.last_table_id = std::clamp<int>(section[13], kFirstScheduleTable, kLastScheduleTable);
    for (int t = 0; t < kScheduleTables; ++t) {
      service.tables[static_cast<std::size_t>(t)].clear();
      if (kFirstScheduleTable + t <= service.last_table_id) {
        service.tables[static_cast<std::size_t>(t)].resize(kSectionsPerTable);
      }
    }
  }
  auto& slots = service.tables[static_cast<std::size_t>(table - kFirstScheduleTable)];
  const int number = section[6];
  if (slots.empty() || slots[static_cast<std::size_t>(number)].has_value()) return;
  SectionRecord& record = slots[static_cast<std::size_t>(number)].emplace();
  record.bytes.assign(section.begin(), section.end());
  record.collected = section.size();
  record.complete = true;
  OnSectionComplete(number, section[7]);
}

void GuideCollector::OnSectionComplete(int section_number, int last_section_number) {
  const bool service_complete = section_number == last_section_number || section_number == first_section_seen_;
  if (first_section_seen_ == -1) first_section_seen_ = section_number;
  if (!service_complete) return;
  services_[current_].complete = true;
  ++current_;
  first_section_seen_ = -1;
}

void GuideCollector::Build() {
  for (Service& service : services_) {
    for (auto& table : service.tables) {
      for (auto& slot : table) {
        if (!slot || !slot->complete) continue;
        const std::vector<std::uint8_t>& bytes = slot->bytes;
        if (bytes.size() < kEitHeaderBytes + kCrcBytes || bytes.size() - 3 == kSectionLengthWithoutEvents) {
          continue;
        }
        const std::span<const std::uint8_t> events(bytes.data(), bytes.size() - kCrcBytes);
        constexpr std::size_t kEventHeader = 12;
        const std::size_t at = kEitHeaderBytes;
        if (at + kEventHeader > events.size()) continue;
        EitEventRecord event;
        event.service_id = Read16(&bytes[3]);
        event.event_id = Read16(&events[at]);
        event.start_mjd = Read16(&events[at + 2]);
        event.start_bcd = Read24(&events[at + 4]);
        event.duration_bcd = Read24(&events[at + 7]);
        event.running_status = events[at + 10] & 0xE0;
        event.free_ca_mode = events[at + 10] & 0x10;
        const std::size_t loop_end =
            std::min(events.size(), at + kEventHeader + static_cast<std::size_t>(Read16(&events[at + 10]) & 0x0FFF));
        for (std::size_t d = at + kEventHeader; d + 2 <= loop_end;) {
          const std::size_t length = events[d + 1];
          if (d + 2 + length > loop_end) break;
          ReadDescriptor(event, events[d], events.subspan(d + 2, length));
          d += 2 + length;
        }
        slot->event = std::move(event);
      }
    }
  }
  result_ = 1;
  result_built_ = true;
}

void GuideCollector::ClearState() {
  finished_ = false;
  result_built_ = false;
}

int GuideCollector::Free() {
  const int freed = prepared_count_;
  services_.clear();
  assembler_.Clear();
  prepared_count_ = 0;
  running_ = false;
  return freed;
}

}  // namespace zun::demux
