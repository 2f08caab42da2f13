/*
 * Plays interleaved PCM on an ALSA device and keeps a clock of how much has really been heard.
 * Write feeds the device in pieces while UpdateLocked moves played_ towards written_ and adds up
 * the time spent with nothing to play; the time queries are built from those numbers. State is
 * shared under mutex_, and methods ending in Locked expect the caller to hold it. Open comes
 * first, then Configure, before which Write refuses data. Pausing, aborting, discarding and
 * reconfiguring from another thread wake waiting calls through changed_.
 */
#include "av/sound_output.h"

#include <algorithm>
#include <cerrno>

#include <alsa/asoundlib.h>

namespace zun::av {
namespace {

// The latency asked of the device, and the most audio the output holds ahead of what has
// been played.
constexpr unsigned kDeviceLatencyUs = 100'000;
constexpr int kMaxAheadDivisor = 5;  // a fifth of a second
// How long a wait for the device sleeps before it looks again.
constexpr auto kPollInterval = std::chrono::milliseconds(5);
// A write that finds the output full waits until about this share of the held sound has
// played (or what it still has to write, if less) rather than looking at every poll: the
// sound drains at its rate, so earlier looks find no room and only cost wake-ups.
constexpr std::int64_t kRoomWaitDivisor = 4;

// Configure lets only 8 and 16 bits through, so the second case is always 16.
snd_pcm_format_t AlsaFormat(int bits) {
  return bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
}

}  // namespace

std::unique_ptr<SoundOutput> SoundOutput::Open(const std::string& device, std::string* error) {
  snd_pcm_t* pcm = nullptr;
  // Opened non-blocking, so a full device answers -EAGAIN and Write can wait on changed_, which
  // releases the mutex, instead of sleeping inside ALSA with it held.
  const int result = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (result < 0) {
    if (error != nullptr) *error = snd_strerror(result);
    return nullptr;
  }
  return std::unique_ptr<SoundOutput>(new SoundOutput(pcm, device));
}

SoundOutput::SoundOutput(_snd_pcm* pcm, std::string device)
    : pcm_(pcm), device_(std::move(device)), last_update_(std::chrono::steady_clock::now()) {}

SoundOutput::~SoundOutput() {
  snd_pcm_drop(pcm_);
  snd_pcm_close(pcm_);
}

// Switches the format and drops sound not yet played. An invalid format is refused before anything
// changes, but if the device rejects the parameters the output is left unconfigured.
bool SoundOutput::Configure(const PcmFormat& format) {
  if ((format.bits != 8 && format.bits != 16) || format.channels < 1 || format.rate <= 0) return false;
  std::lock_guard lock(mutex_);
  UpdateLocked();
  // Played frames are turned into time at the old rate before the counters restart, so PlayedTime
  // doesn't jump back: 48000 frames at 48000 Hz add one second.
  if (configured_) earlier_formats_time_ += played_ * kUnitsPerSecond / format_.rate;
  configured_ = false;
  written_ = played_ = 0;
  real_time_frames_ = 0;
  drained_ = true;
  snd_pcm_drop(pcm_);
  if (snd_pcm_set_params(pcm_, AlsaFormat(format.bits), SND_PCM_ACCESS_RW_INTERLEAVED,
                         static_cast<unsigned>(format.channels), static_cast<unsigned>(format.rate), 1,
                         kDeviceLatencyUs) < 0) {
    return false;
  }
  snd_pcm_uframes_t buffer_size = 0;
  snd_pcm_uframes_t period_size = 0;
  snd_pcm_get_params(pcm_, &buffer_size, &period_size);
  snd_pcm_hw_params_t* params = nullptr;
  snd_pcm_hw_params_alloca(&params);
  can_pause_ = snd_pcm_hw_params_current(pcm_, params) == 0 && snd_pcm_hw_params_can_pause(params) != 0;
  format_ = format;
  const std::int64_t most_ahead = format.rate / kMaxAheadDivisor;
  // The smaller limit wins. At 44100 Hz a fifth of a second is 8820 frames, so a device buffer of
  // 4410 gives 4410.
  buffer_frames_ =
      buffer_size > 0 ? std::min<std::int64_t>(static_cast<std::int64_t>(buffer_size), most_ahead) : most_ahead;
  configured_ = true;
  last_update_ = std::chrono::steady_clock::now();
  changed_.notify_all();
  return true;
}

bool SoundOutput::IsConfigured() {
  std::lock_guard lock(mutex_);
  return configured_;
}

PcmFormat SoundOutput::Format() {
  std::lock_guard lock(mutex_);
  return format_;
}

// Frames written but not yet heard. In other states, or if the query fails, it gives 0, which
// makes everything written look played; UpdateLocked holds that back with elapsed time.
std::int64_t SoundOutput::DeviceDelayLocked() {
  switch (snd_pcm_state(pcm_)) {
    case SND_PCM_STATE_RUNNING:
    case SND_PCM_STATE_DRAINING:
    case SND_PCM_STATE_PAUSED:
    case SND_PCM_STATE_PREPARED: {
      snd_pcm_sframes_t delay = 0;
      if (snd_pcm_delay(pcm_, &delay) < 0) return 0;
      return std::clamp<std::int64_t>(delay, 0, written_);
    }
    default:
      return 0;
  }
}

// Advances played_ to the smaller of elapsed time and the device's own report, and never
// backwards. At 48000 Hz with 9600 written and 4800 played, 50 ms later time allows 7200; if the
// device still holds 3000 it has played 6600, so played_ becomes 6600. Call it before changing the
// pause flag or the counters, so the time since the last look is counted under the old state.
void SoundOutput::UpdateLocked() {
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - last_update_).count();
  last_update_ = now;
  if (!configured_) return;
  const double real_time = real_time_frames_ + (paused_ ? 0.0 : seconds * format_.rate);
  real_time_frames_ = std::min(static_cast<double>(written_), real_time);
  const std::int64_t device_played = written_ - DeviceDelayLocked();
  played_ = std::max(played_, std::min(static_cast<std::int64_t>(real_time_frames_), device_played));
  // Real time never runs behind what the device has played.
  real_time_frames_ = std::max(real_time_frames_, static_cast<double>(played_));
  if (paused_) return;
  // Nothing was waiting at the last look, so the whole interval was idle. In the other case only
  // the excess counts: 10080 frames of time against 9600 written at 48000 Hz is 10 ms.
  if (drained_) {
    idle_time_ += seconds * kUnitsPerSecond;
  } else if (played_ >= written_) {
    // The sound ran out since the last look: the time beyond its end was idle.
    idle_time_ += std::max(0.0, real_time - static_cast<double>(written_)) * kUnitsPerSecond / format_.rate;
  }
  drained_ = played_ >= written_;
}

