/*
 * Reads and writes the current user's preferred sound device names as string values under one
 * registry key. Each function opens the key, does its work and closes it again, so no handle
 * outlives a call. WriteSoundMapperPlayback creates the key when it cannot be opened, while
 * WriteSoundMapper gives up with 0.
 */
#include "tvcore/sound_mapper.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "win/registry.h"

namespace zun::tvcore {
namespace {

// The name as REG_SZ: its own characters (at most 259) and one terminator.
LONG SetName(HKEY key, const char* value_name, const std::string& name) {
  const std::string stored = name.substr(0, kSoundMapperNameBytes - 1);
  return RegSetValueEx(key, value_name, 0, REG_SZ, reinterpret_cast<const BYTE*>(stored.c_str()),
                       static_cast<DWORD>(stored.size() + 1));
}

}  // namespace

std::string ReadSoundMapperPlayback() {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kSoundMapperKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  char buffer[kSoundMapperNameBytes] = {};
  DWORD type = REG_NONE;
  DWORD size = sizeof buffer;
  const LONG result = RegQueryValueEx(key, "playback", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  // A value too long for the buffer makes the query fail, so it reads as an empty name and not as
  // a truncated one.
  if (result != ERROR_SUCCESS || type != REG_SZ) return {};
  // Registry data need not end in a terminator, so the length is bounded by the bytes returned as
  // well as by the buffer.
  return std::string(buffer, strnlen(buffer, std::min<size_t>(size, sizeof buffer)));
}

bool WriteSoundMapperPlayback(const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kSoundMapperKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS &&
      RegCreateKeyEx(HKEY_CURRENT_USER, kSoundMapperKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                     nullptr) != ERROR_SUCCESS)
    return false;
  const LONG result = SetName(key, "playback", name);
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

int WriteSoundMapper(const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kSoundMapperKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return 0;
  SetName(key, "Playback", name);
  SetName(key, "Record", name);
  RegCloseKey(key);
  return 1;
}

}  // namespace zun::tvcore
