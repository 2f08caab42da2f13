/*
 * Records 16-bit PCM from an ALSA card and delivers it as a DirectShow capture filter. The filter
 * has one input pin for each recording input of the card's mixer, used only to choose inputs and
 * set levels, and a single output pin that carries the sound. Going active opens the PCM device
 * and starts a thread that fills samples and delivers them downstream; going inactive sets the
 * stop flag, decommits the allocator and joins the thread. The mixer and the PCM device are opened
 * separately, so recording also works without mixer inputs. A provider registered at load time
 * offers the cards as audio input devices.
 */
#include "av/audio_capture.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "com/factory.h"
#include "media/events.h"
#include "media/format.h"
#include "media/registry.h"

namespace zun::av {

namespace {

// The mixer control whose volume stands in for inputs that have no capture volume of their own.
constexpr char kCaptureVolume[] = "Capture";
constexpr int kBitsPerSample = 16;
constexpr int kMinRate = 8000;
constexpr int kMaxRate = 48000;
constexpr int kOfferedRates[] = {48000, 44100};
constexpr int kSamplesPerSecond = 50;  // 20 ms a sample
// With 20 ms samples, eight buffers let downstream fall about 160 ms behind before the recording
// thread has to wait for a free one.
constexpr LONG kBuffers = 8;
constexpr unsigned kDeviceLatencyUs = 100'000;
constexpr int kWaitMs = 50;  // how often the recording thread looks for a stop

// Card and input names are byte strings; the framework's names are wide (each byte one
// character, as the TV program reads them back).
std::wstring Widen(const std::string& text) {
  std::wstring wide;
  for (const char c : text) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return wide;
}

// Builds a complete format block with the derived fields in agreement: stereo at 48000 gives a
// block align of 2 * 16 / 8 = 4 and 192000 bytes a second.
CMediaType PcmType(int channels, int rate) {
  WAVEFORMATEX wave{};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  wave.nChannels = static_cast<WORD>(channels);
  wave.nSamplesPerSec = static_cast<DWORD>(rate);
  wave.wBitsPerSample = kBitsPerSample;
  wave.nBlockAlign = static_cast<WORD>(channels * kBitsPerSample / 8);
  wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
  CMediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
  type.SetFormatType(FORMAT_WaveFormatEx);
  type.SetFormat(reinterpret_cast<const BYTE*>(&wave), sizeof wave);
  type.SetSampleSize(wave.nBlockAlign);
  return type;
}

// ---------------------------------------------------------------------------------------
// The recording inputs on ALSA's simple mixer.

class AlsaCaptureInputs final : public CaptureInputs {
 public:
  // Takes ownership of the loaded mixer and builds the input list in one of two ways. If an
  // enumerated capture selector exists, its items are the inputs; otherwise the inputs are the
  // controls that have a capture switch. The first pass finds the first selector and the shared
  // capture volume, as both must be known before any input is added.
  explicit AlsaCaptureInputs(snd_mixer_t* mixer) : mixer_(mixer) {
    snd_mixer_elem_t* capture_volume = nullptr;
    snd_mixer_elem_t* selector = nullptr;
    for (snd_mixer_elem_t* elem = snd_mixer_first_elem(mixer_); elem != nullptr; elem = snd_mixer_elem_next(elem)) {
      if (!snd_mixer_selem_is_active(elem)) continue;
      if (selector == nullptr && snd_mixer_selem_is_enum_capture(elem)) selector = elem;
      if (capture_volume == nullptr && snd_mixer_selem_has_capture_volume(elem) &&
          std::string(snd_mixer_selem_get_name(elem)) == kCaptureVolume)
        capture_volume = elem;
    }
    if (selector != nullptr) {
      const int items = snd_mixer_selem_get_enum_items(selector);
      for (int item = 0; item < items; ++item) {
        // The size passed on is one less than the array, so the zeroed last byte still ends the
        // name.
        char name[64] = {};
        if (snd_mixer_selem_get_enum_item_name(selector, static_cast<unsigned>(item), sizeof name - 1, name) != 0)
          continue;
        // A volume with the same name as the item controls just that input; otherwise the inputs
        // share the general capture volume, which may be null.
        snd_mixer_elem_t* own = VolumeNamed(name);
        inputs_.push_back({name, selector, item, own != nullptr ? own : capture_volume});
      }
      return;
    }
    for (snd_mixer_elem_t* elem = snd_mixer_first_elem(mixer_); elem != nullptr; elem = snd_mixer_elem_next(elem)) {
      if (!snd_mixer_selem_is_active(elem) || !snd_mixer_selem_has_capture_switch(elem)) continue;
      std::string name = snd_mixer_selem_get_name(elem);
      // Controls may share a name and differ only in index, so "Mic" with index 1 is shown as "Mic
      // 1", while index 0 keeps the plain name.
      if (const unsigned index = snd_mixer_selem_get_index(elem); index > 0)
        name.append(" ").append(std::to_string(index));
      // Item -1 marks a switch input, which is what Enabled and SetEnabled test to choose their
      // path.
      inputs_.push_back({name, elem, -1, snd_mixer_selem_has_capture_volume(elem) ? elem : capture_volume});
    }
  }
  ~AlsaCaptureInputs() override { snd_mixer_close(mixer_); }

