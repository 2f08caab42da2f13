// The sound card's capture device: its input pins' IAMAudioInputMixer over a model of a
// card's recording controls (a selector of exclusive inputs, or inputs with switches of
// their own), its PCM output recording from ALSA's "null" device, its entry in the
// audio-input category, the playback devices a Sound Mapper value names, and the ALSA
// controls of the machine's card when there is one.
#include "av/audio_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

#include <alsa/asoundlib.h>

#include "av/sound_renderer.h"
#include "com/factory.h"
#include "com/ptr.h"
#include "com/task_memory.h"
#include "media/format.h"
#include "media/null_sinks.h"

namespace {

using zun::av::CaptureInputs;
using zun::com::ComPtr;

// A card's recording inputs: with `exclusive` one input is recorded at a time (enabling one
// turns the others off, and the last one cannot be turned off), else each switches alone.
// Inputs listed in `without_level` have no volume; `broken` makes every control fail.
class FakeInputs final : public CaptureInputs {
 public:
  // Members are initialised in declaration order, so enabled_ and levels_ take their size from
  // names before names_ moves it away. Declaring names_ above them would size them from a
  // moved-from vector. An exclusive set needs at least one name, as its first input starts
  // enabled.
  FakeInputs(std::vector<std::string> names, bool exclusive)
      : enabled_(names.size()), levels_(names.size(), 0.25), names_(std::move(names)), exclusive_(exclusive) {
    if (exclusive_) enabled_[0] = true;
  }
  int Count() const override { return static_cast<int>(names_.size()); }
  std::string Name(int input) const override { return names_.at(static_cast<size_t>(input)); }
  bool Enabled(int input, bool& enabled) const override {
    if (broken) return false;
    enabled = enabled_.at(static_cast<size_t>(input));
    return true;
  }
  bool SetEnabled(int input, bool enable) override {
    if (broken) return false;
    // Turning an input off is accepted but changes nothing, so the caller sees success and the
    // same input stays selected.
    if (exclusive_ && !enable) return true;
    // Clearing the whole set first keeps exactly one input on after each successful enable.
    if (exclusive_) std::fill(enabled_.begin(), enabled_.end(), false);
    enabled_.at(static_cast<size_t>(input)) = enable;
    return true;
  }
  bool Level(int input, double& level) const override {
    if (broken || input == without_level) return false;
    level = levels_.at(static_cast<size_t>(input));
    return true;
  }
  bool SetLevel(int input, double level) override {
    if (broken || input == without_level) return false;
    levels_.at(static_cast<size_t>(input)) = level;
    return true;
  }

  bool broken = false;
  // No input has index -1, so by default all of them have a level.
  int without_level = -1;
  // Public, so that a test can compare what the filter reports with what reached the card.
  std::vector<bool> enabled_;
  std::vector<double> levels_;

