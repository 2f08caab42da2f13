// The mixer over a model of sound cards behind the ALSA adapter's interface, with a
// capture device in the media framework's audio-input category whose input pins answer
// IAMAudioInputMixer; and the ALSA adapter on the machine's card when there is one.
#include "tvcore/audio_mixer.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "av/audio_capture.h"
#include "media/base_filter.h"
#include "media/base_pins.h"
#include "media/guids.h"
#include "media/registry.h"
#include "media/sync.h"
#include "tvcore/sound_mapper.h"
#include "win/msgbox.h"
#include "win/profile.h"

namespace {

using zun::tvcore::CAudioMixer;
using zun::tvcore::ControlKind;
using zun::tvcore::MixerControl;
using zun::tvcore::MixerLine;
using zun::tvcore::TvSettings;
namespace tv = zun::tvcore;

// The vectors hold both the state and the shape of a control: their size is the number of values
// FakeMixer::Control reports, so a test can resize or clear one to change the hardware under an
// open mixer.
struct FakeLine {
  std::string name;
  DWORD type = 0;
  std::vector<LONG> mute;    // empty: no mute control
  std::vector<LONG> volume;  // empty: no volume control; one value: uniform
  LONG volume_max = 65535;
};

// The state lives in the card and not in the mixer opened on it, so a test can set it up before
// Open and inspect it at any time. The speakers start unmuted, with two volume values of 0.
struct FakeCard {
  std::string name;
  FakeLine speakers{"Master", tv::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, {0}, {0, 0}};
  std::vector<FakeLine> playback;
  std::vector<FakeLine> recording;
  bool opens = true;
};

// Answers from the referenced card at each call, so a change a test makes shows at once. The card
// must outlive the mixer and must not move, which rules out adding cards to the vector that holds
// it while a mixer is open.
class FakeMixer final : public tv::SoundCardMixer {
 public:
  explicit FakeMixer(FakeCard& card) : card_(card) {}
  std::string Name() const override { return card_.name; }
  int DestinationCount() const override { return 2; }
  std::optional<MixerLine> Destination(int destination) const override {
    if (destination == 0)
      return MixerLine{card_.speakers.name, card_.speakers.type, tv::DestinationLineId(0), 0,
                       static_cast<int>(card_.playback.size())};
    if (destination == 1)
      return MixerLine{"Recording", tv::MIXERLINE_COMPONENTTYPE_DST_WAVEIN, tv::DestinationLineId(1), 1,
                       static_cast<int>(card_.recording.size())};
    return std::nullopt;
  }
  std::optional<MixerLine> Source(int destination, int source) const override {
    const std::vector<FakeLine>& lines = destination == 0 ? card_.playback : card_.recording;
    if (source < 0 || source >= static_cast<int>(lines.size())) return std::nullopt;
    const FakeLine& line = lines[static_cast<size_t>(source)];
    return MixerLine{line.name, line.type, tv::SourceLineId(destination, source), destination, 0};
  }
  // The speakers are compared first, then the playback sources in order, so the first source of a
  // type wins. Recording sources are not searched: on a standard card the line type finds "Line
  // In", not "Line In (rec)".
  std::optional<MixerLine> LineOfType(DWORD type) const override {
    if (type == card_.speakers.type) return Destination(0);
    for (size_t s = 0; s < card_.playback.size(); ++s)
      if (card_.playback[s].type == type) return Source(0, static_cast<int>(s));
    return std::nullopt;
  }
  std::optional<MixerControl> Control(DWORD line_id, ControlKind kind) const override {
    const FakeLine* line = Find(line_id);
    if (line == nullptr) return std::nullopt;
    const std::vector<LONG>& values = kind == ControlKind::kMute ? line->mute : line->volume;
    if (values.empty()) return std::nullopt;
    // A mute control ranges from 0 to 1 and a volume control from 0 to the line's own maximum. A
    // volume of {5} is reported with one value, {0, 0} with two.
    return MixerControl{line_id, kind, 0, kind == ControlKind::kMute ? 1 : line->volume_max,
                        static_cast<int>(values.size())};
  }
  // Expects a control handed out by Control, which has already established that the line and its
  // values exist.
  bool GetValues(const MixerControl& control, std::vector<LONG>& values) const override {
    const FakeLine* line = Find(control.line_id);
    values = control.kind == ControlKind::kMute ? line->mute : line->volume;
    return true;
  }
  // Replaces the whole vector, its length included, so writing two values to a uniform control
  // would show up in a test's comparison.
  bool SetValues(const MixerControl& control, const std::vector<LONG>& values) override {
    FakeLine* line = Find(control.line_id);
    (control.kind == ControlKind::kMute ? line->mute : line->volume) = values;
    return true;
  }