  // Inputs are numbered from 0 to Count() - 1 in a fixed order; a number outside that range makes
  // the at() calls throw.
  int Count() const override { return static_cast<int>(inputs_.size()); }
  std::string Name(int input) const override { return inputs_.at(static_cast<size_t>(input)).name; }

  // Returns whether the state could be read; the state itself goes into enabled. A selector input
  // is on when the selector's front left channel points at its item.
  bool Enabled(int input, bool& enabled) const override {
    const Input& in = inputs_.at(static_cast<size_t>(input));
    // Takes in pending changes first, so a switch moved by another mixer program is seen.
    snd_mixer_handle_events(mixer_);
    if (in.item >= 0) {
      unsigned item = 0;
      if (snd_mixer_selem_get_enum_item(in.control, SND_MIXER_SCHN_FRONT_LEFT, &item) != 0) return false;
      enabled = static_cast<int>(item) == in.item;
      return true;
    }
    // A switch input counts as on if at least one of its capture channels is on. If no channel
    // could be read, the result is false rather than "off".
    enabled = false;
    bool read = false;
    for (int channel = 0; channel <= SND_MIXER_SCHN_LAST; ++channel) {
      const auto id = static_cast<snd_mixer_selem_channel_id_t>(channel);
      if (!snd_mixer_selem_has_capture_channel(in.control, id)) continue;
      int on = 0;
      if (snd_mixer_selem_get_capture_switch(in.control, id, &on) != 0) continue;
      read = true;
      enabled = enabled || on != 0;
    }
    return read;
  }

  bool SetEnabled(int input, bool enable) override {
    const Input& in = inputs_.at(static_cast<size_t>(input));
    if (in.item < 0) return snd_mixer_selem_set_capture_switch_all(in.control, enable ? 1 : 0) == 0;
    // Switching a selector's input off therefore changes nothing and still succeeds; enabling
    // another input is what replaces it.
    if (!enable) return true;  // a selector always records one of its inputs
    bool set = false;
    for (int channel = 0; channel <= SND_MIXER_SCHN_LAST; ++channel) {
      const auto id = static_cast<snd_mixer_selem_channel_id_t>(channel);
      unsigned item = 0;
      // Reading first shows whether the selector has this channel; those it lacks are skipped,
      // while a refused write on an existing one fails the call.
      if (snd_mixer_selem_get_enum_item(in.control, id, &item) != 0) continue;
      if (snd_mixer_selem_set_enum_item(in.control, id, static_cast<unsigned>(in.item)) != 0) return false;
      set = true;
    }
    return set;
  }

