// The system's preferred sound devices: the "Sound Mapper" values of the current user.
//
// "playback" names the sound card whose mixer and capture device the TV program uses when
// its own setting names none; the recording settings save the user's card as "Playback"
// and "Record" (value names ignore case, so "playback" and "Playback" are one value).
#pragma once

#include <string>

namespace zun::tvcore {

inline constexpr const char* kSoundMapperKey = "Software\\Microsoft\\Multimedia\\Sound Mapper";
// The longest device name kept, terminator included.
inline constexpr int kSoundMapperNameBytes = 260;

// The preferred playback device; empty when the key or the value is missing.
std::string ReadSoundMapperPlayback();
// Sets "playback" to `name`, creating the key when it cannot be opened. False on failure.
bool WriteSoundMapperPlayback(const std::string& name);
// Sets "Playback" and "Record" to `name` in the existing key: 1, or 0 when the key cannot
// be opened for writing.
int WriteSoundMapper(const std::string& name);

}  // namespace zun::tvcore