 private:
  // Being const does not protect the card, which is held by reference, so SetValues can write
  // through the pointer returned here.
  FakeLine* Find(DWORD line_id) const {
    if (line_id == tv::DestinationLineId(0)) return &card_.speakers;
    // The low 16 bits of an id select the destination and the high 16 bits the source: 0x00010000
    // is playback source 1 and 0x00010001 is recording source 1. A source past the end gives null,
    // which Control turns into no control.
    std::vector<FakeLine>& lines = (line_id & 0xFFFF) == 0 ? card_.playback : card_.recording;
    const size_t source = line_id >> 16;
    return source < lines.size() ? &lines[source] : nullptr;
  }
  FakeCard& card_;
};

class FakeCards final : public tv::SoundCardSystem {
 public:
  int MixerCount() const override { return static_cast<int>(cards.size()); }
  std::optional<std::string> MixerName(int id) const override {
    if (id < 0 || id >= MixerCount()) return std::nullopt;
    return cards[static_cast<size_t>(id)].name;
  }
  // A card with opens set to false is still counted and named but yields no mixer, which models a
  // device that is present and cannot be opened.
  std::unique_ptr<tv::SoundCardMixer> Open(int id, HWND__*) override {
    if (id < 0 || id >= MixerCount() || !cards[static_cast<size_t>(id)].opens) return nullptr;
    return std::make_unique<FakeMixer>(cards[static_cast<size_t>(id)]);
  }
  std::vector<FakeCard> cards;
};

// Inputs whose recording excludes each other: enabling one disables the others. A pin
// may also be set to report enabled without being the recorded one (a stale report).
struct InputBank {
  // Both vectors are indexed by input number, in the order of the names given to AddCaptureDevice.
  std::vector<bool> enabled;
  std::vector<double> levels;
  void Enable(size_t index) {
    // Writes every entry, so whatever stale combination was there before, only the chosen input
    // remains enabled.
    for (size_t i = 0; i < enabled.size(); ++i) enabled[i] = i == index;
  }
};

class FakeInputPin final : public CBaseInputPin, public IAMAudioInputMixer {
 public:
  FakeInputPin(CBaseFilter* filter, CCritSec* lock, const wchar_t* name, InputBank& bank, size_t index, bool has_mixer)
      : CBaseInputPin(L"input", filter, lock, &result_, name), bank_(bank), index_(index), has_mixer_(has_mixer) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    // The class implements the interface in any case; refusing it here lets the same class also
    // play a pin that has no input mixer.
    if (riid == IID_IAMAudioInputMixer && has_mixer_)
      return GetInterface(static_cast<IAMAudioInputMixer*>(this), object);
    return CBaseInputPin::NonDelegatingQueryInterface(riid, object);
  }
  // Refuses every media type, so the pin cannot be connected; the tests need only its name and its
  // mixer interface.
  HRESULT CheckMediaType(const CMediaType*) override { return E_FAIL; }
  HRESULT put_Enable(BOOL enable) override {
    // Only enabling has an effect. Switching an input off leaves the bank as it is, so a mixer
    // that wants another input recorded must enable that one.
    if (enable) bank_.Enable(index_);
    return S_OK;
  }
  HRESULT get_Enable(BOOL* enabled) override {
    *enabled = bank_.enabled[index_] ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT put_MixLevel(double level) override {
    bank_.levels[index_] = level;
    return S_OK;
  }
  HRESULT get_MixLevel(double* level) override {
    *level = bank_.levels[index_];
    return S_OK;
  }

 private:
  HRESULT result_ = S_OK;
  InputBank& bank_;
  size_t index_;
  bool has_mixer_;
};

class FakeCaptureFilter final : public CBaseFilter {
 public:
  FakeCaptureFilter(const std::vector<std::wstring>& names, InputBank& bank, int without_mixer)
      : CBaseFilter(L"capture", nullptr, &lock_, CLSID_NULL) {
    // The pin whose index equals without_mixer is built without the interface; -1 matches no
    // index, so all pins have it.
    for (size_t i = 0; i < names.size(); ++i)
      pins_.push_back(std::make_unique<FakeInputPin>(this, &lock_, names[i].c_str(), bank, i,
                                                     static_cast<int>(i) != without_mixer));
  }
  int GetPinCount() override { return static_cast<int>(pins_.size()); }
  CBasePin* GetPin(int index) override {
    return index >= 0 && index < GetPinCount() ? pins_[static_cast<size_t>(index)].get() : nullptr;
  }