 private:
  std::vector<std::string> names_;
  bool exclusive_;
};

struct Capture {
  FakeInputs* inputs = nullptr;  // owned by the filter
  ComPtr<zun::av::CAudioCaptureFilter> filter;
};

Capture MakeCapture(std::vector<std::string> names, bool exclusive, std::vector<std::string> devices = {"null"}) {
  auto inputs = std::make_unique<FakeInputs>(std::move(names), exclusive);
  Capture capture;
  // Taken before the move below empties the unique_ptr; the pointer is good only as long as the
  // filter keeps its inputs.
  capture.inputs = inputs.get();
  capture.filter = new zun::av::CAudioCaptureFilter(L"Test Card", std::move(inputs), std::move(devices));
  return capture;
}

// Steps through the enumerator to the pin at pin_index, counted from 0. The result is empty when
// there are too few pins or when the pin has no mixer interface, so callers that use it directly
// must pass the index of an input pin.
ComPtr<IAMAudioInputMixer> MixerOf(IBaseFilter* filter, int pin_index) {
  ComPtr<IEnumPins> pins;
  filter->EnumPins(pins.Put());
  ComPtr<IPin> pin;
  for (int i = 0; i <= pin_index; ++i) {
    if (pins->Next(1, pin.Put(), nullptr) != S_OK) return {};
  }
  return pin.As<IAMAudioInputMixer>();
}

std::wstring PinName(IPin* pin) {
  PIN_INFO info{};
  pin->QueryPinInfo(&info);
  // QueryPinInfo hands out a counted reference to the filter; without this release the filter
  // would never be destroyed.
  if (info.pFilter) info.pFilter->Release();
  return info.achName;
}

TEST(AudioCapture, InputPinsAreTheCardsInputsThenTheCaptureOutput) {
  Capture capture = MakeCapture({"Mic", "Line", "CD"}, true);
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(capture.filter->EnumPins(pins.Put()), S_OK);
  std::vector<std::wstring> names;
  std::vector<PIN_DIRECTION> directions;
  std::vector<bool> mixers;
  ComPtr<IPin> pin;
  while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
    names.push_back(PinName(pin.Get()));
    PIN_DIRECTION direction{};
    pin->QueryDirection(&direction);
    directions.push_back(direction);
    // The interface itself tells the pins apart: inputs answer for it and the output pin must not.
    mixers.push_back(static_cast<bool>(pin.As<IAMAudioInputMixer>()));
  }
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Mic", L"Line", L"CD", L"Capture"}));
  EXPECT_EQ(directions, (std::vector<PIN_DIRECTION>{PINDIR_INPUT, PINDIR_INPUT, PINDIR_INPUT, PINDIR_OUTPUT}));
  EXPECT_EQ(mixers, (std::vector<bool>{true, true, true, false}));
  CLSID clsid{};
  capture.filter->GetClassID(&clsid);
  EXPECT_EQ(clsid, CLSID_AudioRecord);

  // Without a mixer the device still records.
  ComPtr<zun::av::CAudioCaptureFilter> bare(new zun::av::CAudioCaptureFilter(L"Bare", nullptr, {"null"}));
  // With a null CaptureInputs there are no input pins, which leaves the output pin alone.
  EXPECT_EQ(bare->GetPinCount(), 1);
}

