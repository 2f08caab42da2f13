// Drives the multiplexer engine the way its filter does: samples in capture order from
// one input thread, the worker on its own thread once both streams are ready, the drain
// at the end. Packs are collected in memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "es_source.h"
#include "mux/multiplexer.h"

namespace zun::mux::testing {

class CollectingHost final : public MuxHost {
 public:
  void DeliverPack(const Bytes& pack) override {
    std::lock_guard lock(mutex_);
    bytes_.insert(bytes_.end(), pack.begin(), pack.end());
    pack_sizes_.push_back(pack.size());
  }
  void DeliverEndOfStream() override { ++ends_; }
  void PostLevel(StreamKind, std::size_t, std::size_t) override { ++levels_; }
  void PostBlocked(StreamKind) override { ++blocked_; }

  std::vector<std::uint8_t> Bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  std::vector<std::size_t> PackSizes() {
    std::lock_guard lock(mutex_);
    return pack_sizes_;
  }
  int Ends() const { return ends_; }

 private:
  std::mutex mutex_;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::size_t> pack_sizes_;
  std::atomic<int> ends_{0};
  std::atomic<int> levels_{0};
  std::atomic<int> blocked_{0};
};

// Counts the packs' bytes and drops them (as a recording to /dev/null would).
class DiscardingHost final : public MuxHost {
 public:
  void DeliverPack(const Bytes& pack) override { bytes_ += pack.size(); }
  void DeliverEndOfStream() override {}
  void PostLevel(StreamKind, std::size_t, std::size_t) override {}
  void PostBlocked(StreamKind) override {}
  std::uint64_t Bytes() const { return bytes_.load(); }

 private:
  std::atomic<std::uint64_t> bytes_{0};
};

// Records `streams` (in capture order) into `host`.
inline void RecordInto(const EsStreams& streams, bool mpeg2, MuxHost& host, MuxMode mode = MuxMode::kVideoAndAudio) {
  Multiplexer mux(host);
  mux.SetFormat(mpeg2);
  mux.SetMode(mode);
  std::thread worker;
  std::size_t v = 0;
  std::size_t a = 0;
  auto feed = [&](const EsSample& sample, bool video) {
    if (mux.ReadyToStart() && !worker.joinable()) {
      mux.MarkStarted();
      worker = std::thread([&] { mux.RunWorker(); });
    }
    const MuxInput input{sample.bytes.data(), sample.bytes.size(), sample.has_time, sample.start, sample.has_time};
    if (video && mode != MuxMode::kAudioOnly) mux.ReceiveVideo(input);
    if (!video && mode != MuxMode::kVideoOnly) mux.ReceiveAudio(input);
  };
  while (v < streams.video.size() || a < streams.audio.size()) {
    const bool video = a >= streams.audio.size() ||
                       (v < streams.video.size() && streams.video[v].order < streams.audio[a].order);
    feed(video ? streams.video[v++] : streams.audio[a++], video);
  }
  mux.SetDraining(true);
  if (worker.joinable()) worker.join();
}

// Records `streams` (in capture order) and returns the program stream.
inline std::vector<std::uint8_t> Record(const EsStreams& streams, bool mpeg2, MuxMode mode = MuxMode::kVideoAndAudio,
                                        CollectingHost* host_out = nullptr) {
  CollectingHost local;
  CollectingHost& host = host_out != nullptr ? *host_out : local;
  RecordInto(streams, mpeg2, host, mode);
  return host.Bytes();
}

}  // namespace zun::mux::testing
