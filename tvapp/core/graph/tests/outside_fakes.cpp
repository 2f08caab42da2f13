#include "outside_fakes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cwchar>
#include <set>
#include <utility>

#include "com/ptr.h"
#include "media/base_filter.h"
#include "media/base_pins.h"
#include "media/format.h"
#include "media/guids.h"
#include "media/outside_components.h"
#include "media/timeshift_control.h"
#include "win/codepage.h"

namespace zun::tvcore::testing {
namespace {

using zun::com::ComPtr;

// Stands for the sound card in its layout and in its device registration; it has no row in
// Layouts().
constexpr CLSID CLSID_FakeSoundCard = zun::com::MakeGuid("{6A0E2C41-5B7D-4E38-9C1F-2D84B3A7E901}");
constexpr LONG kFakeWidth = 640;
constexpr LONG kFakeHeight = 480;
constexpr WORD kFakeBits = 32;
constexpr DWORD kFakeRate = 44100;
constexpr WORD kFakeChannels = 2;
constexpr WORD kFakeSampleBits = 16;
// The least buffer size an output pin asks for; pictures need far more and override it.
constexpr LONG kFakeBufferBytes = 4096;

// What a pin carries: a byte stream, pictures or PCM sound; or nothing at all (a sound
// card's input line, which is no stream pin).
enum class Carries { kStream, kVideo, kAudio, kNothing };

// An input takes any type of what it carries; an output offers one fixed type of it.
struct PinLayout {
  const wchar_t* name;
  bool output;
  Carries carries;
};

// One row describes a whole filter. CFakeComponent keeps a reference to its row, so a row has to
// outlive the filters made from it.
struct ComponentLayout {
  CLSID clsid;
  // The first word of the lines that SetParameter logs.
  const char* log_name;
  // Points to the interface ID under which the component's settings are queried.
  const IID* settings;  // null: no setting interface
  // The order here is the order GetPin and the pin enumeration give.
  std::vector<PinLayout> pins;
};

// Rows are found by the number of their FakeComponent, so they must stand in the order of the
// enum. A row too few would still compile and leave an empty one at the end. The table is a
// function static, so references to its rows stay valid while filters use them.
const std::array<ComponentLayout, static_cast<std::size_t>(FakeComponent::kCount)>& Layouts() {
  static const std::array<ComponentLayout, static_cast<std::size_t>(FakeComponent::kCount)> layouts = {{
      {CLSID_OutsideVideoEncoder,
       "video-encoder",
       &IID_IVideoEncoderSettings,
       {{L"Video In", false, Carries::kVideo}, {L"Video Out", true, Carries::kStream}}},
      {CLSID_OutsideAudioEncoder,
       "audio-encoder",
       &IID_IAudioEncoderSettings,
       {{L"Audio In", false, Carries::kAudio}, {L"Audio Out", true, Carries::kStream}}},
      {CLSID_OutsideMultiplexer,
       "mux",
       &IID_IMultiplexerSettings,
       {{L"Video", false, Carries::kStream}, {L"Audio", false, Carries::kStream}, {L"Output", true, Carries::kStream}}},
      {CLSID_OutsideFileWriter, "file-writer", nullptr, {{L"Input", false, Carries::kStream}}},
      {CLSID_OutsideMp3Encoder,
       "mp3-encoder",
       nullptr,
       {{L"XForm In", false, Carries::kAudio}, {L"XForm Out", true, Carries::kStream}}},
      {CLSID_OutsidePreviewTransform,
       "preview-transform",
       nullptr,
       {{L"XForm In", false, Carries::kVideo}, {L"XForm Out", true, Carries::kVideo}}},
      {CLSID_OutsideDemultiplexer,
       "demux",
       nullptr,
       {{L"Input", false, Carries::kStream}, {L"Video", true, Carries::kStream}, {L"Audio", true, Carries::kStream}}},
      {CLSID_OutsideTimeShift,
       "time-shift",
       nullptr,
       {{L"Stream In", false, Carries::kStream}, {L"Push", true, Carries::kStream}}},
      {CLSID_OutsideVideoDecoder,
       "video-decoder",
       nullptr,
       {{L"Video Input", false, Carries::kStream}, {L"Video Output", true, Carries::kVideo}}},
      {CLSID_OutsideAudioDecoder,
       "audio-decoder",
       nullptr,
       {{L"XForm In", false, Carries::kStream}, {L"XFrom Out", true, Carries::kAudio}}},
  }};
  return layouts;
}

// What the fakes share with the test that registered them.
struct FakeWorld {
  // Guards the three members below, since filters may be called from other threads than the
  // test's.
  std::mutex mutex;
  std::vector<std::string> log;
  // Components that refuse their setting interface; looked up at each query.
  std::set<FakeComponent> without_settings;
  // What StopPlaying answers; S_OK until a test changes it.
  HRESULT stop_playing = S_OK;
};

// One state for the whole process: the create functions are plain functions and have no other way
// to reach the test's settings.
FakeWorld& World() {
  static FakeWorld world;
  return world;
}

// Takes the mutex itself, and std::mutex is not recursive: a caller that already holds it would
// deadlock.
void Append(std::string line) {
  std::lock_guard lock(World().mutex);
  World().log.push_back(std::move(line));
}

std::string Narrow(const wchar_t* text) {
  // The array is zeroed and its last byte is kept out of the conversion, so the returned text is
  // always terminated.
  char narrow[600] = {};
  WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow, sizeof(narrow) - 1, nullptr, nullptr);
  return narrow;
}

const GUID& MajorType(Carries carries) {
  switch (carries) {
    case Carries::kVideo:
      return MEDIATYPE_Video;
    case Carries::kAudio:
      return MEDIATYPE_Audio;
    case Carries::kStream:
      return MEDIATYPE_Stream;
    case Carries::kNothing:
      break;
  }
  // Reached for kNothing, which has no major type.
  return GUID_NULL;
}

// Gives the complete type an output offers. Whatever is neither video nor audio gets the
// program-stream type, without a format block.
CMediaType OfferedType(Carries carries) {
  if (carries == Carries::kVideo) {
    CMediaType type(MEDIATYPE_Video, MEDIASUBTYPE_RGB32);
    VIDEOINFOHEADER video{};
    video.bmiHeader.biSize = sizeof(video.bmiHeader);
    video.bmiHeader.biWidth = kFakeWidth;
    video.bmiHeader.biHeight = kFakeHeight;
    video.bmiHeader.biPlanes = 1;
    video.bmiHeader.biBitCount = kFakeBits;
    // 640 * 480 * 32 / 8 = 1228800 bytes for a picture; this also becomes the sample size and so
    // the buffer size in DecideBufferSize.
    video.bmiHeader.biSizeImage = kFakeWidth * kFakeHeight * kFakeBits / 8;
    type.SetFormatType(FORMAT_VideoInfo);
    type.SetFormat(reinterpret_cast<const BYTE*>(&video), sizeof(video));
    type.SetSampleSize(video.bmiHeader.biSizeImage);
    return type;
  }
  if (carries == Carries::kAudio) {
    CMediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    WAVEFORMATEX wave{};
    // Format tag 1 is PCM, in agreement with the subtype above.
    wave.wFormatTag = 1;
    wave.nChannels = kFakeChannels;
    wave.nSamplesPerSec = kFakeRate;
    wave.wBitsPerSample = kFakeSampleBits;
    // 2 channels * 16 bits / 8 = 4 bytes a sample frame. It has to be set before the byte rate,
    // which is 44100 * 4 = 176400.
    wave.nBlockAlign = kFakeChannels * kFakeSampleBits / 8;
    wave.nAvgBytesPerSec = kFakeRate * wave.nBlockAlign;
    type.SetFormatType(FORMAT_WaveFormatEx);
    type.SetFormat(reinterpret_cast<const BYTE*>(&wave), sizeof(wave));
    type.SetSampleSize(wave.nBlockAlign);
    return type;
  }
  return CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM);
}

