// Drives the multiplexer engine the way its filter does: samples in capture order from
// one input thread, the worker on its own thread once both streams are ready, the drain
// at the end. Packs are collected in memory.
#pragma once

#include <algorithm>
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
    const bool video =
        a >= streams.audio.size() || (v < streams.video.size() && streams.video[v].order < streams.audio[a].order);
    feed(video ? streams.video[v++] : streams.audio[a++], video);
  }
  mux.SetDraining(true);
  if (worker.joinable()) worker.join();
}

// Records `streams` as the filter gets them from the demultiplexer: video and audio each
// on a thread of its own, a sample going in once the other stream has begun every sample
// that comes before it in capture order, so the two inputs overlap.
inline std::vector<std::uint8_t> RecordFromTwoThreads(const EsStreams& streams) {
  CollectingHost host;
  Multiplexer mux(host);
  mux.SetFormat(true);
  mux.SetMode(MuxMode::kVideoAndAudio);
  std::mutex worker_mutex;
  std::thread worker;
  constexpr std::size_t kAllBegun = static_cast<std::size_t>(-1);
  constexpr std::size_t kAudioPieceBytes = 8;
  // The capture order of the next sample each input will begin.
  std::atomic<std::size_t> next_video{streams.video.empty() ? kAllBegun : streams.video.front().order};
  std::atomic<std::size_t> next_audio{streams.audio.empty() ? kAllBegun : streams.audio.front().order};
  auto feed = [&](const std::vector<EsSample>& samples, bool video) {
    std::atomic<std::size_t>& mine = video ? next_video : next_audio;
    const std::atomic<std::size_t>& other = video ? next_audio : next_video;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const EsSample& sample = samples[i];
      while (other.load() < sample.order) std::this_thread::yield();
      {
        std::lock_guard lock(worker_mutex);
        if (mux.ReadyToStart() && !worker.joinable()) {
          mux.MarkStarted();
          worker = std::thread([&] { mux.RunWorker(); });
        }
      }
      // The other input may go on while this sample is inside the engine.
      mine.store(i + 1 < samples.size() ? samples[i + 1].order : kAllBegun);
      if (video) {
        mux.ReceiveVideo({sample.bytes.data(), sample.bytes.size(), sample.has_time, sample.start, sample.has_time});
        continue;
      }
      // Audio in small pieces, the first with the time, so that it is inside the engine
      // most of the time the video input is.
      for (std::size_t at = 0; at < sample.bytes.size(); at += kAudioPieceBytes) {
        const std::size_t length = std::min(kAudioPieceBytes, sample.bytes.size() - at);
        const bool first = at == 0;
        mux.ReceiveAudio(
            {sample.bytes.data() + at, length, first && sample.has_time, sample.start, first && sample.has_time});
      }
    }
  };
  std::thread video_input([&] { feed(streams.video, true); });
  std::thread audio_input([&] { feed(streams.audio, false); });
  video_input.join();
  audio_input.join();
  mux.SetDraining(true);
  if (worker.joinable()) worker.join();
  return host.Bytes();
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