TEST(AudioCapture, InputMixerSelectsAndLevelsTheCardsInputs) {
  struct Step {
    bool exclusive;
    int pin;
    BOOL enable;
    std::vector<bool> enabled_after;
  };
  // The steps run in order on two long-lived filters, so each expected state builds on the one
  // before. The selector starts at {true, false, false}. The switches start all off; pin 1 on, pin
  // 2 on and pin 1 off again leaves {false, false, true}. Reordering or removing a step changes
  // what the later ones must expect.
  const Step steps[] = {
      {true, 1, TRUE, {false, true, false}},  // a selector records the one enabled
      {true, 2, TRUE, {false, false, true}},  {true, 2, FALSE, {false, false, true}},  // and cannot record nothing
      {false, 1, TRUE, {false, true, false}},                                          // switches go on and off alone
      {false, 2, TRUE, {false, true, true}},  {false, 1, FALSE, {false, false, true}},
  };
  Capture selector = MakeCapture({"Mic", "Line", "CD"}, true);
  Capture switches = MakeCapture({"Mic", "Line", "CD"}, false);
  for (const Step& step : steps) {
    Capture& capture = step.exclusive ? selector : switches;
    EXPECT_EQ(MixerOf(capture.filter.Get(), step.pin)->put_Enable(step.enable), S_OK);
    std::vector<bool> reported;
    // All three pins are read after each step, since enabling one input of a selector must also
    // show on the others.
    for (int pin = 0; pin < 3; ++pin) {
      // Only a value of exactly TRUE counts as on; the starting -1 or another nonzero value is
      // recorded as off.
      BOOL enabled = -1;
      EXPECT_EQ(MixerOf(capture.filter.Get(), pin)->get_Enable(&enabled), S_OK);
      reported.push_back(enabled == TRUE);
    }
    EXPECT_EQ(reported, step.enabled_after) << (step.exclusive ? "selector" : "switches") << ", pin " << step.pin;
  }

  ComPtr<IAMAudioInputMixer> line = MixerOf(selector.filter.Get(), 1);
  double level = -1;
  EXPECT_EQ(line->get_MixLevel(&level), S_OK);
  // The fake's starting level. 0.25 and 0.75 are exact in binary, so they can be compared without
  // a tolerance.
  EXPECT_EQ(level, 0.25);
  EXPECT_EQ(line->put_MixLevel(0.75), S_OK);
  EXPECT_EQ(selector.inputs->levels_[1], 0.75);
  // Levels run from 0 to 1, and the first two values lie just outside either end. NaN is neither
  // below 0 nor above 1, so a check made of those two comparisons alone would let it through.
  for (const double wrong : {-0.001, 1.001, -1.0, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(line->put_MixLevel(wrong), E_INVALIDARG) << wrong;
  // The refused values must not have reached the card: the level is still the last good one.
  EXPECT_EQ(selector.inputs->levels_[1], 0.75);
  EXPECT_EQ(line->get_Enable(nullptr), E_POINTER);
  EXPECT_EQ(line->get_MixLevel(nullptr), E_POINTER);

  // From here on the fake refuses calls, and the pin must pass that on as E_FAIL. The missing
  // level is tried before broken is set, because broken makes the level calls fail too and would
  // hide it.
  selector.inputs->without_level = 1;
  EXPECT_EQ(line->put_MixLevel(0.5), E_FAIL);
  EXPECT_EQ(line->get_MixLevel(&level), E_FAIL);
  selector.inputs->broken = true;
  BOOL enabled = FALSE;
  EXPECT_EQ(line->put_Enable(TRUE), E_FAIL);
  EXPECT_EQ(line->get_Enable(&enabled), E_FAIL);
}

// A sink that keeps what it was given of each sample.
struct Received {
  struct Sample {
    LONG bytes;
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    bool discontinuity;
    bool silent;
  };
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Sample> samples;

  // Copies out what the test needs while the sample is still at hand, as its buffer may be reused
  // after the call. The bytes are examined before the lock is taken, so the lock covers only the
  // push.
  void Take(IMediaSample* sample) {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // Both times start at -1, so a sample that carries no time cannot pass for one that starts at
    // 0. The silent flag starts true and the first nonzero byte clears it for good.
    Sample seen{sample->GetActualDataLength(), -1, -1, sample->IsDiscontinuity() == S_OK, true};
    sample->GetTime(&seen.start, &seen.stop);
    for (LONG i = 0; i < seen.bytes; ++i) seen.silent = seen.silent && data[i] == 0;
    {
      std::lock_guard lock(mutex);
      samples.push_back(seen);
    }
    arrived.notify_all();
  }
  // The condition is tested before waiting and after each wake-up, so samples that arrived earlier
  // count and a spurious wake-up does no harm. Returns false if fewer than count samples came
  // within ten seconds.
  bool WaitFor(size_t count) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(10), [&] { return samples.size() >= count; });
  }
};

// Tries the device and closes it again before the filter opens it, so a machine without the "null"
// device skips the test rather than failing it.
bool NullCaptureOpens() {
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, "null", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) != 0) return false;
  snd_pcm_close(pcm);
  return true;
}

// Describes 16-bit PCM, two bytes for each channel: mono at 44100 Hz has a block of 2 bytes and
// 88200 bytes a second. The byte rate is worked out from the block size, so that must be set
// first.
CMediaType Pcm(int channels, int rate) {
  WAVEFORMATEX wave{};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  wave.nChannels = static_cast<WORD>(channels);
  wave.nSamplesPerSec = static_cast<DWORD>(rate);
  wave.wBitsPerSample = 16;
  wave.nBlockAlign = static_cast<WORD>(channels * 2);
  wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
  CMediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
  type.SetFormatType(FORMAT_WaveFormatEx);
  type.SetFormat(reinterpret_cast<const BYTE*>(&wave), sizeof wave);
  return type;
}