class CFakeInputPin final : public CBaseInputPin {
 public:
  CFakeInputPin(CBaseFilter* filter, CCritSec* lock, const wchar_t* name, Carries carries)
      : CBaseInputPin(L"Fake input", filter, lock, nullptr, name), carries_(carries) {}
  HRESULT CheckMediaType(const CMediaType* type) override {
    // kNothing is tested first: its major type is GUID_NULL, and a type with that major type would
    // otherwise match. Subtype and format are not looked at.
    return carries_ != Carries::kNothing && type->majortype == MajorType(carries_) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }

 private:
  const Carries carries_;
};

class CFakeOutputPin final : public CBaseOutputPin {
 public:
  // The offered type is built once, here, and does not change with the connection.
  CFakeOutputPin(CBaseFilter* filter, CCritSec* lock, const wchar_t* name, Carries carries)
      : CBaseOutputPin(L"Fake output", filter, lock, nullptr, name), type_(OfferedType(carries)) {}
  HRESULT CheckMediaType(const CMediaType* type) override {
    // Compares the major type alone, so a subtype other than the offered one is accepted too.
    return type->majortype == type_.majortype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    // Position 0 is the one type on offer; this ends the enumeration.
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = type_;
    return S_OK;
  }
  // Raises the downstream pin's request where it is too small and keeps it where it is larger. A
  // request of zeros becomes one buffer of 1228800 bytes for video, or 4096 for PCM, whose sample
  // size is just 4.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = std::max<LONG>(request->cBuffers, 1);
    request->cbBuffer = std::max({request->cbBuffer, kFakeBufferBytes, static_cast<LONG>(type_.lSampleSize)});
    // An allocator needs an alignment of at least 1.
    if (request->cbAlign <= 0) request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(request, &actual);
  }

 private:
  CMediaType type_;
};

