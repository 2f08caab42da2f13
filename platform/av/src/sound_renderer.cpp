#include "av/sound_renderer.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "av/alsa_cards.h"
#include "com/factory.h"
#include "media/registry.h"
#include "win/registry.h"

namespace zun::av {
namespace {

constexpr char kDefaultDevice[] = "default";
constexpr char kNullDevice[] = "null";
// The advise thread looks at the clock at least this often: the clock stands still while
// the graph is paused and follows the sound card, not the system's time. It never runs
// ahead of real time (the sound played is held to it), so a wait for a due advise, taken
// in real time, is never late; looking more often than a picture's time (40 ms at 25
// pictures a second) would only cost wake-ups.
constexpr auto kLongestAdviseWait = std::chrono::milliseconds(40);

// Formats the renderer plays.
constexpr int kMaxChannels = 8;
constexpr DWORD kMinRate = 1000;
constexpr DWORD kMaxRate = 384000;

std::string NamedPlaybackDevice() {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kSoundMapperKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  char name[260] = {};
  DWORD size = sizeof name - 1;
  DWORD type = 0;
  const LONG result = RegQueryValueEx(key, kPlaybackValue, nullptr, &type, reinterpret_cast<LPBYTE>(name), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_SZ) return {};
  return std::string(name);
}

}  // namespace

std::vector<std::string> PlaybackDevices(const std::string& named) {
  std::vector<std::string> candidates;
  if (!named.empty()) {
    if (const std::optional<AlsaCard> card = FindAlsaCard(named))
      candidates = AlsaCardDevices(*card);
    else
      candidates.push_back(named);
  }
  candidates.emplace_back(kDefaultDevice);
  candidates.emplace_back(kNullDevice);
  return candidates;
}

std::unique_ptr<SoundOutput> OpenPlaybackDevice() {
  for (const std::string& device : PlaybackDevices(NamedPlaybackDevice())) {
    if (std::unique_ptr<SoundOutput> output = SoundOutput::Open(device)) return output;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// SoundTimeline

SoundTimeline::SoundTimeline(std::shared_ptr<SoundOutput> output)
    : output_(std::move(output)), last_running_(output_->RunningTime()) {}

REFERENCE_TIME SoundTimeline::Now() {
  std::lock_guard lock(mutex_);
  // The output's running time is the sound played, and real time while there is none.
  const REFERENCE_TIME running = output_->RunningTime();
  if (running_) time_ += std::max<REFERENCE_TIME>(0, running - last_running_);
  last_running_ = running;
  return time_;
}

void SoundTimeline::SetRunning(bool running) {
  Now();
  std::lock_guard lock(mutex_);
  running_ = running;
}

void SoundTimeline::Writing(std::optional<REFERENCE_TIME> stamp) {
  const REFERENCE_TIME now = output_->RunningTime();
  const REFERENCE_TIME starts = output_->RunningTimeAtEnd();
  std::lock_guard lock(written_mutex_);
  DropPlayedLocked(now);
  written_.push_back({starts, stamp});
}

void SoundTimeline::Dropped() {
  std::lock_guard lock(written_mutex_);
  written_.clear();
}

std::optional<REFERENCE_TIME> SoundTimeline::HeardStamp() {
  const REFERENCE_TIME now = output_->RunningTime();
  std::lock_guard lock(written_mutex_);
  DropPlayedLocked(now);
  if (written_.empty() || written_.front().starts > now || !written_.front().stamp) return std::nullopt;
  return *written_.front().stamp + (now - written_.front().starts);
}

void SoundTimeline::DropPlayedLocked(REFERENCE_TIME now) {
  // The writes that have played through go, but for the last one begun: the silence after
  // it carries its stamps on.
  while (written_.size() > 1 && written_[1].starts <= now) written_.pop_front();
}

// ---------------------------------------------------------------------------------------
// CSoundClock

CSoundClock::CSoundClock(std::shared_ptr<SoundTimeline> timeline)
    : CThreadedReferenceClock(L"Sound clock", nullptr), timeline_(std::move(timeline)) {
  StartAdviseThread(kLongestAdviseWait);
}

CSoundClock::~CSoundClock() {
  StopAdviseThread();
}

REFERENCE_TIME CSoundClock::Now() {
  return timeline_->Now();
}

HRESULT CSoundClock::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IZunHeardSound) return GetInterface(static_cast<IZunHeardSound*>(this), object);
  return CThreadedReferenceClock::NonDelegatingQueryInterface(riid, object);
}

HRESULT CSoundClock::GetHeardStamp(REFERENCE_TIME* stamp) {
  if (stamp == nullptr) return E_POINTER;
  const std::optional<REFERENCE_TIME> heard = timeline_->HeardStamp();
  if (!heard) return S_FALSE;
  *stamp = *heard;
  return S_OK;
}

}  // namespace zun::av

// ---------------------------------------------------------------------------------------
// CSoundRenderer

using zun::av::PcmFormat;
using zun::av::SoundOutput;

