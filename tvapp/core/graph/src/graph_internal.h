// What the graph manager's sources share: the creation context, device lookup by friendly
// name.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>

#include "com/factory.h"
#include "com/ptr.h"
#include "media/interfaces.h"
#include "tvcore/graph_manager.h"

namespace zun::tvcore {

inline constexpr DWORD kInProcess = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
// Friendly names are compared as ANSI text of at most this many bytes.
inline constexpr int kFriendlyNameBytes = 80;

// Items of the boxes that every graph shape shares (creation and the capture graph
// builder's first step).
inline constexpr std::uint32_t kCreateGraph = 0x00;
inline constexpr std::uint32_t kCreateBuilder = 0x01;
inline constexpr std::uint32_t kCreateAnalogCapture = 0x0B;
inline constexpr std::uint32_t kCreateAudioCapture = 0x0C;
inline constexpr std::uint32_t kStepSetFiltergraph = 0x00;

// The words of the failures the graph shapes share.
inline const GraphFailure kBuilderRefusesGraph{"The capture graph builder cannot work on the media graph.",
                                               GraphRemedy::kReinstall};
inline const GraphFailure kNoVideoWindow{"The media graph has no video window to show the picture in.",
                                         GraphRemedy::kReinstall};
inline const GraphFailure kMixerTakesNoShape{"The Overlay Mixer does not take the shape of the picture.",
                                             GraphRemedy::kReinstall};
inline const GraphFailure kNoAnalogCapture{"Cannot find the card's analog capture device.", GraphRemedy::kCheckCard};
inline const GraphFailure kNoSoundCapture{
    "No sound card's recording input was found: the analog picture is recorded and time-shifted without its sound.",
    GraphRemedy::kSoundCard};

// A matcher of friendly names that begin with the whole of `wanted`.
std::function<bool(const wchar_t*)> NamePrefix(const char* wanted);

// Binds the first device of `category` whose "FriendlyName" `matches`; false when none.
bool BindDeviceByName(REFCLSID category, const std::function<bool(const wchar_t*)>& matches, REFIID riid,
                      void** object);

// Asks a capture pin (through IAMStreamConfig) for its current format made `width` x
// `height` with `subtype` (YUY2 or RGB555); the rest of the picture header follows. The
// result of SetFormat, or the failure of the query or of GetFormat.
HRESULT SetCaptureFormat(IPin* pin, LONG width, LONG height, const GUID& subtype);

// One setting of an outside component: a parameter id and its value.
using ComponentSetting = std::pair<LONG, LONG>;

// Hands `settings` in order to the component's setting interface (place 4 of the
// interface `Settings`); false when the interface cannot be queried, and then nothing is
// set.
template <class Settings>
bool ApplySettings(IBaseFilter* component, std::initializer_list<ComponentSetting> settings) {
  zun::com::ComPtr<Settings> control;
  if (FAILED(component->QueryInterface(Settings::iid, control.PutVoid())) || !control) return false;
  for (const ComponentSetting& setting : settings) control->SetParameter(setting.first, setting.second);
  return true;
}

}  // namespace zun::tvcore