// A component: its pins in order, its setting interface (when it has one) and, for the
// time-shift component, the control interface.
class CFakeComponent final : public CBaseFilter, public IComponentSettings, public ITimeShiftControl {
 public:
  CFakeComponent(FakeComponent which, const ComponentLayout& layout)
      : CBaseFilter(L"Fake outside component", nullptr, &lock_, layout.clsid), which_(which), layout_(layout) {
    // Pins are made in the order of the layout, inputs and outputs mixed, so the index for GetPin
    // is the position in the row.
    for (const PinLayout& pin : layout.pins) {
      if (pin.output) {
        pins_.push_back(std::make_unique<CFakeOutputPin>(this, &lock_, pin.name, pin.carries));
      } else {
        pins_.push_back(std::make_unique<CFakeInputPin>(this, &lock_, pin.name, pin.carries));
      }
    }
  }

  // The class inherits IUnknown by several paths; the macro supplies the one set of its methods
  // that serves them all.
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    // A component without settings has a null pointer here, which must be tested before it is
    // followed. The refusal is looked up at each query, so WithoutSettings also affects filters
    // that already exist.
    if (layout_.settings != nullptr && riid == *layout_.settings) {
      std::lock_guard lock(World().mutex);
      if (World().without_settings.count(which_) != 0) return E_NOINTERFACE;
      return GetInterface(static_cast<IComponentSettings*>(this), object);
    }
    // Every fake inherits ITimeShiftControl, but just the time-shift one admits to it. The cast
    // picks the right base, as each interface has its own table of methods.
    if (which_ == FakeComponent::kTimeShift && riid == IID_ITimeShiftControl) {
      return GetInterface(static_cast<ITimeShiftControl*>(this), object);
    }
    return CBaseFilter::NonDelegatingQueryInterface(riid, object);
  }

  int GetPinCount() override { return static_cast<int>(pins_.size()); }
  CBasePin* GetPin(int index) override {
    // Null for an index outside the pins, negative ones included.
    return index >= 0 && index < GetPinCount() ? pins_[static_cast<std::size_t>(index)].get() : nullptr;
  }

  // IComponentSettings
  HRESULT GetParameter(LONG, LONG* value) override {
    // Answers 0 for any parameter, takes a null pointer, and leaves no line in the log.
    if (value != nullptr) *value = 0;
    return S_OK;
  }
  HRESULT SetParameter(LONG id, LONG value) override {
    // The value is logged and not stored. Setting parameter 3 of the multiplexer to 7 gives "mux
    // 3=7".
    Append(std::string(layout_.log_name) + " " + std::to_string(id) + "=" + std::to_string(value));
    return S_OK;
  }

  // ITimeShiftControl
  HRESULT GetSettings(TimeShiftSettings* settings) override {
    Append("time-shift GetSettings");
    *settings = TimeShiftSettings{};
    // Recognisable old values: a caller that reads the settings, changes some and writes them back
    // shows in the SetSettings line which ones it kept.
    std::wcscpy(settings->folder, L"old folder");
    std::wcscpy(settings->file_name, L"old.dat");
    settings->values[0] = 1;
    settings->values[1] = 2;
    settings->values[2] = 3;
    settings->values[3] = 4;
    return S_OK;
  }
  HRESULT SetSettings(const TimeShiftSettings* settings) override {
    // Large enough for four 64-bit numbers: 4 * 20 characters, 3 commas and the terminator are 84.
    char values[96];
    std::snprintf(values, sizeof(values), "%ld,%ld,%ld,%ld", static_cast<long>(settings->values[0]),
                  static_cast<long>(settings->values[1]), static_cast<long>(settings->values[2]),
                  static_cast<long>(settings->values[3]));
    Append("time-shift SetSettings folder=" + Narrow(settings->folder) + " file=" + Narrow(settings->file_name) +
           " values=" + values);
    return S_OK;
  }
  // The reserved methods fail without a log line, so a call to one shows in its result alone.
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Reserved7() override { return E_NOTIMPL; }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT SetBlockSize(DWORD bytes) override {
    Append("time-shift SetBlockSize " + std::to_string(bytes));
    return S_OK;
  }
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT Reserved11() override { return E_NOTIMPL; }
  HRESULT Reserved12() override { return E_NOTIMPL; }
  // This, GetRingLength and GetWritePosition answer different constants, 13, 16 and 17, so a
  // caller's result tells which of them it used.
  HRESULT GetPlayPosition(LONGLONG* position) override {
    Append("time-shift GetPlayPosition");
    *position = 13;
    return S_OK;
  }
  HRESULT SetPlayPosition(DWORD low, DWORD high, BOOL flush) override {
    // The two halves are logged as separate unsigned numbers, not joined into one position.
    Append("time-shift SetPlayPosition " + std::to_string(low) + " " + std::to_string(high) + " " +
           std::to_string(flush));
    return S_OK;
  }
  HRESULT Reserved15() override { return E_NOTIMPL; }
  HRESULT GetRingLength(LONGLONG* length) override {
    Append("time-shift GetRingLength");
    *length = 16;
    return S_OK;
  }
  HRESULT GetWritePosition(LONGLONG* position) override {
    Append("time-shift GetWritePosition");
    *position = 17;
    return S_OK;
  }
  HRESULT Reserved18() override { return E_NOTIMPL; }
  HRESULT StopPlaying() override {
    // Logged before the lock is taken, because Append locks the same mutex. The call is in the log
    // even when the answer is a failure.
    Append("time-shift StopPlaying");
    std::lock_guard lock(World().mutex);
    return World().stop_playing;
  }
  HRESULT StartPlaying() override {
    Append("time-shift StartPlaying");
    return S_OK;
  }

 private:
  // Declared before pins_, so it is destroyed after the pins that were given its address.
  CCritSec lock_;
  const FakeComponent which_;
  const ComponentLayout& layout_;
  std::vector<std::unique_ptr<CBasePin>> pins_;
};

