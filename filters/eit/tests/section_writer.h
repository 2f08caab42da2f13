// Builds EIT sections and the transport packets that carry them, for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zun::eit::testing {

struct TestEvent {
  int event_id = 1;
  int start_date = 0xC079;  // MJD
  uint8_t start[3] = {0x20, 0x15, 0x00};
  uint8_t duration[3] = {0x01, 0x30, 0x00};
  std::string name = "News";
  std::string text = "Today";
  std::vector<uint8_t> extra_descriptors;
};

struct TestSection {
  uint8_t table_id = 0x4E;
  int service_id = 1;
  uint8_t section_number = 0;
  uint8_t last_section_number = 0;
  uint8_t segment_last_section_number = 0;
  uint8_t last_table_id = 0x4E;
  std::vector<TestEvent> events;
};

// The whole section with its CRC.
std::vector<uint8_t> Section(const TestSection& section);
// Transport packets of PID 0x12 carrying the sections one after another, each packet
// filled up with 0xFF. With `adaptation_field_bytes` (1 to 183) each packet carries an
// adaptation field of that many bytes (its length byte included) before its payload, and an
// adaptation-only packet follows each packet, as a multiplexer's stuffing or clock packets.
std::vector<uint8_t> Packets(const std::vector<std::vector<uint8_t>>& sections, size_t adaptation_field_bytes = 0);

}  // namespace zun::eit::testing