 private:
  // Declared before the pins, which hold its address, so that it is destroyed after them.
  CCritSec lock_;
  std::vector<std::unique_ptr<FakeInputPin>> pins_;
};

// The platform's capture device on the same bank of inputs, as the sound card's recording
// controls.
class BankInputs final : public zun::av::CaptureInputs {
 public:
  BankInputs(const std::vector<std::wstring>& names, InputBank& bank) : bank_(bank) {
    // Narrows each wide character to one char, which keeps the text intact only for ASCII names
    // such as the ones used here.
    for (const std::wstring& name : names) names_.emplace_back(name.begin(), name.end());
  }
  int Count() const override { return static_cast<int>(names_.size()); }
  std::string Name(int input) const override { return names_.at(static_cast<size_t>(input)); }
  bool Enabled(int input, bool& enabled) const override {
    enabled = bank_.enabled.at(static_cast<size_t>(input));
    return true;
  }
  bool SetEnabled(int input, bool enable) override {
    // Same rule as FakeInputPin::put_Enable, so that a test can expect equal results from both
    // kinds of capture device.
    if (enable) bank_.Enable(static_cast<size_t>(input));
    return true;
  }
  bool Level(int input, double& level) const override {
    level = bank_.levels.at(static_cast<size_t>(input));
    return true;
  }
  bool SetLevel(int input, double level) override {
    bank_.levels.at(static_cast<size_t>(input)) = level;
    return true;
  }

 private:
  std::vector<std::string> names_;
  InputBank& bank_;
};

// The tests rely on these positions: playback 0 is an unmuted wave output with a volume, 1 and 2
// are muted and have no volume, and 3 has no control at all. The line input is named differently
// on the recording side, so a test can tell which of the two names the mixer used.
FakeCard StandardCard(const std::string& name) {
  FakeCard card;
  card.name = name;
  card.playback = {{"Wave", tv::MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, {0}, {30000, 30000}},
                   {"Line In", tv::MIXERLINE_COMPONENTTYPE_SRC_LINE, {1}, {}},
                   {"CD Audio", tv::MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC, {1}, {}},
                   {"Aux", tv::MIXERLINE_COMPONENTTYPE_SRC_ANALOG, {}, {}}};
  card.recording = {{"Microphone", tv::MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, {0}, {}},
                    {"Line In (rec)", tv::MIXERLINE_COMPONENTTYPE_SRC_LINE, {0}, {}}};
  return card;
}

class MixerTest : public ::testing::Test {
 protected:
  MixerTest() {
    // Card A is mixer 0, the one taken when no name matches.
    cards_.cards = {StandardCard("Card A"), StandardCard("Card B")};
    // Each case starts from the default audio settings, whatever a case before it wrote
    // into the process's one settings file.
    WritePrivateProfileString("AudioControl", nullptr, nullptr, settings_.File().c_str());
  }

  // A capture device named `name` with inputs of these names: a stand-in filter, or with
  // `platform` the platform's capture device on the same inputs.
  void AddCaptureDevice(const std::wstring& name, std::vector<std::wstring> inputs, int without_mixer = -1,
                        bool platform = false) {
    // The fixture has one bank for all its devices, so adding a device also resets what an earlier
    // one left enabled or levelled.
    bank_.enabled.assign(inputs.size(), false);
    bank_.levels.assign(inputs.size(), 0.0);
    zun::media::DeviceRegistration device;
    device.category = CLSID_AudioInputDeviceCategory;
    device.friendly_name = name;
    // The names are copied into the factory, but the bank is reached through the fixture, so a
    // registration must not outlive the test object.
    device.create = [this, name, inputs, without_mixer, platform](REFIID riid, void** object) {
      CBaseFilter* filter = nullptr;
      if (platform)
        filter = new zun::av::CAudioCaptureFilter(name, std::make_unique<BankInputs>(inputs, bank_),
                                                  std::vector<std::string>{"null"});
      else
        filter = new FakeCaptureFilter(inputs, bank_, without_mixer);
      // A new filter starts with a count of zero. This reference keeps it alive during the query;
      // after the release, only the reference given to the caller remains, or the filter deletes
      // itself if the query failed.
      filter->AddRef();
      const HRESULT result = filter->QueryInterface(riid, object);
      filter->Release();
      return result;
    };
    devices_.push_back(std::make_unique<zun::media::DeviceRegistrationScope>(std::move(device)));
  }