TEST(AudioCapture, OutputRecordsPcmInTwentyMillisecondSamplesStampedByFrames) {
  if (!NullCaptureOpens()) GTEST_SKIP() << "ALSA's \"null\" device does not open for recording here";
  struct Case {
    const CMediaType* type;  // null: the pin's first offer
    int frame_bytes;
    int rate;
  };
  const CMediaType mono = Pcm(1, 44100);
  const Case cases[] = {{nullptr, 4, 48000}, {&mono, 2, 44100}};
  for (const Case& c : cases) {
    Capture capture = MakeCapture({"Line"}, true);
    ComPtr<CNullAudioSink> sink(new CNullAudioSink);
    Received received;
    // The hook holds a reference to received, so the filters must be stopped before this scope
    // ends.
    sink->SetSampleHook([&received](IMediaSample* sample) { received.Take(sample); });
    ASSERT_EQ(capture.filter->OutputPin()->Connect(sink->InputPin(), c.type), S_OK);
    const WAVEFORMATEX* wave = zun::media::WaveFormat(capture.filter->OutputPin()->CurrentMediaType());
    ASSERT_TRUE(wave);
    EXPECT_EQ(static_cast<int>(wave->nSamplesPerSec), c.rate);
    EXPECT_EQ(static_cast<int>(wave->nBlockAlign), c.frame_bytes);

    // The sink runs first, so that it is ready when the capture filter delivers its first sample;
    // stopping goes the other way round.
    ASSERT_EQ(sink->Run(0), S_OK);
    ASSERT_EQ(capture.filter->Run(0), S_OK);
    // A timeout is only noted here, so that the filters are still stopped and disconnected; the
    // size check further down then ends the test before the samples are indexed.
    EXPECT_TRUE(received.WaitFor(5));
    capture.filter->Stop();
    sink->Stop();
    capture.filter->OutputPin()->Disconnect();
    sink->InputPin()->Disconnect();

    std::lock_guard lock(received.mutex);
    ASSERT_GE(received.samples.size(), 5u);
    // A fiftieth of a second in bytes: 48000 / 50 * 4 = 3840 for the first case and 44100 / 50 * 2
    // = 1764 for the second.
    const LONG full = c.rate / 50 * c.frame_bytes;
    REFERENCE_TIME next = 0;
    for (size_t i = 0; i < 5; ++i) {
      const Received::Sample& sample = received.samples[i];
      EXPECT_EQ(sample.bytes, full) << "sample " << i;
      // Each sample must start exactly where the last one stopped, without a gap or overlap.
      EXPECT_EQ(sample.start, next) << "sample " << i;
      // The stop time follows from the frames counted since the start, not from adding up
      // durations, so rounding cannot build up. Sample 1 at 48000 Hz stops at 2 * 960 * UNITS /
      // 48000 = 400000, which is 40 ms.
      EXPECT_EQ(sample.stop, static_cast<REFERENCE_TIME>(i + 1) * (c.rate / 50) * UNITS / c.rate);
      EXPECT_EQ(sample.discontinuity, i == 0);
      EXPECT_TRUE(sample.silent) << "the null device records silence";
      next = sample.stop;
    }
  }
}

TEST(AudioCapture, APauseFailsWhenNoRecordingDeviceOpens) {
  Capture capture = MakeCapture({"Line"}, true, {"no-such-alsa-device"});
  ComPtr<CNullAudioSink> sink(new CNullAudioSink);
  // Connecting must succeed even with a device that does not exist; the failure is expected from
  // Pause.
  ASSERT_EQ(capture.filter->OutputPin()->Connect(sink->InputPin(), nullptr), S_OK);
  EXPECT_TRUE(FAILED(capture.filter->Pause()));
  capture.filter->Stop();
  capture.filter->OutputPin()->Disconnect();
  sink->InputPin()->Disconnect();
}

// A property that cannot be read gives a marker text, so a search by name passes over that entry.
// ReadProperty allocates the string and the caller frees it, hence the copy before CoTaskMemFree.
std::wstring Property(IMoniker* moniker, const wchar_t* name) {
  wchar_t* value = nullptr;
  if (FAILED(moniker->ReadProperty(name, &value))) return L"<none>";
  std::wstring text = value;
  CoTaskMemFree(value);
  return text;
}