// A create function has no argument that says which component is wanted, so the template makes a
// separate function for each.
template <FakeComponent kWhich>
CUnknown* CreateFake(IUnknown* /*outer*/, HRESULT* /*result*/) {
  return new CFakeComponent(kWhich, Layouts()[static_cast<std::size_t>(kWhich)]);
}

// Must keep the order of FakeComponent and Layouts(): the constructor pairs function i with the
// class ID of row i. Index 2, for example, is the multiplexer in all three.
constexpr zun::com::CreateObjectFunction kCreateFunctions[] = {
    CreateFake<FakeComponent::kVideoEncoder>, CreateFake<FakeComponent::kAudioEncoder>,
    CreateFake<FakeComponent::kMux>,          CreateFake<FakeComponent::kFileWriter>,
    CreateFake<FakeComponent::kMp3Encoder>,   CreateFake<FakeComponent::kPreviewTransform>,
    CreateFake<FakeComponent::kDemux>,        CreateFake<FakeComponent::kTimeShift>,
    CreateFake<FakeComponent::kVideoDecoder>, CreateFake<FakeComponent::kAudioDecoder>,
};

// Registered over the fakes: a class that makes nothing.
CUnknown* CreateNothing(IUnknown* /*outer*/, HRESULT* result) {
  *result = E_FAIL;
  return nullptr;
}

}  // namespace