  TvSettings settings_;
  FakeCards cards_;
  InputBank bank_;
  zun::win::ScriptedMessageBoxes boxes_;
  // Sends message boxes to boxes_, so that a failing Open cannot block the run on a dialog and its
  // text can be checked. It is declared after boxes_ because it refers to it.
  zun::win::ScopedMessageBoxPresenter scoped_boxes_{boxes_};
  // Declared last and so destroyed first: the registrations go away before the bank that their
  // factories use.
  std::vector<std::unique_ptr<zun::media::DeviceRegistrationScope>> devices_;
};

// The default "(none)" distinguishes an entry that was not written from one that holds a card's
// name.
std::string SoundCardName(const TvSettings& settings) {
  char name[64] = {};
  GetPrivateProfileString("HW_INFO", "SoundCardName", "(none)", name, sizeof name, settings.File().c_str());
  return name;
}

// The three blocks run in order, each on the registry value written just before it. A match by the
// given name leaves the settings entry alone, while both fallbacks record the card they chose.
TEST_F(MixerTest, OpenChoosesTheCardByNameThenTheSoundMapperThenMixerZero) {
  AddCaptureDevice(L"Card B", {L"Line"});
  {
    CAudioMixer mixer(cards_, settings_, "card b");
    EXPECT_EQ(mixer.Open(nullptr), 1) << "the name matches the mixer ignoring case";
    EXPECT_EQ(mixer.GetCaptureDeviceName(), "card b");
    EXPECT_EQ(mixer.InputPinCount(), 0) << "but not the capture device";
    EXPECT_EQ(SoundCardName(settings_), "(none)");
  }
  ASSERT_TRUE(tv::WriteSoundMapperPlayback("Card B"));
  {
    CAudioMixer mixer(cards_, settings_, "");
    EXPECT_EQ(mixer.Open(nullptr), 1);
    EXPECT_EQ(mixer.GetCaptureDeviceName(), "Card B");
    EXPECT_EQ(SoundCardName(settings_), "Card B");
    EXPECT_EQ(mixer.InputPinCount(), 1);
    EXPECT_EQ(mixer.MixerNames(), (std::vector<std::string>{"Card A", "Card B"}));
  }
  // Neither "Gone" in the registry nor "Other" from the caller names a card, so both earlier
  // choices fail and mixer 0 is left.
  ASSERT_TRUE(tv::WriteSoundMapperPlayback("Gone"));
  {
    CAudioMixer mixer(cards_, settings_, "Other");
    EXPECT_EQ(mixer.Open(nullptr), 1);
    EXPECT_EQ(mixer.GetCaptureDeviceName(), "Card A");
    EXPECT_EQ(SoundCardName(settings_), "Card A");
    EXPECT_EQ(tv::ReadSoundMapperPlayback(), "Card A") << "mixer 0 becomes the preferred playback device";
  }
  EXPECT_TRUE(boxes_.Shown().empty());
}

// Covers the two ways to fail, with a message for each: no card at all, and two cards of which
// neither opens.
TEST_F(MixerTest, WithoutAUsableMixerTheOpenFailsWithItsMessage) {
  struct Case {
    int cards;
    bool opens;
    const char* text;
  };
  for (const Case& c : {Case{0, true, tv::kNoMixerText}, Case{2, false, tv::kMixerOpenErrorText}}) {
    SCOPED_TRACE(c.text);
    FakeCards cards;
    for (int i = 0; i < c.cards; ++i) {
      cards.cards.push_back(StandardCard("Card " + std::to_string(i)));
      cards.cards.back().opens = c.opens;
    }
    // A fresh recorder for each case, so the count of exactly one box is not disturbed by the case
    // before.
    zun::win::ScriptedMessageBoxes boxes;
    zun::win::ScopedMessageBoxPresenter scoped(boxes);
    CAudioMixer mixer(cards, settings_, "Card 1");
    EXPECT_EQ(mixer.Open(nullptr), 0);
    EXPECT_FALSE(mixer.Opened());
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, c.text);
    EXPECT_EQ(boxes.Shown()[0].caption, "ZunDTV DVB-T");
    EXPECT_EQ(boxes.Shown()[0].owner, nullptr);
    // The mask isolates the icon, so the check does not depend on which buttons the box has.
    EXPECT_EQ(boxes.Shown()[0].type & MB_ICONMASK, MB_ICONWARNING);
    // Closed, the mixer ignores every call.
    mixer.SetChannelMode(CAudioMixer::kStereo);
    EXPECT_EQ(mixer.SetVolume(1, 1), 0);
    EXPECT_EQ(mixer.GetVolume(1), 0);
    EXPECT_EQ(mixer.SelectSourceLine(1), 0);
    // The answers of a closed mixer differ by call: 0 from the volume and source line calls,
    // E_FAIL from enabling a pin, -1 from a level or an input search.
    EXPECT_EQ(mixer.EnableInputPin(0), E_FAIL);
    EXPECT_EQ(mixer.GetInputMixLevel(0), -1);
    EXPECT_EQ(mixer.FindEnabledInput(), -1);
    EXPECT_EQ(mixer.GetInputName(), "");
  }
}

