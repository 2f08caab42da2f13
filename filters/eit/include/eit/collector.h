// Collects the EIT sections of the services listed in EIT.ini into the object tree.
//
// Samples are 188-byte transport packets of PID 0x12. Sections are assembled across
// packets by the systems library's section assembler (ISO/IEC 13818-1, 2.4.4), which finds
// each payload past its adaptation field; they are checked against their CRC, and stored in the service
// they name while the service is incomplete. In present/following mode only table 0x4E is
// collected, in schedule mode the tables 0x50 to 0x5F; a service is complete when all its
// tables are. Every change of the tree, the reset included, happens under the tree lock,
// which readers take too.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <span>
#include <vector>

#include "eit/eit_objects.h"
#include "systems/section_assembler.h"
#include "systems/tables.h"
#include "systems/ts_packet.h"

namespace zun::eit {

using systems::kTsPacketSize;
using systems::kTsSyncByte;
inline constexpr size_t kSectionBufferSize = 4096;
inline constexpr char kEitIniFile[] = "EIT.ini";
inline constexpr char kPresentFollowingSection[] = "PFFlag";
inline constexpr char kScheduleSection[] = "SCHEDULEFLAG";
// While EIT.ini lists nothing it is read again at most this often.
inline constexpr uint32_t kListRetryMs = 1000;

enum class CollectionMode { kPresentFollowing = 0, kSchedule = 1 };

class Collector {
 public:
  Collector();
  ~Collector();
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  // Handles one sample; true when every listed service has become complete and the
  // completion is to be announced (once per collection).
  bool HandleSample(std::span<const uint8_t> data);

  // Frees the tree and the assembly state; the list is loaded again with the next sample.
  void Reset();
  void SetMode(CollectionMode mode) { mode_ = mode; }
  CollectionMode Mode() const { return mode_; }

  // For readers; hold TreeLock() (shared) while using what they return.
  CEitService* GetService(int index);
  bool IsComplete();
  bool IsLoaded() const { return loaded_; }
  int ServiceCount() const { return static_cast<int>(services_.size()); }
  std::shared_mutex& TreeLock() { return tree_lock_; }

  // Offers one whole section as the assembly does (for tests).
  void DispatchSection(std::span<const uint8_t> section);

 private:
  bool Accepted(uint8_t table_id) const;
  bool LoadList();
  bool IsCompleteLocked() const;
  // Whether collection may start at the packet: a section of an accepted table right after
  // a pointer_field of 0.
  bool StartsCollection(const uint8_t* packet, const systems::TsHeader& header) const;
  void StoreSection(CEitService& service, std::span<const uint8_t> section, const systems::Eit& eit);

  std::shared_mutex tree_lock_;
  std::vector<std::unique_ptr<CEitService>> services_;
  std::atomic<CollectionMode> mode_{CollectionMode::kPresentFollowing};
  bool load_pending_ = true;
  std::atomic<bool> loaded_{false};
  bool have_read_list_ = false;
  uint32_t last_list_read_ms_ = 0;
  bool awaiting_start_ = true;

  systems::SectionAssembler assembler_{kSectionBufferSize};
};

// Whether a table is complete by the segment rules of EN 300 468 5.2.4 / TS 101 211.
bool TableIsComplete(const CEitTable& table);

}  // namespace zun::eit