FakeOutsideComponents::FakeOutsideComponents() {
  {
    // Drops what an earlier test left behind. The inner block releases the mutex before the
    // classes are registered.
    std::lock_guard lock(World().mutex);
    World().log.clear();
    World().without_settings.clear();
    World().stop_playing = S_OK;
  }
  for (std::size_t i = 0; i < Layouts().size(); ++i) {
    classes_.push_back(std::make_unique<zun::com::ClassRegistration>(Layouts()[i].clsid, L"Fake outside component",
                                                                     kCreateFunctions[i]));
  }
}

FakeOutsideComponents::~FakeOutsideComponents() = default;

void FakeOutsideComponents::AddSoundCard() {
  zun::media::DeviceRegistration device;
  device.category = CLSID_AudioInputDeviceCategory;
  device.friendly_name = L"Fake Sound Card";
  // The device carries its own class ID besides the create function below.
  device.clsid = CLSID_FakeSoundCard;
  device.create = [](REFIID riid, void** object) {
    // As a sound card's capture filter lists them: its input lines, then its output.
    static const ComponentLayout kSoundCard{CLSID_FakeSoundCard,
                                            "sound-card",
                                            nullptr,
                                            {{L"Line", false, Carries::kNothing}, {L"Capture", true, Carries::kAudio}}};
    // kCount is no component, so the time-shift test fails for this filter, and its layout has no
    // settings. The layout is static because the filter keeps a reference to it.
    ComPtr<CFakeComponent> filter(new CFakeComponent(FakeComponent::kCount, kSoundCard));
    return filter->QueryInterface(riid, object);
  };
  // A second call replaces the first registration, so one sound card remains.
  sound_card_ = std::make_unique<zun::media::DeviceRegistrationScope>(std::move(device));
}

// Adds a later registration of the same class whose creation fails; the fake's own one stays in
// classes_. There is no way back short of a new FakeOutsideComponents.
void FakeOutsideComponents::Remove(FakeComponent component) {
  classes_.push_back(std::make_unique<zun::com::ClassRegistration>(Layouts()[static_cast<std::size_t>(component)].clsid,
                                                                   L"Missing outside component", CreateNothing));
}

// Lasts until the next FakeOutsideComponents is constructed; ClearLog does not undo it.
void FakeOutsideComponents::WithoutSettings(FakeComponent component) {
  std::lock_guard lock(World().mutex);
  World().without_settings.insert(component);
}

void FakeOutsideComponents::SetStopPlayingResult(long result) {
  std::lock_guard lock(World().mutex);
  World().stop_playing = static_cast<HRESULT>(result);
}

// Returns a copy made under the lock, so the test can walk through it while filters go on logging.
std::vector<std::string> FakeOutsideComponents::Log() const {
  std::lock_guard lock(World().mutex);
  return World().log;
}

std::vector<std::string> FakeOutsideComponents::LogOf(const std::string& prefix) const {
  std::vector<std::string> lines;
  for (const std::string& line : Log()) {
    // True when the line begins with the prefix. "time-shift Set" finds SetSettings, SetBlockSize
    // and SetPlayPosition; an empty prefix finds every line.
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

void FakeOutsideComponents::ClearLog() {
  std::lock_guard lock(World().mutex);
  // Empties the log alone; refused settings and the StopPlaying answer stay as they are.
  World().log.clear();
}

}  // namespace zun::tvcore::testing