TEST_F(MixerTest, ChannelModesSetMuteAndTheVolumeFromTheSettings) {
  struct Case {
    int channel_type;
    const char* volume;
    int state;
    LONG volume_max;
    std::vector<LONG> mute;
    std::vector<LONG> values;
  };
  // The expected values agree with setting * 65535 / 32 rounded down: 10 gives 20479 and 32 gives
  // 65535. The row without a setting expects the same as 10, which is therefore the default.
  const Case cases[] = {
      {0, "10", CAudioMixer::kStereo, 65535, {0}, {20479, 20479}},
      {0, "32", CAudioMixer::kStereo, 65535, {0}, {65535, 65535}},
      {0, "10", CAudioMixer::kLeft, 65535, {0}, {20479, 0}},
      {0, "10", CAudioMixer::kRight, 65535, {0}, {0, 20479}},
      {0, "32", CAudioMixer::kStereo, 40000, {0}, {40000, 40000}},  // the control's maximum
      {0, "10", CAudioMixer::kMute, 65535, {1}, {7, 7}},            // muted, volume untouched
      {0, nullptr, CAudioMixer::kStereo, 65535, {0}, {20479, 20479}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "volume " << (c.volume ? c.volume : "absent") << ", state " << c.state);
    // A null string deletes the entry, which is how the last row gets an absent setting.
    WritePrivateProfileString("AudioControl", "nVolume", c.volume, settings_.File().c_str());
    // 7 is a marker that none of the settings produces: finding it again in the mute row proves
    // that the volume was not written. The mute starts at 1 so that the other rows must clear it.
    cards_.cards[0].speakers.volume = {7, 7};
    cards_.cards[0].speakers.volume_max = c.volume_max;
    cards_.cards[0].speakers.mute = {1};
    CAudioMixer mixer(cards_, settings_, "Card A");
    ASSERT_EQ(mixer.Open(nullptr), 1);
    mixer.SetChannelMode(c.state);
    EXPECT_EQ(cards_.cards[0].speakers.mute, c.mute);
    EXPECT_EQ(cards_.cards[0].speakers.volume, c.values);
    // Argument 1 reads the left value and 0 the right: in the kLeft row they are 20479 and 0.
    EXPECT_EQ(mixer.GetVolume(1), c.values.front());
    EXPECT_EQ(mixer.GetVolume(0), c.values.back());
  }
}

