/*
 * Finds a property by its set and then by its id; the first matching set decides, even when it
 * lacks the id.
 */
#include "kernel/ks.h"

const KSPROPERTY_ITEM* FindPropertyItem(const KSPROPERTY_SET* sets, ULONG set_count, const KSPROPERTY& property) {
  if (sets == nullptr) return nullptr;
  for (ULONG s = 0; s < set_count; ++s) {
    if (sets[s].Set == nullptr || !(*sets[s].Set == property.Set)) continue;
    for (ULONG i = 0; i < sets[s].PropertiesCount; ++i) {
      if (sets[s].PropertyItem[i].PropertyId == property.Id) return &sets[s].PropertyItem[i];
    }
    return nullptr;
  }
  return nullptr;
}
