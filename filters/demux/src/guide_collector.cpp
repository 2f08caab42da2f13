/*
 * Collects the event schedule of a list of services, one service after another, from transport
 * packets. Prepare picks the services and must come first; PushPacket then feeds the assembler,
 * which hands finished sections to TakeSection for storing by table and section number.
 * OnSectionComplete decides when the current service is done and moves current_ on. Build later
 * parses the stored bytes again and fills in the event records, and Free drops everything
 * collected.
 */
#include "guide_collector.h"

#include <algorithm>
#include <cstring>

#include "systems/descriptors.h"
#include "systems/tables.h"
#include "ts_packet.h"

namespace zun::demux {
namespace {

constexpr int kLastScheduleTable = systems::kTableEitScheduleActualLast;

// The first descriptor of each kind the record keeps, read from the event's loop; one that
// is not of its kind's form is passed over.
void ReadDescriptors(EitEventRecord& event, const std::vector<systems::Descriptor>& descriptors) {
  for (const systems::Descriptor& descriptor : descriptors) {
    switch (descriptor.tag) {
      case systems::kTagShortEvent:
        if (const auto read = systems::ShortEventDescriptor::Parse(descriptor); read && !event.short_event) {
          event.short_event = EitEventRecord::ShortEvent{read->language, read->name, read->text};
        }
        break;
      case systems::kTagComponent:
        if (const auto read = systems::ComponentDescriptor::Parse(descriptor); read && !event.component) {
          event.component = EitEventRecord::Component{read->stream_content, read->component_type, read->component_tag,
                                                      read->language, read->text};
        }
        break;
      case systems::kTagContent:
        if (const auto read = systems::ContentDescriptor::Parse(descriptor); read && !event.content) {
          EitEventRecord::Content record;
          // An empty item list still stores a default record, which counts as the first of its
          // kind, so a later content descriptor is not taken.
          if (!read->items.empty()) {
            const auto [nibbles, user] = read->items.front();
            // Each byte holds two four-bit values: 0x14 splits into 1 and 4.
            record = {nibbles >> 4, nibbles & 0x0F, user >> 4, user & 0x0F};
          }
          event.content = record;
        }
        break;
      case systems::kTagParentalRating:
        if (const auto read = systems::ParentalRatingDescriptor::Parse(descriptor); read && !event.parental_rating) {
          EitEventRecord::Rating record;
          if (!read->ratings.empty()) record = {read->ratings.front().first, read->ratings.front().second};
          event.parental_rating = record;
        }
        break;
      case systems::kTagExtendedEvent:
        if (const auto read = systems::ExtendedEventDescriptor::Parse(descriptor); read && !event.extended_event) {
          EitEventRecord::ExtendedEvent record;
          record.language = read->language;
          if (!read->items.empty()) {
            record.item_description = read->items.front().description;
            record.item_text = read->items.front().text;
          }
          record.text = read->text;
          event.extended_event = record;
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace

// Starts a new collection, dropping the previous one. When no record has the flag set to 1 it
// returns false with running_ cleared by Free, while finished_ and result_built_ keep their
// earlier values.
bool GuideCollector::Prepare(const ProgramList& list) {
  Free();
  for (const auto& record : list.Records()) {
    if (record->eitPresentFollowing != 1) continue;
    Service service;
    service.service_id = record->serviceId;
    // The length is bounded by the array, so a name that fills it without a terminating zero is
    // still read correctly.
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

// Packets of other PIDs and those marked with a transport error are dropped before the assembler
// sees them. One packet may complete a section, and TakeSection then runs inside this call.
void GuideCollector::PushPacket(const std::uint8_t* packet) {
  if (packet[0] != kTsSyncByte) return;
  const TsHeader header = ParseTsHeader(packet);
  if (header.pid != kPidEit || header.transport_error) return;
  assembler_.Push(packet, header, [this](std::span<const std::uint8_t> section) { TakeSection(section); });
}

void GuideCollector::TakeSection(std::span<const std::uint8_t> section) {
  // Only a section that reads whole with its CRC right is kept, so a damaged one neither
  // takes its number's place nor counts towards the service's completion.
  const auto eit = systems::Eit::Parse(section);
  if (!eit) return;
  const int table = eit->table_id;
  if (table < kFirstScheduleTable || table > kLastScheduleTable) return;
  // The end is noticed only by the next schedule section: with two services, current_ becomes 2
  // when the second completes, and the section after that sets finished_.
  if (current_ >= services_.size()) {
    finished_ = true;
    return;
  }
  Service& service = services_[current_];
  if (eit->service_id != service.service_id) return;
  if (!service.prepared) {
    // A service starts only with a section of its first schedule table, whose last_table_id tells
    // how many tables need slots. Sections of its other tables are passed over until then.
    if (table != kFirstScheduleTable) return;
    service.prepared = true;
    // The clamp keeps the value inside the schedule range. If it is one above the first table, two
    // tables get slots and the rest stay empty, which makes the check below ignore their sections.
    service.last_table_id = std::clamp<int>(eit->last_table_id, kFirstScheduleTable, kLastScheduleTable);
    for (int t = 0; t < kScheduleTables; ++t) {
      service.tables[static_cast<std::size_t>(t)].clear();
      if (kFirstScheduleTable + t <= service.last_table_id) {
        service.tables[static_cast<std::size_t>(t)].resize(kSectionsPerTable);
      }
    }
  }
  auto& slots = service.tables[static_cast<std::size_t>(table - kFirstScheduleTable)];
  const int number = eit->section_number;
  // A repeated section stops here, so the first copy stays and OnSectionComplete never sees the
  // same table and number twice for a service.
  if (slots.empty() || slots[static_cast<std::size_t>(number)].has_value()) return;
  SectionRecord& record = slots[static_cast<std::size_t>(number)].emplace();
  record.bytes.assign(section.begin(), section.end());
  record.collected = section.size();
  record.complete = true;
  OnSectionComplete(number, eit->last_section_number);
}

// A service is complete at the section numbered last, or when the number first seen comes round
// again. As repeats are filtered out earlier, that second case needs another table of the service:
// first seen 2 in one table, then 2 in the next.
void GuideCollector::OnSectionComplete(int section_number, int last_section_number) {
  const bool service_complete = section_number == last_section_number || section_number == first_section_seen_;
  // Set after the comparison above; otherwise the first section would match itself and complete
  // the service at once.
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
        const auto eit = systems::Eit::Parse(slot->bytes);
        if (!eit || eit->events.empty()) continue;
        // The section's first event.
        const systems::EitEvent& first = eit->events.front();
        EitEventRecord event;
        event.service_id = eit->service_id;
        event.event_id = first.event_id;
        // The upper 16 of 40 bits are the day, the lower 24 the time in BCD: 0xE000203000 gives
        // day 57344 and 0x203000, which is 20:30:00.
        event.start_mjd = static_cast<int>(first.start_time >> 24);
        event.start_bcd = static_cast<int>(first.start_time & 0xFFFFFF);
        event.duration_bcd = static_cast<int>(first.duration);
        // Status and the scrambling flag go back to the bit positions they have in the section's
        // byte, so status 4 becomes 0x80.
        event.running_status = first.running_status << 5;
        event.free_ca_mode = first.free_ca_mode ? 0x10 : 0;
        ReadDescriptors(event, first.descriptors);
        slot->event = std::move(event);
      }
    }
  }
  result_ = 1;
  result_built_ = true;
}

// Resets only the two flags; the services and their collected sections stay.
void GuideCollector::ClearState() {
  finished_ = false;
  result_built_ = false;
}

// Returns the number of services the last Prepare took, and 0 when called again.
int GuideCollector::Free() {
  const int freed = prepared_count_;
  services_.clear();
  assembler_.Clear();
  prepared_count_ = 0;
  running_ = false;
  return freed;
}

}  // namespace zun::demux