TEST_F(MixerTest, ChannelTypeOneWorksOnTheWaveOutputAndAUniformControlTakesLeft) {
  WritePrivateProfileString("AudioControl", "ChannelType", "1", settings_.File().c_str());
  // A single value makes the control uniform, so of the pair 1000 and 2000 set below only the left
  // one can be stored.
  cards_.cards[0].playback[0].volume = {5};
  CAudioMixer mixer(cards_, settings_, "Card A");
  ASSERT_EQ(mixer.Open(nullptr), 1);
  EXPECT_EQ(mixer.SetVolume(1000, 2000), 1);
  EXPECT_EQ(cards_.cards[0].playback[0].volume, std::vector<LONG>{1000});
  EXPECT_EQ(cards_.cards[0].speakers.volume, (std::vector<LONG>{0, 0})) << "the speakers are not the target";
  // Removes the control while the mixer is open. Setting then still reports success, but reading
  // has nothing to return and gives -1.
  cards_.cards[0].playback[0].volume.clear();
  EXPECT_EQ(mixer.SetVolume(1, 1), 1) << "a line without a volume control still succeeds";
  EXPECT_EQ(mixer.GetVolume(1), -1);
}

TEST_F(MixerTest, LineInputIsMutedAndSourceMutesComeBackAtExit) {
  CAudioMixer mixer(cards_, settings_, "Card A");
  ASSERT_EQ(mixer.Open(nullptr), 1);
  // The unmuted wave output is saved as -1 and the two muted sources as 1; the restore further
  // down turns these back into 0 and 1.
  mixer.ProbeSourceMutes();
  EXPECT_EQ(mixer.SavedMute(0), -1);
  EXPECT_EQ(mixer.SavedMute(1), 1) << "the line input was muted";
  EXPECT_EQ(mixer.SavedMute(2), 1);
  EXPECT_EQ(mixer.LineInLineId(), static_cast<LONG>(tv::SourceLineId(0, 1)));

  // The argument is the mute value to set on the line input and the result is the value it
  // replaced, so the three calls with 0, 1 and 0 return 1, 0 and 1.
  EXPECT_EQ(mixer.SelectSourceLine(0), 1) << "the previous mute value";
  EXPECT_EQ(cards_.cards[0].playback[1].mute, std::vector<LONG>{0});
  EXPECT_EQ(mixer.SelectSourceLine(1), 0);
  EXPECT_EQ(mixer.SelectSourceLine(0), 1);
  EXPECT_EQ(mixer.SetSourceLineState(1), 1);
  EXPECT_EQ(cards_.cards[0].playback[1].mute, std::vector<LONG>{1});

  // Sets the wave output and the CD source to the opposite of what was saved, so that the restore
  // has to write both to pass.
  cards_.cards[0].playback[0].mute = {1};
  cards_.cards[0].playback[2].mute = {0};
  mixer.RestoreSourceMutes();
  EXPECT_EQ(cards_.cards[0].playback[0].mute, std::vector<LONG>{0});
  EXPECT_EQ(cards_.cards[0].playback[1].mute, std::vector<LONG>{1});
  EXPECT_EQ(cards_.cards[0].playback[2].mute, std::vector<LONG>{1});

  // Failing to select a source also drops the current line, so the state call that follows has no
  // target and returns 0.
  EXPECT_EQ(mixer.SelectSourceByName("Aux", tv::MIXERLINE_COMPONENTTYPE_SRC_ANALOG), 0) << "no mute control";
  EXPECT_EQ(mixer.CurrentLineId(), CAudioMixer::kNoLine);
  EXPECT_EQ(mixer.SetSourceLineState(0), 0);
  EXPECT_EQ(mixer.SelectSourceByName("Wave", tv::MIXERLINE_COMPONENTTYPE_SRC_LINE), 0) << "name and type both count";
}

TEST_F(MixerTest, SourcesFromIndexTwentyOnAreNeverMutedOrUnmuted) {
  FakeCard& card = cards_.cards[0];
  card.playback.clear();
  for (int i = 0; i < 22; ++i)
    card.playback.push_back({"Src" + std::to_string(i), tv::MIXERLINE_COMPONENTTYPE_SRC_ANALOG, {1}, {}});
  // One line input lies beyond the first 20 sources and one, at index 3, within them; only the
  // latter may be found.
  card.playback[21].type = tv::MIXERLINE_COMPONENTTYPE_SRC_LINE;
  card.playback[3].type = tv::MIXERLINE_COMPONENTTYPE_SRC_LINE;
  CAudioMixer mixer(cards_, settings_, "Card A");
  ASSERT_EQ(mixer.Open(nullptr), 1);
  EXPECT_EQ(mixer.LineInLineId(), static_cast<LONG>(tv::SourceLineId(0, 3))) << "only 20 sources are kept";
  EXPECT_EQ(mixer.SelectSourceByName("Src21", tv::MIXERLINE_COMPONENTTYPE_SRC_LINE), 0);
  mixer.ProbeSourceMutes();
  // The probe saw all 22 sources muted. After this reset, a source that reads 1 again was
  // restored: 19 is the last one kept and 20 the first one passed over.
  for (int i = 0; i < 22; ++i) card.playback[static_cast<size_t>(i)].mute = {0};
  mixer.RestoreSourceMutes();
  EXPECT_EQ(card.playback[19].mute, std::vector<LONG>{1});
  EXPECT_EQ(card.playback[20].mute, std::vector<LONG>{0});
  EXPECT_EQ(card.playback[21].mute, std::vector<LONG>{0});
}