  // Gives the front left volume as a fraction of the control's range, and leaves level untouched
  // on failure. An empty range counts as a failure, which also keeps the division from having a
  // zero divisor.
  bool Level(int input, double& level) const override {
    const Input& in = inputs_.at(static_cast<size_t>(input));
    long minimum = 0;
    long maximum = 0;
    long value = 0;
    snd_mixer_handle_events(mixer_);
    if (in.volume == nullptr || snd_mixer_selem_get_capture_volume_range(in.volume, &minimum, &maximum) != 0 ||
        maximum <= minimum || snd_mixer_selem_get_capture_volume(in.volume, SND_MIXER_SCHN_FRONT_LEFT, &value) != 0)
      return false;
    // In a range of 0 to 60, a raw value of 15 gives 0.25.
    level = static_cast<double>(value - minimum) / static_cast<double>(maximum - minimum);
    return true;
  }

  bool SetLevel(int input, double level) override {
    const Input& in = inputs_.at(static_cast<size_t>(input));
    long minimum = 0;
    long maximum = 0;
    if (in.volume == nullptr || snd_mixer_selem_get_capture_volume_range(in.volume, &minimum, &maximum) != 0 ||
        maximum <= minimum)
      return false;
    // The inverse of Level, rounded to the nearest raw step: 0.5 in a range of 0 to 31 is 15.5 and
    // becomes 16. It is written to all channels, so a difference between left and right is lost.
    const long value = minimum + std::lround(level * static_cast<double>(maximum - minimum));
    return snd_mixer_selem_set_capture_volume_all(in.volume, value) == 0;
  }

 private:
  // The element pointers belong to mixer_ and stay usable only while it is open.
  struct Input {
    std::string name;
    snd_mixer_elem_t* control;  // the selector, or the control with the capture switch
    int item;                   // the selector's item; -1 for a switch
    snd_mixer_elem_t* volume;   // the capture volume, or null
  };

  snd_mixer_elem_t* VolumeNamed(const std::string& name) const {
    for (snd_mixer_elem_t* elem = snd_mixer_first_elem(mixer_); elem != nullptr; elem = snd_mixer_elem_next(elem))
      if (snd_mixer_selem_is_active(elem) && snd_mixer_selem_has_capture_volume(elem) &&
          name == snd_mixer_selem_get_name(elem))
        return elem;
    return nullptr;
  }

  snd_mixer_t* mixer_;
  std::vector<Input> inputs_;
};

}  // namespace

// Returns null when the card's mixer cannot be opened or loaded. Until the object is made the
// mixer must be closed by hand; from then on its destructor does it.
std::unique_ptr<CaptureInputs> OpenAlsaCaptureInputs(int card_index) {
  snd_mixer_t* mixer = nullptr;
  if (snd_mixer_open(&mixer, 0) != 0) return nullptr;
  const std::string device = "hw:" + std::to_string(card_index);
  if (snd_mixer_attach(mixer, device.c_str()) != 0 || snd_mixer_selem_register(mixer, nullptr, nullptr) != 0 ||
      snd_mixer_load(mixer) != 0) {
    snd_mixer_close(mixer);
    return nullptr;
  }
  return std::make_unique<AlsaCaptureInputs>(mixer);
}

// ---------------------------------------------------------------------------------------
// CAudioInputPin

CAudioInputPin::CAudioInputPin(CAudioCaptureFilter* filter, CCritSec* lock, const std::wstring& name, int input)
    : CBasePin(L"Audio input", filter, lock, nullptr, name.c_str(), PINDIR_INPUT), capture_(filter), input_(input) {}

// Adds the input mixer interface to those of the base pin; GetInterface also adds the reference
// the caller will release.
HRESULT CAudioInputPin::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IAMAudioInputMixer) return GetInterface(static_cast<IAMAudioInputMixer*>(this), object);
  return CBasePin::NonDelegatingQueryInterface(riid, object);
}

HRESULT CAudioInputPin::put_Enable(BOOL enable) {
  // The control lock keeps pins used from different threads from entering the shared mixer at
  // once. Inputs() is not null here, since the filter makes input pins only when it has inputs.
  std::lock_guard lock(capture_->ControlLock());
  return capture_->Inputs()->SetEnabled(input_, enable != FALSE) ? S_OK : E_FAIL;
}

