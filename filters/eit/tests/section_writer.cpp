/*
 * Turns descriptions of EIT sections into the bytes a broadcast carries, then cuts such bytes into
 * 188-byte transport packets. Section writes the header, one entry per event and a closing CRC,
 * and fills each length in only once the bytes it counts exist. Packets takes finished sections in
 * order and starts each one in a fresh packet, with a single continuity counter running across
 * them all. Neither function keeps state between calls.
 */
#include "section_writer.h"

#include <span>

#include "eit/section_parser.h"
#include "systems/crc32.h"

namespace zun::eit::testing {

std::vector<uint8_t> Section(const TestSection& section) {
  std::vector<uint8_t> out = {section.table_id,
                              0,
                              0,
                              static_cast<uint8_t>(section.service_id >> 8),
                              static_cast<uint8_t>(section.service_id),
                              0xC1,
                              section.section_number,
                              section.last_section_number,
                              0x12,
                              0x34,
                              0x00,
                              0x01,
                              section.segment_last_section_number,
                              section.last_table_id};
  for (const TestEvent& event : section.events) {
    std::vector<uint8_t> descriptors = {0x4D, 0, 'f', 'r', 'e', static_cast<uint8_t>(event.name.size())};
    descriptors.insert(descriptors.end(), event.name.begin(), event.name.end());
    descriptors.push_back(static_cast<uint8_t>(event.text.size()));
    descriptors.insert(descriptors.end(), event.text.begin(), event.text.end());
    // The length leaves out the tag and length bytes: "News" and "Today" make 16 bytes so far, so
    // 14 is stored. It has to be set before the extra descriptors join, since those bring their
    // own lengths. As it is one byte, name and text together may take at most 250 bytes.
    descriptors[1] = static_cast<uint8_t>(descriptors.size() - 2);
    descriptors.insert(descriptors.end(), event.extra_descriptors.begin(), event.extra_descriptors.end());
    out.insert(out.end(),
               {static_cast<uint8_t>(event.event_id >> 8), static_cast<uint8_t>(event.event_id),
                static_cast<uint8_t>(event.start_date >> 8), static_cast<uint8_t>(event.start_date), event.start[0],
                event.start[1], event.start[2], event.duration[0], event.duration[1], event.duration[2],
                static_cast<uint8_t>(0x80 | (descriptors.size() >> 8)), static_cast<uint8_t>(descriptors.size())});
    out.insert(out.end(), descriptors.begin(), descriptors.end());
  }
  // Counts what follows the length field: the CRC still to come is added, the first three bytes
  // are taken off. One default event gives 42 bytes here, hence 43.
  const size_t length = out.size() + 4 - 3;
  out[1] = static_cast<uint8_t>(0xF0 | (length >> 8));
  out[2] = static_cast<uint8_t>(length);
  // The CRC covers the final length bytes, so it comes last.
  const uint32_t crc = systems::Crc32Mpeg2(out);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(crc >> shift));
  return out;
}

std::vector<uint8_t> Packets(const std::vector<std::vector<uint8_t>>& sections, size_t adaptation_field_bytes) {
  constexpr uint8_t kPayloadOnly = 0x10, kAdaptationOnly = 0x20, kBoth = 0x30;
  std::vector<uint8_t> out;
  int counter = 0;
  // The adaptation field: its length byte, the flags (none set) and stuffing.
  auto append_adaptation = [](std::vector<uint8_t>& packet, size_t bytes) {
    packet.push_back(static_cast<uint8_t>(bytes - 1));
    if (bytes > 1) packet.push_back(0x00);
    packet.resize(packet.size() + (bytes > 2 ? bytes - 2 : 0), 0xFF);
  };
  for (const auto& section : sections) {
    size_t position = 0;
    bool first = true;
    while (position < section.size()) {
      const uint8_t control = adaptation_field_bytes > 0 ? kBoth : kPayloadOnly;
      std::vector<uint8_t> packet = {0x47, static_cast<uint8_t>(first ? 0x40 : 0x00), 0x12,
                                     static_cast<uint8_t>(control | (counter++ & 0xF))};
      if (adaptation_field_bytes > 0) append_adaptation(packet, adaptation_field_bytes);
      if (first) packet.push_back(0);
      // A 400-byte section without adaptation fields splits into 183, 184 and 33 bytes, as the
      // pointer byte costs the first packet one. With a 183-byte adaptation field the first packet
      // takes nothing and later ones a single byte each.
      const size_t take = std::min(section.size() - position, 188 - packet.size());
      packet.insert(packet.end(), section.begin() + static_cast<long>(position),
                    section.begin() + static_cast<long>(position + take));
      position += take;
      packet.resize(188, 0xFF);
      out.insert(out.end(), packet.begin(), packet.end());
      first = false;
      if (adaptation_field_bytes > 0) {
        // An adaptation-only packet does not count up the continuity counter.
        std::vector<uint8_t> stuffing = {0x47, 0x00, 0x12,
                                         static_cast<uint8_t>(kAdaptationOnly | ((counter - 1) & 0xF))};
        append_adaptation(stuffing, 184);
        out.insert(out.end(), stuffing.begin(), stuffing.end());
      }
    }
  }
  return out;
}

}  // namespace zun::eit::testing
