#include "eit/section_parser.h"

#include <algorithm>
#include <cstring>

namespace zun::eit {
namespace {

constexpr uint8_t kCharacterTableLimit = 0x20;
constexpr size_t kComponentFixedBytes = 6;

// A NUL-terminated copy of a DVB text, its leading character-table byte dropped.
std::unique_ptr<char[]> CopyText(const uint8_t* bytes, size_t length) {
  if (length == 0) return nullptr;
  if (bytes[0] < kCharacterTableLimit) {
    ++bytes;
    --length;
  }
  auto copy = std::make_unique<char[]>(length + 1);
  std::memcpy(copy.get(), bytes, length);
  return copy;
}

template <class T>
T* Append(DescriptorList<T>& list, uint8_t& count) {
  if (count >= kMaxDescriptorsPerKind) return nullptr;
  list[count] = std::make_unique<T>();
  return list[count++].get();
}

// One descriptor at `at` with `available` bytes of the section left from its tag.
void ParseDescriptor(CEitEvent& event, const uint8_t* at, size_t available) {
  const uint8_t tag = at[0];
  const uint8_t length = at[1];
  EitDescriptor* made = nullptr;
  switch (tag) {
    case kShortEventTag:
      made = Append(event.short_events, event.short_event_count);
      break;
    case kComponentTag:
      made = Append(event.components, event.component_count);
      break;
    case kContentTag:
      made = Append(event.contents, event.content_count);
      break;
    case kParentalRatingTag:
      made = Append(event.ratings, event.rating_count);
      break;
    default:
      return;
  }
  if (made == nullptr) return;
  made->tag = tag;
  made->length = length;
  if (static_cast<size_t>(length) + 2 > available) {
    made->length = 0;  // runs past the section: kept empty
    return;
  }
  const uint8_t* body = at + 2;
  const uint8_t* end = body + length;
  switch (tag) {
    case kShortEventTag: {
      auto* short_event = static_cast<ShortEventDescriptor*>(made);
      if (length < 4) return;
      std::memcpy(short_event->language, body, 3);
      short_event->name_length = body[3];
      const uint8_t* name = body + 4;
      if (name + short_event->name_length > end) return;
      short_event->name = CopyText(name, short_event->name_length);
      const uint8_t* text_length = name + short_event->name_length;
      if (text_length >= end) return;
      short_event->text_length = *text_length;
      if (text_length + 1 + short_event->text_length > end) return;
      short_event->text = CopyText(text_length + 1, short_event->text_length);
      break;
    }
    case kComponentTag: {
      auto* component = static_cast<ComponentDescriptor*>(made);
      if (length < kComponentFixedBytes) return;
      component->stream_content = body[0] & 0x0F;
      component->component_type = body[1];
      component->component_tag = body[2];
      std::memcpy(component->language, body + 3, 3);
      component->text_length = static_cast<uint8_t>(length - kComponentFixedBytes);
      component->text = std::make_unique<char[]>(component->text_length + 1u);
      std::memcpy(component->text.get(), body + kComponentFixedBytes, component->text_length);
      break;
    }
    case kContentTag: {
      auto* content = static_cast<ContentDescriptor*>(made);
      if (length % 2 != 0) return;
      content->count = length / 2;
      content->nibbles = std::make_unique<uint8_t[]>(content->count);
      content->user_bytes = std::make_unique<uint8_t[]>(content->count);
      for (int i = 0; i < content->count; ++i) {
        content->nibbles[static_cast<size_t>(i)] = body[2 * i];
        content->user_bytes[static_cast<size_t>(i)] = body[2 * i + 1];
      }
      break;
    }
    case kParentalRatingTag: {
      auto* rating = static_cast<ParentalRatingDescriptor*>(made);
      if (length % 4 != 0) return;
      rating->count = length / 4;
      rating->ratings = std::make_unique<uint8_t[]>(length);
      std::memcpy(rating->ratings.get(), body, length);
      break;
    }
    default:
      break;
  }
}

// One event at `at` with `available` bytes of the section left; returns its size.
size_t ParseEvent(CEitEvent& event, const uint8_t* at, size_t available) {
  event.event_id = static_cast<uint16_t>(at[0] << 8 | at[1]);
  event.start_date = static_cast<uint16_t>(at[2] << 8 | at[3]);
  event.start_hour = at[4];
  event.start_minute = at[5];
  event.start_second = at[6];
  event.duration_hours = at[7];
  event.duration_minutes = at[8];
  event.duration_seconds = at[9];
  event.status = static_cast<uint8_t>((at[10] >> 5) | ((at[10] >> 4) & 1) << 3);
  event.descriptors_loop_length = static_cast<uint16_t>((at[10] & 0x0F) << 8 | at[11]);
  const size_t loop_length = event.descriptors_loop_length;
  const size_t after_header = available - kEventHeaderSize;
  if (loop_length != 0 && loop_length < after_header) {
    size_t walked = 0;
    while (walked + 2 <= loop_length) {
      const uint8_t* descriptor = at + kEventHeaderSize + walked;
      ParseDescriptor(event, descriptor, after_header - walked);
      walked += static_cast<size_t>(descriptor[1]) + 2;
    }
  }
  return kEventHeaderSize + loop_length;
}

}  // namespace

void ParseSection(CEitSection& section) {
  const uint8_t* raw = section.raw.get();
  const size_t received = section.received;
  if (raw == nullptr || received < kSectionHeaderSize) return;
  section.section_number = raw[6];
  section.last_section_number = raw[7];
  section.segment_last_section_number = raw[12];
  size_t position = kSectionHeaderSize;
  size_t remaining = received - kSectionHeaderSize;
  int events = 0;
  while (remaining > kCrcSize && remaining >= kEventHeaderSize && events < kMaxEventsPerSection) {
    auto event = std::make_unique<CEitEvent>();
    const size_t size = ParseEvent(*event, raw + position, remaining);
    section.events[static_cast<size_t>(events++)] = std::move(event);
    if (size >= remaining) break;
    position += size;
    remaining -= size;
  }
}

CalendarDate DateFromMjd(int mjd) {
  const int y1 = static_cast<int>((mjd - 15078.2) / 365.25);
  const int m1 = static_cast<int>((mjd - 14956.1 - static_cast<int>(y1 * 365.25)) / 30.6001);
  const int day = mjd - 14956 - static_cast<int>(y1 * 365.25) - static_cast<int>(m1 * 30.6001);
  const int k = (m1 == 14 || m1 == 15) ? 1 : 0;
  return {1900 + y1 + k, m1 - 1 - k * 12, day};
}

}  // namespace zun::eit
