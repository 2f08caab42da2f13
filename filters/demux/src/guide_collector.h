// The demultiplexer's own guide collector: once started, walks the programs of the list
// that carry EIT present/following, gathers each one's EIT schedule sections (tables 0x50
// to 0x5F) from PID 0x12, then turns the first event of every section into an event
// record with its main descriptors (EN 300 468 5.2.4, 6.2). A section is kept only when its
// CRC is right and its lengths hold.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "program_list.h"
#include "systems/section.h"
#include "systems/section_assembler.h"
#include "ts_packet.h"

namespace zun::demux {

struct EitEventRecord {
  int service_id = 0;
  int event_id = 0;
  int start_mjd = 0;
  int start_bcd = 0;       // hhmmss
  int duration_bcd = 0;    // hhmmss
  int running_status = 0;  // in place: the top three bits of its byte
  int free_ca_mode = 0;    // in place: bit 4 of that byte
  struct ShortEvent {
    std::string language, name, text;
  };
  struct Component {
    int stream_content = 0, component_type = 0, component_tag = 0;
    std::string language, text;
  };
  struct Content {
    int level1 = -1, level2 = -1, user1 = -1, user2 = -1;
  };
  struct Rating {
    std::string country;
    int rating = -1;
  };
  struct ExtendedEvent {
    std::string language, item_description, item_text, text;
  };
  std::optional<ShortEvent> short_event;
  std::optional<Component> component;
  std::optional<Content> content;
  std::optional<Rating> parental_rating;
  std::optional<ExtendedEvent> extended_event;
};

class GuideCollector {
 public:
  static constexpr int kFirstScheduleTable = systems::kTableEitScheduleActual;
  static constexpr int kScheduleTables = 16;
  static constexpr int kSectionsPerTable = 256;

  struct SectionRecord {
    std::vector<std::uint8_t> bytes;  // section_length + 3 bytes once complete
    std::size_t collected = 0;
    bool complete = false;
    std::optional<EitEventRecord> event;
  };
  struct Service {
    int service_id = 0;
    std::string name;
    bool prepared = false;
    int last_table_id = 0;
    std::array<std::vector<std::optional<SectionRecord>>, kScheduleTables> tables;
    bool complete = false;
  };

  bool StartFlag() const { return start_flag_; }
  void SetStartFlag() { start_flag_ = true; }
  void ClearStartFlag() { start_flag_ = false; }

  // Builds the service list from the programs with EIT present/following; false (and
  // nothing started) when there is none. A previous collection is freed first.
  bool Prepare(const ProgramList& list);
  void PushPacket(const std::uint8_t* packet);
  void Build();
  void ClearState();
  // Frees what was gathered; returns the number of services freed.
  int Free();

  bool Running() const { return running_; }
  bool Finished() const { return finished_; }
  bool ResultBuilt() const { return result_built_; }
  int Result() const { return result_; }
  const std::vector<Service>& Services() const { return services_; }

 private:
  // A whole section of PID 0x12.
  void TakeSection(std::span<const std::uint8_t> section);
  void OnSectionComplete(int section_number, int last_section_number);

  static constexpr std::size_t kMaxEitSection = 4096;  // EN 300 468 5.2.4

  bool start_flag_ = false;
  bool running_ = false;
  bool finished_ = false;
  bool result_built_ = false;
  int result_ = 0;
  int prepared_count_ = 0;
  // Sections may start anywhere in a packet and run over any number of packets.
  systems::SectionAssembler assembler_{kMaxEitSection};
  std::vector<Service> services_;
  std::size_t current_ = 0;
  int first_section_seen_ = -1;
};

}  // namespace zun::demux