CSoundRenderer::CSoundRenderer(IUnknown* outer, std::unique_ptr<SoundOutput> output)
    : CBaseRenderer(CLSID_DSoundRender, zun::av::kSoundRendererName, outer, nullptr) {
  if (!output) output = zun::av::OpenPlaybackDevice();
  if (output) {
    timeline_ = std::make_shared<zun::av::SoundTimeline>(std::shared_ptr<SoundOutput>(std::move(output)));
    clock_object_ = new zun::av::CSoundClock(timeline_);
  }
}

CSoundRenderer::~CSoundRenderer() = default;

CUnknown* CSoundRenderer::CreateInstance(IUnknown* outer, HRESULT* result) {
  try {
    auto* renderer = new CSoundRenderer(outer);
    if (renderer->Output() == nullptr) {
      // Not even ALSA's null device opens: there is nothing to play to.
      delete renderer;
      *result = E_FAIL;
      return nullptr;
    }
    return renderer;
  } catch (const std::bad_alloc&) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
}

HRESULT CSoundRenderer::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IReferenceClock) {
    if (!clock_object_) return E_NOINTERFACE;
    return clock_object_->NonDelegatingQueryInterface(riid, object);
  }
  return CBaseRenderer::NonDelegatingQueryInterface(riid, object);
}

SoundOutput* CSoundRenderer::Output() const {
  return timeline_ ? timeline_->Output() : nullptr;
}

const std::string& CSoundRenderer::DeviceName() const {
  static const std::string none;
  return Output() != nullptr ? Output()->DeviceName() : none;
}

HRESULT CSoundRenderer::Stop() {
  if (Output() == nullptr) return CBaseRenderer::Stop();
  // A write waiting for the device gives up first, so the streaming thread leaves.
  Output()->Abort();
  const HRESULT result = CBaseRenderer::Stop();
  {
    std::lock_guard lock(after_flush_mutex_);
    sound_end_.reset();
    keep_to_time_ = false;
  }
  timeline_->SetRunning(false);
  Output()->SetPaused(false);
  Output()->Discard();
  timeline_->Dropped();
  return result;
}

HRESULT CSoundRenderer::Pause() {
  if (Output() != nullptr) {
    if (State() == State_Stopped) Output()->ClearAbort();
    timeline_->SetRunning(false);
    Output()->SetPaused(true);
  }
  return CBaseRenderer::Pause();
}

HRESULT CSoundRenderer::Run(REFERENCE_TIME start) {
  if (Output() != nullptr) {
    if (State() == State_Stopped) Output()->ClearAbort();
    Output()->SetPaused(false);
  }
  const HRESULT result = CBaseRenderer::Run(start);
  if (Output() != nullptr && SUCCEEDED(result)) timeline_->SetRunning(true);
  return result;
}