// On a stand-in filter and on the platform's capture device (whose output pin the mixer
// passes over).
TEST_F(MixerTest, CaptureInputsAreEnabledAndLevelled) {
  for (const bool platform : {false, true}) {
    SCOPED_TRACE(platform ? "the platform's capture device" : "a stand-in filter");
    // Removes the device of the previous pass, so that only one capture device named "Card A" is
    // registered.
    devices_.clear();
    AddCaptureDevice(L"Card A", {L"Microphone", L"Line In (rec)", L"Line 2"}, -1, platform);
    CAudioMixer mixer(cards_, settings_, "Card A");
    ASSERT_EQ(mixer.Open(nullptr), 1);
    EXPECT_EQ(mixer.InputPinNames(), (std::vector<std::string>{"Microphone", "Line In (rec)", "Line 2"}));
    // The recording line's name equals that of pin 1, which is why SelectLineInput enables that
    // pin below.
    EXPECT_EQ(mixer.GetInputName(), "Line In (rec)") << "the recording destination's line input";
    EXPECT_EQ(mixer.SelectLineInput(), S_OK);
    EXPECT_EQ(bank_.enabled, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(mixer.FindEnabledInput(), 1);
    // The level is given in thousandths: 500 becomes 0.5 on the pin and reads back as 500. The pin
    // index comes second.
    EXPECT_EQ(mixer.SetInputMixLevel(500, 2), S_OK);
    EXPECT_DOUBLE_EQ(bank_.levels[2], 0.5);
    EXPECT_EQ(mixer.GetInputMixLevel(2), 500);
    EXPECT_EQ(mixer.EnableInputPin(0), S_OK);
    EXPECT_EQ(bank_.enabled, (std::vector<bool>{true, false, false}));
    // Index 3 is one past the last of the three pins.
    EXPECT_EQ(mixer.EnableInputPin(3), E_FAIL);
  }
}

TEST_F(MixerTest, LineInputFallsBackToTheFirstPinNamedLine) {
  struct Case {
    std::vector<std::wstring> pins;
    HRESULT result;
    std::vector<bool> enabled;
  };
  // In the first row "Aux Line" wins over the exact "Line" because it comes first and merely has
  // to contain the word. In the second, the lower-case "line in" does not count, so nothing is
  // enabled.
  const Case cases[] = {
      {{L"Mic", L"Aux Line", L"Line"}, S_OK, {false, true, false}},
      {{L"Mic", L"line in"}, E_FAIL, {false, false}},  // case-sensitive
  };
  for (const Case& c : cases) {
    devices_.clear();
    AddCaptureDevice(L"Card A", c.pins);
    // With no recording source, and with the playback line input renamed to match no pin, only the
    // search by the word in the pin's name is left.
    cards_.cards[0].recording.clear();
    cards_.cards[0].playback[1].name = "Not a pin";
    CAudioMixer mixer(cards_, settings_, "Card A");
    ASSERT_EQ(mixer.Open(nullptr), 1);
    EXPECT_EQ(mixer.SelectLineInput(), c.result);
    EXPECT_EQ(bank_.enabled, c.enabled);
  }
}

TEST_F(MixerTest, FindEnabledInputSettlesOnTheRecordedInput) {
  struct Case {
    std::vector<bool> reported;
    int found;
  };
  // When two inputs report enabled, the rows fix the winner: the higher of 0 and 1, but the lower
  // of 2 and 3 and of 0 and 3. With none reported, input 0 is chosen.
  const Case cases[] = {
      {{false, true, false, false}, 1},  // one reports enabled
      {{true, true, false, false}, 1},   // neighbours, not at the end
      {{false, false, true, true}, 2},   // neighbours at the end
      {{true, false, false, true}, 0},   // apart
      {{false, false, false, false}, 0}, {{true}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.reported));
    devices_.clear();
    std::vector<std::wstring> names;
    for (size_t i = 0; i < c.reported.size(); ++i) names.push_back(L"In" + std::to_wstring(i));
    AddCaptureDevice(L"Card A", names);
    CAudioMixer mixer(cards_, settings_, "Card A");
    ASSERT_EQ(mixer.Open(nullptr), 1);
    // Put in place after Open, so that nothing done while opening can disturb the reported
    // combination.
    bank_.enabled = c.reported;
    EXPECT_EQ(mixer.FindEnabledInput(), c.found);
    // The search does more than look: it leaves exactly the input it returns enabled, even where
    // none was before.
    std::vector<bool> only(c.reported.size(), false);
    only[static_cast<size_t>(c.found)] = true;
    EXPECT_EQ(bank_.enabled, only) << "the input found is the one recorded";
  }
  devices_.clear();
  // Pin 1 is built without the mixer interface. Asking for its level gives E_FAIL, whereas a
  // closed mixer answers -1.
  AddCaptureDevice(L"Card A", {L"In0", L"In1"}, 1);
  CAudioMixer mixer(cards_, settings_, "Card A");
  ASSERT_EQ(mixer.Open(nullptr), 1);
  EXPECT_EQ(mixer.FindEnabledInput(), 0) << "a pin without the interface";
  EXPECT_EQ(mixer.EnableInputPin(1), E_FAIL);
  EXPECT_EQ(mixer.GetInputMixLevel(1), E_FAIL);
}