void SoundOutput::RecoverLocked(int error) {
  // An underrun or a suspended device: start again from an empty buffer.
  if (snd_pcm_recover(pcm_, error, 1) < 0) snd_pcm_prepare(pcm_);
}

void SoundOutput::DropLocked() {
  UpdateLocked();
  snd_pcm_drop(pcm_);
  snd_pcm_prepare(pcm_);
  // Forgetting the unplayed frames keeps them out of the clock, and played_ itself doesn't move.
  written_ = played_;
  real_time_frames_ = static_cast<double>(played_);
  drained_ = true;
}

// Blocks until the data is handed to the device, not until it is heard. Returns false when
// aborted, unconfigured or after a fourth device error in a row. Trailing bytes short of a frame
// are left out: 10 bytes in 4-byte frames write 2 frames.
bool SoundOutput::Write(const BYTE* data, std::size_t bytes) {
  std::unique_lock lock(mutex_);
  if (!configured_) return false;
  const std::size_t frame_bytes = static_cast<std::size_t>(format_.FrameBytes());
  std::int64_t left = static_cast<std::int64_t>(bytes / frame_bytes);
  int failures = 0;
  while (left > 0) {
    if (aborted_ || !configured_) return false;
    UpdateLocked();
    if (!paused_) {
      const std::int64_t room = buffer_frames_ - (written_ - played_);
      const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
      if (avail < 0) {
        if (++failures > 3) return false;
        RecoverLocked(static_cast<int>(avail));
        continue;
      }
      // With 5000 frames left, room for 2400 and 4800 free in the device, 2400 are written. Zero
      // or less means waiting for sound to play.
      const std::int64_t count = std::min({left, room, static_cast<std::int64_t>(avail)});
      if (count > 0) {
        const snd_pcm_sframes_t done = snd_pcm_writei(pcm_, data, static_cast<snd_pcm_uframes_t>(count));
        if (done == -EAGAIN) {
          changed_.wait_for(lock, RoomWaitLocked(left, room));
          continue;
        }
        if (done < 0) {
          if (++failures > 3) return false;
          RecoverLocked(static_cast<int>(done));
          continue;
        }
        failures = 0;
        written_ += done;
        // From now on the time that passes is playback, not idle time.
        drained_ = false;
        left -= done;
        data += static_cast<std::size_t>(done) * frame_bytes;
        continue;
      }
      changed_.wait_for(lock, RoomWaitLocked(left, room));
      continue;
    }
    changed_.wait_for(lock, kPollInterval);
  }
  return true;
}