HRESULT CSoundRenderer::CheckMediaType(const CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  if (type->majortype != MEDIATYPE_Audio || type->subtype != MEDIASUBTYPE_PCM ||
      type->formattype != FORMAT_WaveFormatEx) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  const WAVEFORMATEX* wave = zun::media::WaveFormat(*type);
  if (wave == nullptr || wave->wFormatTag != WAVE_FORMAT_PCM) return VFW_E_TYPE_NOT_ACCEPTED;
  if (wave->nChannels < 1 || wave->nChannels > zun::av::kMaxChannels) return VFW_E_TYPE_NOT_ACCEPTED;
  if (wave->wBitsPerSample != 8 && wave->wBitsPerSample != 16) return VFW_E_TYPE_NOT_ACCEPTED;
  if (wave->nSamplesPerSec < zun::av::kMinRate || wave->nSamplesPerSec > zun::av::kMaxRate) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  if (wave->nBlockAlign != wave->nChannels * wave->wBitsPerSample / 8) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CSoundRenderer::SetMediaType(const CMediaType* type) {
  if (Output() == nullptr) return E_UNEXPECTED;
  const WAVEFORMATEX* wave = zun::media::WaveFormat(*type);
  if (wave == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
  const PcmFormat format{wave->nChannels, static_cast<int>(wave->nSamplesPerSec), wave->wBitsPerSample};
  if (Output()->IsConfigured() && Output()->Format() == format) return S_OK;
  // A new type mid-stream: the sound before it plays out in its own format first.
  if (!IsStopped()) Output()->WaitUntilPlayed();
  return Output()->Configure(format) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

REFERENCE_TIME CSoundRenderer::DurationOf(LONG bytes) {
  const PcmFormat format = Output()->Format();
  const LONG frames = bytes / std::max(1, format.FrameBytes());
  return static_cast<REFERENCE_TIME>(frames) * zun::av::kUnitsPerSecond / std::max(1, format.rate);
}

LONG CSoundRenderer::FramesIn(REFERENCE_TIME duration) {
  return static_cast<LONG>(std::min<REFERENCE_TIME>(std::numeric_limits<LONG>::max(),
                                                    duration * Output()->Format().rate / zun::av::kUnitsPerSecond));
}

HRESULT CSoundRenderer::Receive(IMediaSample* sample) {
  // A sample waits for its time when it starts the sound, or when its time lies so far
  // after the end of the sound before it that playing it on at once would put it early.
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  schedule_ = Output() == nullptr || !Output()->HasPending();
  if (!schedule_ && SUCCEEDED(sample->GetTime(&start, &stop))) {
    std::lock_guard lock(after_flush_mutex_);
    schedule_ = sound_end_ && start - *sound_end_ > zun::av::kLongestSoundGap;
  }
  return CBaseRenderer::Receive(sample);
}

HRESULT CSoundRenderer::DoRenderSample(IMediaSample* sample) {
  WriteWatch watch;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return S_OK;
  LONG length = sample->GetActualDataLength();
  if (length <= 0) return S_OK;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
  {
    std::lock_guard lock(after_flush_mutex_);
    // Where the sound begins to play on the stream's time line, when that lies after its
    // time and the part until then goes.
    std::optional<REFERENCE_TIME> begins;
    if (timed && (SampleWaited() || keep_to_time_)) {
      // It came before its time and waited for it: it begins where the output plays now,
      // which a wait that ended late (a thread woken late on a busy machine) puts after its
      // time; as little as sound may be early, it plays as it is. Until sound is written,
      // those after it keep to their time as well: a sample late as a whole goes whole.
      keep_to_time_ = true;
      begins = PlayPosition();
      if (begins && *begins - start <= zun::av::kLongestSoundGap) begins.reset();
    } else if (timed && sound_end_ && *sound_end_ - start > zun::av::kLongestSoundOverlap) {
      // Its time lies before the end of the sound written: the part it shares with that
      // sound's time would play late.
      begins = sound_end_;
    }
    if (begins && *begins > start) {
      const LONG frame_bytes = std::max(1, Output()->Format().FrameBytes());
      const LONG skip = std::min(length / frame_bytes, FramesIn(*begins - start)) * frame_bytes;
      data += skip;
      length -= skip;
      // The frames kept begin at their own time, within a frame of where the sound begins.
      start += DurationOf(skip);
    }
    if (length <= 0) return S_OK;
    keep_to_time_ = false;
    // The sound goes on from the end of that before it, or from the time of a sample that
    // waited for its time.
    if (timed && (schedule_ || !sound_end_)) sound_end_ = start;
    // Its first frame's stamp: its own, or for a sample without one, where the sound
    // before it ended.
    timeline_->Writing(timed ? std::optional<REFERENCE_TIME>(start) : sound_end_);
    if (sound_end_) *sound_end_ += DurationOf(length);
    if (!after_flush_.first_sound) after_flush_.first_sound = std::chrono::steady_clock::now();
    watch = write_watch_;
  }
  if (watch) watch(data, length, Output()->Format(), Output()->RunningTimeAtEnd());
  Output()->Write(data, static_cast<std::size_t>(length));
  return S_OK;
}

std::optional<REFERENCE_TIME> CSoundRenderer::PlayPosition() {
  REFERENCE_TIME now = 0;
  if (FAILED(StreamTime(&now))) return std::nullopt;
  return now + std::max<REFERENCE_TIME>(0, Output()->RunningTimeAtEnd() - Output()->RunningTime());
}

void CSoundRenderer::WatchWrites(WriteWatch watch) {
  std::lock_guard lock(after_flush_mutex_);
  write_watch_ = std::move(watch);
}

CSoundRenderer::AfterFlush CSoundRenderer::SinceLastFlush() const {
  std::lock_guard lock(after_flush_mutex_);
  return after_flush_;
}

bool CSoundRenderer::ShouldSchedule() {
  return schedule_;
}

HRESULT CSoundRenderer::EndOfStream() {
  if (Output() != nullptr && !Output()->WaitUntilPlayed()) return S_FALSE;
  return CBaseRenderer::EndOfStream();
}

HRESULT CSoundRenderer::BeginFlush() {
  if (Output() != nullptr) {
    Output()->Abort();
    Output()->Discard();
    timeline_->Dropped();
  }
  return CBaseRenderer::BeginFlush();
}

HRESULT CSoundRenderer::EndFlush() {
  {
    std::lock_guard lock(after_flush_mutex_);
    ++after_flush_.flushes;
    after_flush_.first_sound.reset();
    sound_end_.reset();
    keep_to_time_ = false;
  }
  if (Output() != nullptr) {
    timeline_->Dropped();
    Output()->ClearAbort();
  }
  return CBaseRenderer::EndFlush();
}

namespace {

zun::media::FilterRegistration SoundRendererRegistration() {
  zun::media::PinRegistration input;
  input.name = L"Audio Input pin (rendered)";
  input.rendered = true;
  input.media_types = {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}};
  return zun::media::FilterRegistration{CLSID_DSoundRender, zun::av::kSoundRendererName, MERIT_PREFERRED, {input}};
}

const zun::com::ClassRegistration sound_renderer_class{CLSID_DSoundRender, zun::av::kSoundRendererName,
                                                       &CSoundRenderer::CreateInstance};
const zun::media::FilterRegistrationScope sound_renderer_filter{SoundRendererRegistration()};
const zun::media::DeviceRegistrationScope sound_renderer_device{zun::media::DeviceRegistration{
    CLSID_AudioRendererCategory, zun::av::kSoundRendererName, CLSID_DSoundRender, {}, {}}};

}  // namespace