TEST_F(MixerTest, InputNameIsBoundedByTheRecordingDestinationsOwnSources) {
  // No capture device, so no pins: the name still comes from the recording destination.
  CAudioMixer mixer(cards_, settings_, "Card A");
  ASSERT_EQ(mixer.Open(nullptr), 1);
  EXPECT_EQ(mixer.InputPinCount(), 0);
  EXPECT_EQ(mixer.GetInputName(), "Line In (rec)");
  EXPECT_EQ(mixer.SelectLineInput(), E_FAIL);
  // With no pins at all the answer is -1, not the input 0 that is returned when pins exist and
  // none is enabled.
  EXPECT_EQ(mixer.FindEnabledInput(), -1);
  mixer.SetChannelMode(CAudioMixer::kStereo);
  // The fixture cleared the audio settings, so this is the default volume of 10 on both channels.
  EXPECT_EQ(cards_.cards[0].speakers.volume, (std::vector<LONG>{20479, 20479})) << "playback control stays";
}

// The machine's own card, when it has one: what is set reads back.
TEST(AlsaSoundCards, TheMachinesCardReadsBackWhatWasSet) {
  // Uses the real adapter, so each thing the machine may lack (a card, a master control, a master
  // volume) skips the test and does not fail it.
  std::unique_ptr<tv::SoundCardSystem> cards = tv::MakeAlsaSoundCards();
  if (cards->MixerCount() == 0) GTEST_SKIP() << "no sound card";
  std::unique_ptr<tv::SoundCardMixer> mixer = cards->Open(0, nullptr);
  ASSERT_NE(mixer, nullptr);
  EXPECT_EQ(mixer->Name(), cards->MixerName(0));
  const std::optional<MixerLine> speakers = mixer->LineOfType(tv::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
  if (!speakers) GTEST_SKIP() << "no master control";
  const std::optional<MixerControl> volume = mixer->Control(speakers->line_id, ControlKind::kVolume);
  if (!volume) GTEST_SKIP() << "no master volume";
  std::vector<LONG> before;
  // Kept for the last line of the test, which puts the user's real volume back.
  ASSERT_TRUE(mixer->GetValues(*volume, before));
  ASSERT_TRUE(mixer->SetValues(*volume, std::vector<LONG>(before.size(), 32768)));
  std::vector<LONG> after;
  ASSERT_TRUE(mixer->GetValues(*volume, after));
  // The tolerance is 65535 / 16 = 4095, so 28673 to 36863 passes; a card with coarse volume steps
  // cannot hit the middle exactly. A miss does not end the test, so the restore below still runs.
  for (LONG value : after) EXPECT_NEAR(value, 32768, 65535 / 16);
  EXPECT_TRUE(mixer->SetValues(*volume, before));
}

}  // namespace
