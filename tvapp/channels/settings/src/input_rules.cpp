/*
 * Checks typed frequencies, channel names and lock settings without touching a window or a record.
 * The outcome is returned as a value, and for locks it also carries the day mask to store.
 */
#include "channelsettings/input_rules.h"

#include <cctype>

#include "chanvault/records.h"

namespace zun::channels {

// Accepts text that may still be incomplete, such as an empty string or "474.". In "474.25" three
// digits count towards the limit; those after the point are not limited.
bool FrequencyTextValid(const std::string& text) {
  if (!text.empty() && text.front() == '.') return false;
  int points = 0;
  int digits_before_point = 0;
  for (const char c : text) {
    if (c == '.') {
      ++points;
    } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
      if (points == 0) ++digits_before_point;
    } else {
      return false;
    }
  }
  return points <= 1 && digits_before_point <= kFrequencyTextLimit;
}

NameCheck CheckChannelName(const std::string& name) {
  if (name.empty()) return NameCheck::kEmpty;
  if (name.size() > static_cast<std::size_t>(kChannelNameLimit)) return NameCheck::kTooLong;
  return NameCheck::kGood;
}

// Skips leading spaces but refuses trailing ones, a point or a sign. Testing the maximum after
// each digit stops a long number before it can overflow.
std::optional<int> FrequencyValue(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  if (at == text.size()) return std::nullopt;
  long long value = 0;
  for (; at < text.size(); ++at) {
    if (std::isdigit(static_cast<unsigned char>(text[at])) == 0) return std::nullopt;
    value = value * 10 + (text[at] - '0');
    if (value > kFrequencyMaxKHz) return std::nullopt;
  }
  return static_cast<int>(value);
}

// The first failed check decides the refusal, and mismatched passwords are refused even when no
// lock is chosen.
LockVerdict CheckLockChoice(const LockChoice& choice) {
  LockVerdict verdict;
  if (choice.password_text != choice.confirm_text) {
    verdict.refusal = LockRefusal::kPasswordMismatch;
    return verdict;
  }
  if (choice.mode != FREQ_LOCK_NONE) {
    if (choice.record_password.empty()) {
      verdict.refusal = LockRefusal::kPasswordEmpty;
      return verdict;
    }
    for (const char c : choice.record_password) {
      if (c < '0' || c > '9') {
        verdict.refusal = LockRefusal::kPasswordNotDigits;
        return verdict;
      }
    }
  }
  // Bit 0 is Sunday in a weekly mask and day 1 in a monthly one. Monday and Friday give 2 + 32 =
  // 34; day 31 is bit 30, so the mask stays positive.
  if (choice.mode == FREQ_LOCK_WEEKLY) verdict.day_mask = static_cast<int32_t>(choice.weekdays & 0x7Fu);
  if (choice.mode == FREQ_LOCK_MONTHLY) verdict.day_mask = static_cast<int32_t>(choice.days & 0x7FFFFFFFu);
  if (choice.mode == FREQ_LOCK_WEEKLY && verdict.day_mask == 0) {
    verdict.refusal = LockRefusal::kNoWeekday;
    return verdict;
  }
  if (choice.mode == FREQ_LOCK_MONTHLY && verdict.day_mask == 0) {
    verdict.refusal = LockRefusal::kNoDate;
    return verdict;
  }
  // A timed lock without a length would never apply.
  if ((choice.mode == FREQ_LOCK_DAILY || choice.mode == FREQ_LOCK_WEEKLY || choice.mode == FREQ_LOCK_MONTHLY) &&
      choice.length <= 0) {
    verdict.refusal = LockRefusal::kNoLength;
  }
  return verdict;
}

}  // namespace zun::channels
