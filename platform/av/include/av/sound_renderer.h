// "Default DirectSound Device": the renderer that plays PCM through the sound output and
// is the graph's reference clock.
//
// The renderer takes MEDIATYPE_Audio / MEDIASUBTYPE_PCM (8 or 16 bits, one or more
// channels) and writes each sample to a SoundOutput on the device the settings name
// (HKEY_CURRENT_USER\Software\Microsoft\Multimedia\Sound Mapper, value "Playback": the
// name of a sound card, as the TV program's mixer writes it, played on through that card's
// devices; a value that names no card is taken as an ALSA device name), else ALSA's
// default device, else ALSA's null device. A sample that
// carries a new type (fewer channels, another rate) is played after the audio before it.
// A sample is scheduled by its start time while the output holds nothing; after that
// the output's pace keeps the stream, as long as the samples' times follow on from the
// sound before them: a sample whose time lies more than kLongestSoundGap after the end of
// that sound waits for its time (the gap stays silent, as a splice of the stream leaves
// it), and a sample whose time lies more than kLongestSoundOverlap before it loses the
// part that would play late (the sound stays with its time, and with the pictures). A
// sample that waited for its time loses what would play late when the wait ended more than
// kLongestSoundGap after it (a thread woken late on a busy machine), and so do the samples
// after it until sound is written.
// Pause holds the output, a flush or a stop drops what it holds, and end of stream waits
// until the output has played everything before EC_COMPLETE goes to the graph.
//
// The filter answers IReferenceClock (for IMediaFilter::SetSyncSource): while the graph
// runs and the output plays, the clock follows the audio played, so video shown on it
// follows the sound; while it runs without sound it goes on in real time; while the graph
// is paused or stopped it stands still.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "av/heard_sound.h"
#include "av/sound_output.h"
#include "media/clock.h"
#include "media/renderer.h"

inline constexpr CLSID CLSID_DSoundRender = zun::com::MakeGuid("{79376820-07D0-11CF-A24D-0020AFD79767}");

namespace zun::av {

inline constexpr wchar_t kSoundRendererName[] = L"Default DirectSound Device";

// How far a sample's time may lie after or before the end of the sound before it, in
// 100-ns units, for the output's pace to keep it. Played on, sound after a gap is heard as
// much ahead of its pictures, and gaps add up (a looped capture leaves a part of a sound
// frame at each seam): a gap of more than a few milliseconds waits. Sound as much late as
// half a picture's time (stamps that wobble) still goes with its pictures.
inline constexpr REFERENCE_TIME kLongestSoundGap = 50000;       // 5 ms
inline constexpr REFERENCE_TIME kLongestSoundOverlap = 200000;  // 20 ms

// The settings key and value naming the playback device.
inline constexpr char kSoundMapperKey[] = "Software\\Microsoft\\Multimedia\\Sound Mapper";
inline constexpr char kPlaybackValue[] = "Playback";

// The devices the renderer tries for the Sound Mapper's "Playback" value `named`, in
// order: the devices of the card of that name (or `named` itself when no card has that
// name; nothing when empty), then "default", then "null".
std::vector<std::string> PlaybackDevices(const std::string& named);

// The first of PlaybackDevices that opens, for the value stored now.
std::unique_ptr<SoundOutput> OpenPlaybackDevice();

// What the clock reads: the renderer's state and its output's played time; and which
// sound the output plays now, on the samples' time line.
class SoundTimeline {
 public:
  explicit SoundTimeline(std::shared_ptr<SoundOutput> output);
  // The clock's time now, in 100-ns units.
  REFERENCE_TIME Now();
  void SetRunning(bool running);
  SoundOutput* Output() const { return output_.get(); }

  // Sound about to be written to the output: its first frame has the stream time `stamp`
  // (none: sound whose time is not known). It plays once what the output holds has played,
  // so it is kept by the output's running time at which it starts.
  void Writing(std::optional<REFERENCE_TIME> stamp);
  // What the output held was dropped (a flush, a stop): no sound of the stream plays.
  void Dropped();
  // The stream time of the sound at the output's play position now: the stamp of the write
  // that plays, plus how far it has played. Silence after a write (the output waiting for
  // the next sample's time, a gap in the stream) goes on with the stamps after it. None
  // before the first sound since the last drop has begun to play, or while sound whose time
  // is not known plays.
  std::optional<REFERENCE_TIME> HeardStamp();

