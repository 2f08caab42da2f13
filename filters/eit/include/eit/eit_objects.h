// The EIT filter's object tree: services, their tables, sections, events and descriptors.
//
// The filter owns every object and frees them only when it resets; readers (the filter's
// property page, the EPG) read them in place under the filter's tree lock. Dates and times
// are kept as transmitted: the start date as a Modified Julian Date, times and durations as
// BCD bytes (EN 300 468, 5.2.4).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace zun::eit {

inline constexpr int kMaxTables = 16;
inline constexpr int kMaxSections = 256;
inline constexpr int kMaxEventsPerSection = 16;
inline constexpr int kMaxDescriptorsPerKind = 15;
inline constexpr int kMaxServices = 256;

struct EitDescriptor {
  virtual ~EitDescriptor() = default;
  uint8_t tag = 0;
  uint8_t length = 0;  // descriptor_length
};

// The texts are kept as transmitted, character-table selector included (EN 300 468 Annex A;
// systems::DvbTextToUtf8 reads them), with a terminating zero after their length.
struct ShortEventDescriptor : EitDescriptor {
  uint8_t language[3] = {};
  uint8_t name_length = 0;       // as transmitted
  std::unique_ptr<char[]> name;  // null when name_length is 0
  uint8_t text_length = 0;
  std::unique_ptr<char[]> text;
};

struct ComponentDescriptor : EitDescriptor {
  uint8_t stream_content = 0;
  uint8_t component_type = 0;
  uint8_t component_tag = 0;
  uint8_t language[3] = {};
  uint8_t text_length = 0;
  std::unique_ptr<char[]> text;
};

struct ContentDescriptor : EitDescriptor {
  uint8_t count = 0;
  std::unique_ptr<uint8_t[]> nibbles;  // level 1 in the high nibble, level 2 in the low
  std::unique_ptr<uint8_t[]> user_bytes;
};

struct ParentalRatingDescriptor : EitDescriptor {
  uint8_t count = 0;
  std::unique_ptr<uint8_t[]> ratings;  // 3-byte country code and 1-byte rating each
};

template <class T>
using DescriptorList = std::array<std::unique_ptr<T>, kMaxDescriptorsPerKind>;

struct CEitEvent {
  uint16_t event_id = 0;
  uint16_t start_date = 0;                                                 // MJD
  uint8_t start_hour = 0, start_minute = 0, start_second = 0;              // BCD
  uint8_t duration_hours = 0, duration_minutes = 0, duration_seconds = 0;  // BCD
  uint8_t status = 0;  // bits 0-2 running_status, bit 3 free_CA_mode
  uint16_t descriptors_loop_length = 0;
  DescriptorList<ComponentDescriptor> components;
  uint8_t component_count = 0;
  DescriptorList<ContentDescriptor> contents;
  uint8_t content_count = 0;
  DescriptorList<ParentalRatingDescriptor> ratings;
  uint8_t rating_count = 0;
  DescriptorList<ShortEventDescriptor> short_events;
  uint8_t short_event_count = 0;
};

struct CEitSection {
  std::array<std::unique_ptr<CEitEvent>, kMaxEventsPerSection> events;
  std::unique_ptr<uint8_t[]> raw;  // table_id to CRC
  uint16_t section_length = 0;
  uint32_t complete = 0;
  uint32_t parsed = 0;
  uint8_t section_number = 0;
  uint8_t last_section_number = 0;
  uint8_t segment_last_section_number = 0;
  uint16_t received = 0;
};

struct CEitTable {
  std::array<std::unique_ptr<CEitSection>, kMaxSections> sections;
  uint32_t complete = 0;
  uint8_t last_section_number = 0;
  uint8_t section_number = 0;
  int32_t section_count = 0;
};

struct CEitService {
  std::array<std::unique_ptr<CEitTable>, kMaxTables> tables;
  int32_t service_id = -1;
  uint32_t complete = 0;
  uint8_t last_table_id = 0;
  uint8_t table_id = 0;
  uint32_t schedule = 0;
  int32_t table_count = 0;
};

}  // namespace zun::eit
