// The rules the channel, lock and advanced dialogs apply to what the user enters: channel
// frequency and name, the lock schedule's length, day mask and password, and the lock time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tvcore/settings.h"

namespace zun::channels {

// ---- channel dialog ----
inline constexpr int kFrequencyTextLimit = 6;
inline constexpr int kChannelNameLimit = 24;
inline constexpr int kFrequencyMaxKHz = 10000000;

// The frequency edit keeps a text of at most 6 characters; a longer one is refused.
inline bool FrequencyTextAccepted(const std::string& text) {
  return text.size() <= kFrequencyTextLimit;
}
// Only digits and one point, not first, and at most 6 digits before the point.
bool FrequencyTextValid(const std::string& text);
enum class NameCheck { kGood, kEmpty, kTooLong };
NameCheck CheckChannelName(const std::string& name);
// The whole number 0..10000000 the text holds; nothing for anything else ("47.5").
std::optional<int> FrequencyValue(const std::string& text);

// ---- lock schedule dialog ----
inline constexpr int kMinutesPerDay = 1440;
// The longest lock from a start time: the minutes left until midnight.
inline int LockLengthLimit(int hour, int minute) {
  return kMinutesPerDay - hour * 60 - minute;
}

enum class LockRefusal {
  kNone,
  kPasswordMismatch,   // "Please confirm the password is correct!"
  kPasswordEmpty,      // focus on the password edit
  kPasswordNotDigits,  // "ERROR ! Please input any Number within 0--9 !"
  kNoLength,           // focus on the length combo (a timed lock without a length)
  kNoWeekday,          // "You don't select the day!"
  kNoDate,             // "You don't select the date!"
};

struct LockChoice {
  int mode = 0;                 // FREQ_LOCK_*
  std::string record_password;  // the record's password
  std::string password_text;    // the two edits
  std::string confirm_text;
  int length = 0;         // minutes chosen (0 = none)
  uint32_t weekdays = 0;  // checked weekday boxes, bit 0 = Sunday
  uint32_t days = 0;      // checked day boxes, bit d-1 = day d
};
struct LockVerdict {
  LockRefusal refusal = LockRefusal::kNone;
  int32_t day_mask = 0;  // the mask the record gets
};
// The OK checks of the lock dialog in their order, and the day mask it stores.
LockVerdict CheckLockChoice(const LockChoice& choice);

// ---- advanced dialog ----
inline constexpr int kLockTimeMaxDefault = zun::tvcore::LockTimeLimits{}.max_ms;
inline constexpr int kLockTimeMinDefault = zun::tvcore::LockTimeLimits{}.min_ms;
inline constexpr int kDefaultLockTimeDefault = zun::tvcore::LockTimeLimits{}.default_ms;
// Clamped to the maximum, then to the minimum.
inline int ClampLockTime(int value, int min_ms, int max_ms) {
  if (value > max_ms) value = max_ms;
  if (value < min_ms) value = min_ms;
  return value;
}

}  // namespace zun::channels