HRESULT CAudioInputPin::get_Enable(BOOL* enabled) {
  if (enabled == nullptr) return E_POINTER;
  std::lock_guard lock(capture_->ControlLock());
  bool on = false;
  if (!capture_->Inputs()->Enabled(input_, on)) return E_FAIL;
  *enabled = on ? TRUE : FALSE;
  return S_OK;
}

HRESULT CAudioInputPin::put_MixLevel(double level) {
  // Written as a negated range test so that NaN, for which both comparisons are false, is refused
  // too.
  if (!(level >= 0.0 && level <= 1.0)) return E_INVALIDARG;
  std::lock_guard lock(capture_->ControlLock());
  return capture_->Inputs()->SetLevel(input_, level) ? S_OK : E_FAIL;
}

HRESULT CAudioInputPin::get_MixLevel(double* level) {
  if (level == nullptr) return E_POINTER;
  std::lock_guard lock(capture_->ControlLock());
  return capture_->Inputs()->Level(input_, *level) ? S_OK : E_FAIL;
}

// ---------------------------------------------------------------------------------------
// CCaptureOutputPin

CCaptureOutputPin::CCaptureOutputPin(CAudioCaptureFilter* filter, CCritSec* lock)
    : CBaseOutputPin(L"Capture output", filter, lock, nullptr, kCaptureOutputPinName), capture_(filter) {}

CCaptureOutputPin::~CCaptureOutputPin() {
  // A std::thread destroyed while still joinable ends the program, so it is joined here.
  StopRecording();
}

// Accepts more than GetMediaType offers: mono or stereo at any rate from 8000 to 48000, as long as
// it is 16-bit PCM. The block align must match the channels, because the recording loop turns
// frames into bytes with it.
HRESULT CCaptureOutputPin::CheckMediaType(const CMediaType* type) {
  if (type->majortype != MEDIATYPE_Audio || type->subtype != MEDIASUBTYPE_PCM ||
      type->formattype != FORMAT_WaveFormatEx)
    return VFW_E_TYPE_NOT_ACCEPTED;
  const WAVEFORMATEX* wave = zun::media::WaveFormat(*type);
  if (wave == nullptr || wave->wFormatTag != WAVE_FORMAT_PCM || wave->wBitsPerSample != kBitsPerSample ||
      wave->nChannels < 1 || wave->nChannels > 2 || wave->nSamplesPerSec < kMinRate ||
      wave->nSamplesPerSec > kMaxRate || wave->nBlockAlign != wave->nChannels * kBitsPerSample / 8)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

// Offers stereo only, at 48000 first and then 44100. Position 2 is past the end and reports that
// there are no more types.
HRESULT CCaptureOutputPin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position >= static_cast<int>(std::size(kOfferedRates))) return VFW_S_NO_MORE_ITEMS;
  *type = PcmType(2, kOfferedRates[position]);
  return S_OK;
}

HRESULT CCaptureOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  const WAVEFORMATEX* wave = zun::media::WaveFormat(CurrentMediaType());
  if (wave == nullptr) return E_UNEXPECTED;
  request->cBuffers = std::max(request->cBuffers, kBuffers);
  // Stereo at 48000 gives 48000 / 50 * 4 = 3840 bytes, or 960 frames. A larger request from
  // downstream is kept.
  request->cbBuffer = std::max<LONG>(request->cbBuffer,
                                     static_cast<LONG>(wave->nSamplesPerSec / kSamplesPerSecond * wave->nBlockAlign));
  request->cbAlign = std::max<LONG>(request->cbAlign, 1);
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT result = allocator->SetProperties(request, &actual);
  if (FAILED(result)) return result;
  // The allocator may settle on other values than requested. A buffer that cannot hold one whole
  // frame would leave the recording loop nothing to read, so it is refused.
  return actual.cbBuffer >= static_cast<LONG>(wave->nBlockAlign) ? S_OK : E_FAIL;
}