// With buffer_frames_ at 8820, plenty left to write and room for 200, the target is 2205, so 2005
// frames are missing, about 45 ms at 44100 Hz. The wait is never shorter than kPollInterval.
std::chrono::nanoseconds SoundOutput::RoomWaitLocked(std::int64_t left, std::int64_t room) const {
  // Pause, abort, discard and a new format wake the wait before its time.
  const std::int64_t wanted = std::min(left, std::max<std::int64_t>(buffer_frames_ / kRoomWaitDivisor, 1));
  const std::int64_t missing = std::max<std::int64_t>(wanted - std::max<std::int64_t>(room, 0), 0);
  const auto until_played = std::chrono::nanoseconds(missing * 1'000'000'000 / std::max(format_.rate, 1));
  return std::max<std::chrono::nanoseconds>(until_played, kPollInterval);
}

// Returns true also when there is no format, as nothing can be pending then. While paused it keeps
// waiting until playback resumes or Abort is called.
bool SoundOutput::WaitUntilPlayed() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (aborted_) return false;
    if (!configured_) return true;
    UpdateLocked();
    if (written_ <= played_) return true;
    // Less than the start threshold never starts a device by itself.
    if (!paused_ && snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
    changed_.wait_for(lock, kPollInterval);
  }
}

void SoundOutput::SetPaused(bool paused) {
  std::lock_guard lock(mutex_);
  if (paused == paused_) return;
  // Settles the time up to now before the flag flips, or the interval would be counted under the
  // wrong state. If the device can't pause, it may play on what it holds, but played_ stands still
  // because elapsed time no longer advances.
  UpdateLocked();
  paused_ = paused;
  if (can_pause_) {
    const snd_pcm_state_t state = snd_pcm_state(pcm_);
    if (paused && state == SND_PCM_STATE_RUNNING) snd_pcm_pause(pcm_, 1);
    if (!paused && state == SND_PCM_STATE_PAUSED) snd_pcm_pause(pcm_, 0);
  }
  changed_.notify_all();
}

void SoundOutput::Discard() {
  std::lock_guard lock(mutex_);
  if (configured_) DropLocked();
  changed_.notify_all();
}

// The flag stays set, so later writes with data fail too until ClearAbort.
void SoundOutput::Abort() {
  std::lock_guard lock(mutex_);
  aborted_ = true;
  changed_.notify_all();
}

void SoundOutput::ClearAbort() {
  std::lock_guard lock(mutex_);
  aborted_ = false;
}

std::int64_t SoundOutput::PlayedTime() {
  std::lock_guard lock(mutex_);
  UpdateLocked();
  if (!configured_) return earlier_formats_time_;
  return earlier_formats_time_ + played_ * kUnitsPerSecond / format_.rate;
}

std::int64_t SoundOutput::RunningTime() {
  // PlayedTime locks mutex_ itself, so it is called before the lock is taken here.
  const std::int64_t played = PlayedTime();
  std::lock_guard lock(mutex_);
  return played + static_cast<std::int64_t>(idle_time_);
}

// The running time at which the last written frame will have been heard: 96000 frames at 48000 Hz
// and half a second idle give 2.5 seconds.
std::int64_t SoundOutput::RunningTimeAtEnd() {
  std::lock_guard lock(mutex_);
  UpdateLocked();
  if (!configured_) return earlier_formats_time_ + static_cast<std::int64_t>(idle_time_);
  return earlier_formats_time_ + written_ * kUnitsPerSecond / format_.rate + static_cast<std::int64_t>(idle_time_);
}

bool SoundOutput::HasPending() {
  std::lock_guard lock(mutex_);
  UpdateLocked();
  return written_ > played_;
}

}  // namespace zun::av