// The entry of a card as the system device enumerator lists it, found and bound by name as
// the TV program's mixer does. The card is made up, so its mixer does not open: the device
// has its output pin only.
TEST(AudioCapture, ACardsDeviceIsListedInTheAudioInputCategoryByItsName) {
  const zun::av::AlsaCard card{57, "Madeup", "Made-up Card"};
  // The card's id gives the first device name and its index the second.
  EXPECT_EQ(zun::av::AlsaCardDevices(card), (std::vector<std::string>{"sysdefault:CARD=Madeup", "plughw:57"}));
  zun::media::DeviceRegistrationScope entry(zun::av::AlsaCaptureDevice(card));

  ComPtr<ICreateDevEnum> devices;
  ASSERT_EQ(
      CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, devices.PutVoid()),
      S_OK);
  ComPtr<IEnumMoniker> monikers;
  // An empty category gives S_FALSE and no enumerator, so asking for exactly S_OK also guards the
  // loop below.
  ASSERT_EQ(devices->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, monikers.Put(), 0), S_OK);
  ComPtr<IMoniker> moniker;
  ComPtr<IBaseFilter> filter;
  while (monikers->Next(1, moniker.Put(), nullptr) == S_OK) {
    // The machine's real cards may be in the same category, so only the made-up name is bound.
    if (Property(moniker.Get(), L"FriendlyName") != L"Made-up Card") continue;
    ASSERT_EQ(moniker->BindToObject(IID_IBaseFilter, filter.PutVoid()), S_OK);
    break;
  }
  ASSERT_TRUE(filter) << "the card's device is not listed";
  CLSID clsid{};
  filter->GetClassID(&clsid);
  EXPECT_EQ(clsid, CLSID_AudioRecord);
  ComPtr<IPin> output;
  EXPECT_EQ(filter->FindPin(L"Capture", output.Put()), S_OK);
  // The cast checks nothing at run time; it relies on the entry found above making this class of
  // filter.
  auto* capture = static_cast<zun::av::CAudioCaptureFilter*>(filter.Get());
  EXPECT_EQ(capture->GetPinCount(), 1);
  EXPECT_EQ(capture->PcmDevices(), zun::av::AlsaCardDevices(card));
}

// The Sound Mapper's "Playback" value holds a card's name, as the mixer writes it; a value
// that names no card is an ALSA device name.
TEST(AudioCapture, PlaybackDevicesFollowTheSoundMapperValue) {
  // The list is in order of preference: a named device goes first, and "default" and "null" always
  // follow.
  EXPECT_EQ(zun::av::PlaybackDevices(""), (std::vector<std::string>{"default", "null"}));
  EXPECT_EQ(zun::av::PlaybackDevices("plughw:7"), (std::vector<std::string>{"plughw:7", "default", "null"}));
  const std::vector<zun::av::AlsaCard> cards = zun::av::AlsaCards();
  // The checks above need no hardware and have already run; only the mapping of a card's name is
  // skipped.
  if (cards.empty()) GTEST_SKIP() << "no sound card on this machine: a card's name is not mapped here";
  std::vector<std::string> expected = zun::av::AlsaCardDevices(cards[0]);
  expected.insert(expected.end(), {"default", "null"});
  EXPECT_EQ(zun::av::PlaybackDevices(cards[0].name), expected);
}

// The ALSA controls of the machine's first card that records: what is set reads back, and
// is put back as it was.
TEST(AudioCapture, AlsaInputsReadBackWhatTheySet) {
  std::unique_ptr<CaptureInputs> inputs;
  // The assignment inside the condition keeps the first card that can record and whose controls
  // open. If none does, inputs stays null and the test is skipped.
  for (const zun::av::AlsaCard& card : zun::av::AlsaCards())
    if (zun::av::AlsaCardCanCapture(card) && (inputs = zun::av::OpenAlsaCaptureInputs(card.index))) break;
  if (!inputs || inputs->Count() == 0) GTEST_SKIP() << "no sound card with recording controls on this machine";
  for (int input = 0; input < inputs->Count(); ++input) {
    double before = 0;
    // An input without a volume has nothing to set or restore.
    if (!inputs->Level(input, before)) continue;
    ASSERT_TRUE(inputs->SetLevel(input, 0.5)) << inputs->Name(input);
    double after = -1;
    ASSERT_TRUE(inputs->Level(input, after));
    // A control moves in steps, so 0.5 may not be reachable. A linear control from 0 to 7 offers
    // 3/7 = 0.43 or 4/7 = 0.57, both within the tolerance.
    EXPECT_NEAR(after, 0.5, 0.1) << inputs->Name(input);
    inputs->SetLevel(input, before);
  }
}

}  // namespace