// Opens the first listed device that takes the format and starts, then lets the base class
// activate, and only then starts the thread, which needs the allocator ready. A failure before the
// thread exists leaves no device open.
HRESULT CCaptureOutputPin::Active() {
  StopRecording();  // a recording that ended by itself
  const WAVEFORMATEX* wave = zun::media::WaveFormat(CurrentMediaType());
  if (wave == nullptr) return E_UNEXPECTED;
  snd_pcm_t* pcm = nullptr;
  for (const std::string& device : capture_->PcmDevices()) {
    // Non-blocking mode keeps reads from stalling the thread, which would then miss a stop.
    if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) != 0) continue;
    // The 1 lets ALSA resample if the card lacks the rate. Capture is started explicitly because
    // the loop waits for data before its first read.
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, wave->nChannels,
                           wave->nSamplesPerSec, 1, kDeviceLatencyUs) == 0 &&
        snd_pcm_start(pcm) == 0)
      break;
    snd_pcm_close(pcm);
    pcm = nullptr;
  }
  if (pcm == nullptr) return E_FAIL;
  const HRESULT result = CBaseOutputPin::Active();
  if (FAILED(result)) {
    snd_pcm_close(pcm);
    return result;
  }
  stop_ = false;
  // The thread gets the device and its own copies of the frame size and rate, so it does not
  // depend on the pin's media type. From here Record closes the device.
  thread_ = std::thread([this, pcm, frame_bytes = static_cast<int>(wave->nBlockAlign),
                         rate = static_cast<int>(wave->nSamplesPerSec)] { Record(pcm, frame_bytes, rate); });
  return S_OK;
}

HRESULT CCaptureOutputPin::Inactive() {
  // The flag goes up before the decommit, so a thread released from its wait finds it set; joining
  // before the decommit could wait forever on a buffer.
  stop_ = true;
  // Decommitting releases the thread from a wait for a buffer.
  const HRESULT result = CBaseOutputPin::Inactive();
  StopRecording();
  return result;
}

// May be called repeatedly, and also when no thread was started: after a join the thread is no
// longer joinable.
void CCaptureOutputPin::StopRecording() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

// The body of the recording thread. It takes an empty sample, fills it with whole frames, stamps
// it and delivers it, until a stop, a device error or a refusal from downstream. The device is
// closed on every way out.
void CCaptureOutputPin::Record(snd_pcm_t* pcm, int frame_bytes, int rate) {
  std::unique_ptr<snd_pcm_t, int (*)(snd_pcm_t*)> device(pcm, &snd_pcm_close);
  int64_t recorded = 0;  // frames since the run started
  bool first = true;
  HRESULT failure = S_OK;
  while (!stop_ && failure == S_OK) {
    IMediaSample* sample = nullptr;
    if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) break;  // decommitted: stopping
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const long wanted = sample->GetSize() / frame_bytes;
    long got = 0;
    while (got < wanted && !stop_) {
      const int ready = snd_pcm_wait(pcm, kWaitMs);
      // A wait error is handled like a read error. A timeout leaves zero frames, which adds
      // nothing and lets the loop look at the stop flag again.
      snd_pcm_sframes_t frames = ready < 0 ? ready : 0;
      if (ready > 0)
        frames = snd_pcm_readi(pcm, data + got * frame_bytes, static_cast<snd_pcm_uframes_t>(wanted - got));
      if (frames == -EAGAIN) continue;
      if (frames < 0) {
        // An overrun is recovered from (the gap shows in the times); anything else ends
        // the recording.
        if (snd_pcm_recover(pcm, static_cast<int>(frames), 1) != 0 || snd_pcm_start(pcm) != 0) {
          failure = E_FAIL;
          break;
        }
        // Marks the sample being filled as a discontinuity, so downstream knows that sound was
        // lost.
        first = true;
        continue;
      }
      got += static_cast<long>(frames);
    }
    // Reached when a stop or an error came before any frame was read; an empty sample is given
    // back instead of delivered. A partly filled one still goes out.
    if (got == 0) {
      sample->Release();
      continue;
    }
    // Both times come from the running frame total rather than from added durations, so rounding
    // does not build up and each sample starts where the last one stopped. At 48000, 960 frames
    // span 0 to 200000 units of 100 ns.
    REFERENCE_TIME start = recorded * UNITS / rate;
    recorded += got;
    REFERENCE_TIME stop = recorded * UNITS / rate;
    sample->SetActualDataLength(got * frame_bytes);
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(first ? TRUE : FALSE);
    first = false;
    const HRESULT delivered = Deliver(sample);
    sample->Release();
    // S_FALSE ends the recording as well as an error does, which is why this is not a FAILED test.
    // No event is sent for it.
    if (delivered != S_OK) break;  // downstream stopped taking samples
  }
  // Only a device failure is reported to the graph, and not when a stop was already under way.
  if (failure != S_OK && !stop_) capture_->NotifyEvent(EC_ERRORABORT, failure, 0);
}

