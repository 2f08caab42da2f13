// The parameter table behind an encoder's setting interface: each id with its range and
// default, read and set under one lock. The filter reads a snapshot when it starts
// streaming, so a setting changed while running applies from the next start.
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "win/types.h"

namespace zun::encoders {

struct SettingRange {
  LONG id;
  LONG minimum;
  LONG maximum;
  LONG initial;
};

class ComponentSettings {
 public:
  explicit ComponentSettings(const std::vector<SettingRange>& ranges) {
    for (const SettingRange& range : ranges) {
      ranges_[range.id] = range;
      values_[range.id] = range.initial;
    }
  }

  // False for an unknown id.
  bool Get(LONG id, LONG* value) const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(id);
    if (found == values_.end() || value == nullptr) return false;
    *value = found->second;
    return true;
  }
  // False for an unknown id or a value out of its range (nothing changes then).
  bool Set(LONG id, LONG value) {
    std::lock_guard lock(mutex_);
    const auto found = ranges_.find(id);
    if (found == ranges_.end() || value < found->second.minimum || value > found->second.maximum) return false;
    values_[id] = value;
    return true;
  }
  std::map<LONG, LONG> Snapshot() const {
    std::lock_guard lock(mutex_);
    return values_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<LONG, SettingRange> ranges_;
  std::map<LONG, LONG> values_;
};

}  // namespace zun::encoders
