// The ring between the upstream thread and the decoder's worker: 100 slots holding up to
// 99 entries, each a media sample with one reference held for the queue, or the end of
// the stream. A push into a full ring drops the oldest entry. Not locked: its owner
// guards it.
#pragma once

#include <array>
#include <cstddef>

#include "com/ptr.h"
#include "media/interfaces.h"

namespace zun::videodec {

struct QueueEntry {
  zun::com::ComPtr<IMediaSample> sample;  // null for the end of the stream
  bool end_of_stream = false;
};

class SampleQueue {
 public:
  static constexpr size_t kSlots = 100;

  // Returns the entry dropped to make room, if any (empty otherwise).
  QueueEntry Push(QueueEntry entry) {
    slots_[write_] = std::move(entry);
    write_ = (write_ + 1) % kSlots;
    if (write_ == read_) {
      QueueEntry dropped = std::move(slots_[read_]);
      read_ = (read_ + 1) % kSlots;
      return dropped;
    }
    ++count_;
    return {};
  }
  // False when empty.
  bool Pop(QueueEntry& entry) {
    if (read_ == write_) return false;
    entry = std::move(slots_[read_]);
    read_ = (read_ + 1) % kSlots;
    --count_;
    return true;
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

 private:
  std::array<QueueEntry, kSlots> slots_{};
  size_t read_ = 0, write_ = 0, count_ = 0;
};

}  // namespace zun::videodec