// ---------------------------------------------------------------------------------------
// CAudioCaptureFilter

CAudioCaptureFilter::CAudioCaptureFilter(const std::wstring& name, std::unique_ptr<CaptureInputs> inputs,
                                         std::vector<std::string> pcm_devices, IUnknown* outer)
    : CBaseFilter(name.c_str(), outer, &lock_, CLSID_AudioRecord),
      inputs_(std::move(inputs)),
      pcm_devices_(std::move(pcm_devices)),
      output_(this, &lock_) {
  // Without mixer inputs the filter still works and has just its output pin.
  const int count = inputs_ ? inputs_->Count() : 0;
  for (int input = 0; input < count; ++input)
    input_pins_.push_back(std::make_unique<CAudioInputPin>(this, &lock_, Widen(inputs_->Name(input)), input));
}

CAudioCaptureFilter::~CAudioCaptureFilter() = default;

int CAudioCaptureFilter::GetPinCount() {
  return static_cast<int>(input_pins_.size()) + 1;
}

// Input pins come first and the output pin last: with three inputs, 0 to 2 are inputs, 3 is the
// output and anything else gives null.
CBasePin* CAudioCaptureFilter::GetPin(int index) {
  const int inputs = static_cast<int>(input_pins_.size());
  if (index >= 0 && index < inputs) return input_pins_[static_cast<size_t>(index)].get();
  return index == inputs ? &output_ : nullptr;
}

// ---------------------------------------------------------------------------------------
// The devices.

zun::media::DeviceRegistration AlsaCaptureDevice(const AlsaCard& card) {
  zun::media::DeviceRegistration device;
  device.category = CLSID_AudioInputDeviceCategory;
  device.friendly_name = Widen(card.name);
  device.clsid = CLSID_AudioRecord;
  // The card is captured by value, since this runs later, when the list it came from is gone.
  device.create = [card](REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    auto* filter = new (std::nothrow)
        CAudioCaptureFilter(Widen(card.name), OpenAlsaCaptureInputs(card.index), AlsaCardDevices(card));
    if (filter == nullptr) return E_OUTOFMEMORY;
    // The temporary reference keeps the filter alive during the query. If the interface is not
    // supported, the Release below drops the last reference and deletes the filter.
    filter->AddRef();
    const HRESULT result = filter->QueryInterface(riid, object);
    filter->Release();
    return result;
  };
  return device;
}

namespace {

// The cards are listed each time the enumerator is asked, as cards come and go.
class AlsaCaptureProvider {
 public:
  AlsaCaptureProvider()
      : id_(zun::media::RegisterDeviceProvider([](REFCLSID category) {
          std::vector<zun::media::DeviceRegistration> devices;
          if (category != CLSID_AudioInputDeviceCategory) return devices;
          // Cards without a name or a capture stream are left out. Each check opens the card's
          // control device, so listing touches the hardware interface every time.
          for (const AlsaCard& card : AlsaCards())
            if (!card.name.empty() && AlsaCardCanCapture(card)) devices.push_back(AlsaCaptureDevice(card));
          return devices;
        })) {}
  ~AlsaCaptureProvider() { zun::media::UnregisterDeviceProvider(id_); }
  AlsaCaptureProvider(const AlsaCaptureProvider&) = delete;
  AlsaCaptureProvider& operator=(const AlsaCaptureProvider&) = delete;

 private:
  unsigned long id_;
};

// Its constructor registers the provider during static initialization, and its destructor removes
// it at program exit.
const AlsaCaptureProvider alsa_capture_provider;

}  // namespace

}  // namespace zun::av
