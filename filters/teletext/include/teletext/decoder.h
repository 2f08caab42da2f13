// The teletext packet decoder: EBU teletext packets (EN 300 706) into the page store.
//
// In parallel transmission (the usual case in DVB) each magazine sends its pages
// interleaved with the others', so every magazine has its own current subpage: a row
// packet goes to the current subpage of its own magazine, and a header completes the
// previous page of its own magazine only. When the latest header says the magazines are
// sent one after the other (C11, magazine serial), rows go to the subpage of the most
// recent header whatever their magazine, and any header of another page completes it.
// A header whose page number or control bits cannot be read still ends the page before it;
// the rows after it are dropped until a header is read again.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "teletext/page_store.h"

namespace zun::teletext {

inline constexpr size_t kPacketSize = 42;  // 2 address bytes and 40 data bytes
inline constexpr int kHeaderRow = 0;
inline constexpr int kFastextRow = 27;
inline constexpr int kFirstExtensionRow = 26;

// Results of DecodePacket.
inline constexpr int kPacketRejected = 0;
inline constexpr int kHeaderDropped = 1;
inline constexpr int kNoCurrentPage = 2;
inline constexpr int kRowStored = 3;

class Decoder {
 public:
  Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Decodes one 42-byte packet in stream bit order. Call it with Lock() held. A header
  // that completes a page adds that page's number and subcode to the completions.
  int DecodePacket(std::span<const uint8_t, kPacketSize> packet);

  struct Completion {
    int page_number;
    int subcode;
  };
  // The pages completed since the last call, oldest first.
  std::vector<Completion> TakeCompletions();

  // Empties the store and forgets the current pages. Call it with Lock() held.
  void Reset();

  std::mutex& Lock() { return lock_; }
  PageStore& Store() { return store_; }

 private:
  struct Current {
    Subpage* subpage = nullptr;
    int page_byte = -1;
    int magazine = -1;
  };
  Current& CurrentFor(int magazine) { return serial_ ? serial_current_ : per_magazine_[static_cast<size_t>(magazine)]; }
  int DecodeHeader(std::span<const uint8_t, kPacketSize> packet, int magazine, uint8_t* data);

  std::mutex lock_;
  PageStore store_;
  bool serial_ = false;
  Current serial_current_;
  std::array<Current, kMagazines> per_magazine_{};
  std::vector<Completion> completions_;
};

}  // namespace zun::teletext