 private:
  // Forgets the writes played through by the running time `now`; under written_mutex_.
  void DropPlayedLocked(REFERENCE_TIME now);

  // A write: the output's running time at which it starts to play, and its first stamp.
  struct Written {
    REFERENCE_TIME starts = 0;
    std::optional<REFERENCE_TIME> stamp;
  };

  const std::shared_ptr<SoundOutput> output_;
  std::mutex mutex_;
  bool running_ = false;
  REFERENCE_TIME time_ = 0;
  REFERENCE_TIME last_running_ = 0;  // the output's running time at the last look
  // The writes not yet played through, oldest first; the first has begun to play or is the
  // next to. Under written_mutex_.
  std::mutex written_mutex_;
  std::deque<Written> written_;
};

// The graph's clock, and the sound a viewer hears (IZunHeardSound) for the video renderer
// that runs on it.
class CSoundClock final : public CThreadedReferenceClock, public IZunHeardSound {
 public:
  explicit CSoundClock(std::shared_ptr<SoundTimeline> timeline);
  ~CSoundClock() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;

  // IZunHeardSound
  HRESULT GetHeardStamp(REFERENCE_TIME* stamp) override;

 protected:
  REFERENCE_TIME Now() override;

 private:
  const std::shared_ptr<SoundTimeline> timeline_;
};

}  // namespace zun::av

class CSoundRenderer final : public CBaseRenderer {
 public:
  // `output` null: the device the settings name.
  explicit CSoundRenderer(IUnknown* outer, std::unique_ptr<zun::av::SoundOutput> output = nullptr);
  ~CSoundRenderer() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;

  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  bool ShouldSchedule() override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

  // The device played to, for diagnostics and tests.
  const std::string& DeviceName() const;
  zun::av::SoundOutput* Output() const;
  // The flushes since the renderer was made (each drops the sound waiting: a program
  // change, a seek) and when the first sound after the last one went to the output, if any.
  struct AfterFlush {
    long flushes = 0;
    std::optional<std::chrono::steady_clock::time_point> first_sound;
  };
  AfterFlush SinceLastFlush() const;
  // Each write of sound to the output, for a program that watches what plays: the bytes,
  // their format and the output's running time at which they begin to play (see
  // SoundOutput::RunningTime). Called on the streaming thread before the write; null: none.
  using WriteWatch =
      std::function<void(const BYTE* data, LONG bytes, const zun::av::PcmFormat& format, REFERENCE_TIME plays_at)>;
  void WatchWrites(WriteWatch watch);

 private:
  // The play time of `bytes` of the output's format, in 100-ns units.
  REFERENCE_TIME DurationOf(LONG bytes);
  // The whole frames of the output's format that play in `duration` (100-ns units).
  LONG FramesIn(REFERENCE_TIME duration);
  // The stream time at which sound written now begins to play: the stream time now and
  // what the output still holds; none when the graph's clock does not tell.
  std::optional<REFERENCE_TIME> PlayPosition();

  std::shared_ptr<zun::av::SoundTimeline> timeline_;
  // Whether the sample being received waits for its time (the streaming thread's own).
  bool schedule_ = true;
  zun::com::ComPtr<zun::av::CSoundClock> clock_object_;
  mutable std::mutex after_flush_mutex_;
  AfterFlush after_flush_;
  // Where the sound written since the last flush or stop ends, on the samples' time line;
  // none before the first timed sample. Under after_flush_mutex_.
  std::optional<REFERENCE_TIME> sound_end_;
  // The samples keep to their time on the clock (a sample that waited for its time went
  // whole, as it would have played late): the next one loses what would play late too.
  // Under after_flush_mutex_.
  bool keep_to_time_ = false;
  WriteWatch write_watch_;  // under after_flush_mutex_
};
