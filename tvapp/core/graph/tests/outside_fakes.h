// Test-only stand-ins for the outside components of the analog recording and time-shift
// graphs, registered over whatever else provides their classes: filters with the
// components' pin names whose inputs take any type and whose outputs offer one fixed
// type, that record every setting and every time-shift control call they get. They pass
// no data; the graph builds are what they check. A sound card's capture device can be
// listed the same way.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "com/factory.h"
#include "media/registry.h"

namespace zun::tvcore::testing {

// The name the fake sound card's capture device is listed under.
inline constexpr char kFakeSoundCardName[] = "Fake Sound Card";

// The fakes' components, as the log names them.
enum class FakeComponent {
  kVideoEncoder,
  kAudioEncoder,
  kMux,
  kFileWriter,
  kMp3Encoder,
  kPreviewTransform,
  kDemux,
  kTimeShift,
  kVideoDecoder,
  kAudioDecoder,
  kCount,
};

// Registers the fakes while it lives. The log holds one line per call, in order:
// "video-encoder 5=4" for a setting, "time-shift GetSettings", "time-shift SetBlockSize
// 4224", "time-shift SetSettings folder=/tmp/ file=ring.mpg values=316800,2,5406720,12",
// "time-shift StartPlaying" and so on.
class FakeOutsideComponents {
 public:
  FakeOutsideComponents();
  ~FakeOutsideComponents();
  FakeOutsideComponents(const FakeOutsideComponents&) = delete;
  FakeOutsideComponents& operator=(const FakeOutsideComponents&) = delete;

  // Lists the fake sound card's capture device (input lines first, then "Capture").
  void AddSoundCard();
  // A component that cannot be created, or whose setting interface cannot be queried.
  void Remove(FakeComponent component);
  void WithoutSettings(FakeComponent component);
  // The time-shift component's answer to StopPlaying.
  void SetStopPlayingResult(long result);

  std::vector<std::string> Log() const;
  // The log lines that begin with `prefix`.
  std::vector<std::string> LogOf(const std::string& prefix) const;
  void ClearLog();

 private:
  std::vector<std::unique_ptr<zun::com::ClassRegistration>> classes_;
  std::unique_ptr<zun::media::DeviceRegistrationScope> sound_card_;
};

}  // namespace zun::tvcore::testing
