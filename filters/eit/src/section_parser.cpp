/*
 * Copies a parsed EIT section into the object tree that readers walk, and turns stored event times
 * back into calendar values. FillSection does the copying, event by event, and passes each
 * descriptor to TakeDescriptor, which keeps four kinds. The collector calls FillSection with a
 * section it has already parsed, while ParseSection starts from the stored raw bytes. Events per
 * section and descriptors per kind are limited, and those beyond a limit are dropped. Texts and
 * times stay in their broadcast form, so the conversion is left to the reader.
 */
#include "eit/section_parser.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "systems/descriptors.h"
#include "systems/tables.h"

namespace zun::eit {
namespace {

// A zero-terminated copy of a DVB text, whole: its character-table selector stays, so that a
// reader converts it by the table the broadcast names (systems/dvb_text.h). A two-byte text
// may hold zero bytes, so its length is the descriptor's, not the terminator's.
std::unique_ptr<char[]> CopyText(const std::string& text) {
  // An empty text is null and not an empty string, so readers test the pointer first.
  if (text.empty()) return nullptr;
  // make_unique zeroes the array, so the extra last byte is already the terminator.
  auto copy = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(copy.get(), text.data(), text.size());
  return copy;
}

// Null means that this kind is full and the descriptor is dropped. The count goes up after the
// allocation, so if that throws, the count still matches the filled slots.
template <class T>
T* Append(DescriptorList<T>& list, uint8_t& count) {
  if (count >= kMaxDescriptorsPerKind) return nullptr;
  list[count] = std::make_unique<T>();
  return list[count++].get();
}

// At most three bytes are copied and no terminator is added; a shorter code leaves the remaining
// bytes as they were.
void CopyLanguage(uint8_t (&to)[3], const std::string& language) {
  std::memcpy(to, language.data(), std::min(language.size(), sizeof to));
}

// One descriptor of the event's loop, kept in the object tree when it is of a kind the tree
// holds; its fields stay empty when its body is not of its kind's form.
void TakeDescriptor(CEitEvent& event, const systems::Descriptor& descriptor) {
  EitDescriptor* made = nullptr;
  switch (descriptor.tag) {
    case systems::kTagShortEvent:
      made = Append(event.short_events, event.short_event_count);
      break;
    case systems::kTagComponent:
      made = Append(event.components, event.component_count);
      break;
    case systems::kTagContent:
      made = Append(event.contents, event.content_count);
      break;
    case systems::kTagParentalRating:
      made = Append(event.ratings, event.rating_count);
      break;
    default:
      // Other kinds are not kept, though FillSection still counts their bytes in the loop length.
      return;
  }
  if (made == nullptr) return;
  made->tag = descriptor.tag;
  made->length = static_cast<uint8_t>(descriptor.body.size());
  // The casts below hold because the first switch made the object from the same tag. A new kind
  // needs a case in both switches.
  switch (descriptor.tag) {
    case systems::kTagShortEvent:
      if (const auto read = systems::ShortEventDescriptor::Parse(descriptor)) {
        auto* short_event = static_cast<ShortEventDescriptor*>(made);
        CopyLanguage(short_event->language, read->language);
        short_event->name_length = static_cast<uint8_t>(read->name.size());
        short_event->name = CopyText(read->name);
        short_event->text_length = static_cast<uint8_t>(read->text.size());
        short_event->text = CopyText(read->text);
      }
      break;
    case systems::kTagComponent:
      if (const auto read = systems::ComponentDescriptor::Parse(descriptor)) {
        auto* component = static_cast<ComponentDescriptor*>(made);
        component->stream_content = read->stream_content;
        component->component_type = read->component_type;
        component->component_tag = read->component_tag;
        CopyLanguage(component->language, read->language);
        component->text_length = static_cast<uint8_t>(read->text.size());
        // Unlike the short event's texts, an empty component text still gets an array, holding
        // just the terminator.
        component->text = std::make_unique<char[]>(read->text.size() + 1);
        std::memcpy(component->text.get(), read->text.data(), read->text.size());
      }
      break;
    case systems::kTagContent:
      if (const auto read = systems::ContentDescriptor::Parse(descriptor)) {
        auto* content = static_cast<ContentDescriptor*>(made);
        // An item takes two bytes and a descriptor body has at most 255, so the count is at most
        // 127.
        content->count = static_cast<uint8_t>(read->items.size());
        content->nibbles = std::make_unique<uint8_t[]>(content->count);
        content->user_bytes = std::make_unique<uint8_t[]>(content->count);
        for (size_t i = 0; i < read->items.size(); ++i) {
          content->nibbles[i] = read->items[i].first;
          content->user_bytes[i] = read->items[i].second;
        }
      }
      break;
    case systems::kTagParentalRating:
      if (systems::ParentalRatingDescriptor::Parse(descriptor)) {
        auto* rating = static_cast<ParentalRatingDescriptor*>(made);
        // Four bytes per country, three letters and the rating, so a body of 8 bytes gives 2. The
        // array holds the whole body, letters included.
        rating->count = static_cast<uint8_t>(descriptor.body.size() / 4);
        rating->ratings = std::make_unique<uint8_t[]>(descriptor.body.size());
        // An empty descriptor (no country) has no body to copy from.
        std::copy(descriptor.body.begin(), descriptor.body.end(), rating->ratings.get());
      }
      break;
    default:
      break;
  }
}

}  // namespace

// When the bytes do not parse, the section keeps what it held before.
void ParseSection(CEitSection& section) {
  if (section.raw == nullptr) return;
  if (const auto eit = systems::Eit::Parse({section.raw.get(), section.received})) FillSection(section, *eit);
}

// Expects a section without events: slots beyond the number of events read are not cleared.
void FillSection(CEitSection& section, const systems::Eit& eit) {
  section.section_number = eit.section_number;
  section.last_section_number = eit.last_section_number;
  section.segment_last_section_number = eit.segment_last_section_number;
  int events = 0;
  for (const systems::EitEvent& read : eit.events) {
    if (events >= kMaxEventsPerSection) break;
    auto event = std::make_unique<CEitEvent>();
    event->event_id = read.event_id;
    // start_time has 40 bits: a 16-bit day number and then six BCD digits. 0xC079201500 splits
    // into date 0xC079, hour 0x20, minute 0x15 and second 0x00. The digits stay BCD.
    event->start_date = static_cast<uint16_t>(read.start_time >> 24);
    event->start_hour = static_cast<uint8_t>(read.start_time >> 16);
    event->start_minute = static_cast<uint8_t>(read.start_time >> 8);
    event->start_second = static_cast<uint8_t>(read.start_time);
    event->duration_hours = static_cast<uint8_t>(read.duration >> 16);
    event->duration_minutes = static_cast<uint8_t>(read.duration >> 8);
    event->duration_seconds = static_cast<uint8_t>(read.duration);
    // The shift binds tighter than the OR, so the flag lands in bit 3 above the three status bits:
    // running status 4 gives 4 when unscrambled and 12 with the flag set.
    event->status = static_cast<uint8_t>(read.running_status | (read.free_ca_mode ? 1 : 0) << 3);
    size_t loop_length = 0;
    for (const systems::Descriptor& descriptor : read.descriptors) {
      // Two more bytes for the tag and the length, so a body of 4 bytes adds 6.
      loop_length += 2 + descriptor.body.size();
      TakeDescriptor(*event, descriptor);
    }
    event->descriptors_loop_length = static_cast<uint16_t>(loop_length);
    section.events[static_cast<size_t>(events++)] = std::move(event);
  }
}

// The inverse of the split in FillSection. The date is widened to 64 bits before the shift because
// the result needs 40.
std::optional<systems::UtcTime> EventStart(const CEitEvent& event) {
  return systems::UtcTimeOf(std::uint64_t{event.start_date} << 24 | std::uint64_t{event.start_hour} << 16 |
                            std::uint64_t{event.start_minute} << 8 | event.start_second);
}

// The six BCD digits fit in 24 bits, so 32 are enough here.
std::optional<systems::Duration> EventDuration(const CEitEvent& event) {
  return systems::DurationOf(std::uint32_t{event.duration_hours} << 16 | std::uint32_t{event.duration_minutes} << 8 |
                             event.duration_seconds);
}

}  // namespace zun::eit
