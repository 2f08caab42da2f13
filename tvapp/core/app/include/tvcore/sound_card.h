// The sound cards' mixers as the TV program's mixer sees them.
//
// Each sound card offers one mixer device with destinations (0 the speakers, 1 the
// recording) and, on each destination, source lines with a component type and a line id;
// a line has controls (mute, volume) whose values are read and set per channel. A source
// line's id carries its source index in the high 16 bits and its destination in the low
// ones. The program's sound cards are ALSA's (AlsaSoundCards); tests put a model of their
// own behind the same interface.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "win/types.h"

struct HWND__;

namespace zun::tvcore {

// Component types of mixer lines.
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 7;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_LINE = 0x1002;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC = 0x1005;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x1008;
inline constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_ANALOG = 0x100A;

// The line id of source `source` of destination `destination`, and of a destination.
constexpr DWORD SourceLineId(int destination, int source) {
  return static_cast<DWORD>(source) << 16 | static_cast<DWORD>(destination);
}
constexpr DWORD DestinationLineId(int destination) {
  return 0xFFFF0000u | static_cast<DWORD>(destination);
}

struct MixerLine {
  std::string name;
  DWORD component_type = 0;
  DWORD line_id = 0;
  int destination = 0;
  int source_count = 0;  // a destination's sources
};

enum class ControlKind { kMute, kVolume };

struct MixerControl {
  DWORD line_id = 0;
  ControlKind kind = ControlKind::kMute;
  LONG minimum = 0;
  LONG maximum = 1;
  int channels = 1;  // 1: one value for all channels (uniform)
};

// One opened mixer device.
class SoundCardMixer {
 public:
  virtual ~SoundCardMixer() = default;
  virtual std::string Name() const = 0;
  virtual int DestinationCount() const = 0;
  virtual std::optional<MixerLine> Destination(int destination) const = 0;
  virtual std::optional<MixerLine> Source(int destination, int source) const = 0;
  // The first line of that component type (a destination or a source).
  virtual std::optional<MixerLine> LineOfType(DWORD component_type) const = 0;
  virtual std::optional<MixerControl> Control(DWORD line_id, ControlKind kind) const = 0;
  // One value per channel of the control (one for a uniform control).
  virtual bool GetValues(const MixerControl& control, std::vector<LONG>& values) const = 0;
  virtual bool SetValues(const MixerControl& control, const std::vector<LONG>& values) = 0;
};

class SoundCardSystem {
 public:
  virtual ~SoundCardSystem() = default;
  virtual int MixerCount() const = 0;
  // The device's name without opening it; empty when its capabilities cannot be read.
  virtual std::optional<std::string> MixerName(int id) const = 0;
  // Opens mixer `id`; change notifications go to `callback_window`. Null on failure.
  virtual std::unique_ptr<SoundCardMixer> Open(int id, HWND__* callback_window) = 0;
};

// The machine's sound cards through ALSA: one mixer per card, named by the card's name.
// Destination 0 (speakers) is the card's master playback control, its sources the other
// playback controls (PCM as wave output, Line, Mic, CD, the rest analog); destination 1
// (recording) has the card's capture controls as sources. A playback switch that is off
// reads as mute 1; volumes read and set on 0..65535 over the control's own range.
std::unique_ptr<SoundCardSystem> MakeAlsaSoundCards();

}  // namespace zun::tvcore
