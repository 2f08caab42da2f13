// Sound output on ALSA: interleaved PCM written to a playback device, with the position
// that has really been played.
//
// The device is an ALSA PCM name ("default", "null", "plughw:1"...). Writes wait for room
// in a buffer of about 200 ms; the played position is the smaller of what the device
// reports and what could have been played in real time since the data came, so a device
// that swallows data at once (ALSA's "null") still plays in real time and its position
// advances like a sound card's. Every wait ends when Abort is called, so stopping or
// flushing never hangs on the device.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "win/types.h"

struct _snd_pcm;

namespace zun::av {

// 100-ns units per second, as media times count.
inline constexpr std::int64_t kUnitsPerSecond = 10'000'000;

struct PcmFormat {
  int channels = 2;
  int rate = 48000;
  int bits = 16;  // 8 (unsigned) or 16 (signed, little-endian)

  int FrameBytes() const { return channels * bits / 8; }
  bool operator==(const PcmFormat&) const = default;
};

class SoundOutput {
 public:
  // Opens `device` for playback; null (with `error` set) when it cannot be opened.
  static std::unique_ptr<SoundOutput> Open(const std::string& device, std::string* error = nullptr);
  ~SoundOutput();
  SoundOutput(const SoundOutput&) = delete;
  SoundOutput& operator=(const SoundOutput&) = delete;

  const std::string& DeviceName() const { return device_; }

  // Sets the PCM format; audio not yet played is dropped. False when the device refuses it.
  bool Configure(const PcmFormat& format);
  bool IsConfigured();
  PcmFormat Format();

  // Writes whole frames, waiting for room. False when aborted (the rest is not written)
  // or when the device fails.
  bool Write(const BYTE* data, std::size_t bytes);
  // Waits until everything written has been played; false when aborted.
  bool WaitUntilPlayed();

  // A paused output keeps its data and its position; writes wait.
  void SetPaused(bool paused);
  // Drops the audio not yet played.
  void Discard();
  // Ends every wait at once and makes further writes fail until ClearAbort.
  void Abort();
  void ClearAbort();

  // The audio played since the output was opened, in 100-ns units; never goes back, also
  // across format changes.
  std::int64_t PlayedTime();
  // The time the output has been playing or starving for lack of data since it was
  // opened, in 100-ns units: the played time plus the time nothing was left to play. It
  // stands still while paused.
  std::int64_t RunningTime();
  // The running time at which the audio written so far will have played: the running time
  // now plus what the output still holds (written, less what has been played).
  std::int64_t RunningTimeAtEnd();
  // Whether written audio is waiting to be played.
  bool HasPending();

 private:
  SoundOutput(_snd_pcm* pcm, std::string device);

  // Moves the played position forward; called with the lock held.
  void UpdateLocked();
  // Frames the device still holds (0 when it cannot tell); with the lock held.
  std::int64_t DeviceDelayLocked();
  void RecoverLocked(int error);
  void DropLocked();
  // How long a write of `left` more frames that found `room` waits before it looks again.
  std::chrono::nanoseconds RoomWaitLocked(std::int64_t left, std::int64_t room) const;

  _snd_pcm* const pcm_;
  const std::string device_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool configured_ = false;
  bool can_pause_ = false;
  bool paused_ = false;
  bool aborted_ = false;
  PcmFormat format_;
  std::int64_t buffer_frames_ = 0;
  std::int64_t written_ = 0;     // frames written in this format
  std::int64_t played_ = 0;      // frames played in this format
  double real_time_frames_ = 0;  // frames that real time allows to have been played
  std::chrono::steady_clock::time_point last_update_;
  std::int64_t earlier_formats_time_ = 0;  // played time of the formats before this one
  bool drained_ = true;                    // everything written had been played at the last update
  double idle_time_ = 0;                   // 100-ns units with nothing to play while not paused
};

}  // namespace zun::av
