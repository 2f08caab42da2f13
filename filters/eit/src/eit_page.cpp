/*
 * Holds the state behind the filter's property page: the service list, the event rows of the
 * chosen service, the two total texts and which controls are enabled. It draws nothing itself; a
 * dialog forwards commands and messages to it and reads the results back. The filter's interface
 * is held from OnConnect to OnDisconnect, and the dialog sets the window before OnActivate passes
 * it to the filter. Reads of the collected tree happen between LockTree and UnlockTree, and what
 * is shown is copied out as text.
 */
#include "eit/eit_page.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "com/ptr.h"
#include "eit/collector.h"
#include "systems/dvb_text.h"
#include "win/profile.h"

namespace zun::eit {
namespace {

// Such a section has 11 header bytes behind its length field and the 4 bytes of the CRC.
constexpr int kShortSectionLength = 15;  // a section no longer than this carries no event

// The bytes are BCD, so hexadecimal output shows their decimal digits: 0x20 prints as 20. There is
// no zero padding, so 0x05 prints as 5.
std::string BcdTime(uint8_t hours, uint8_t minutes, uint8_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%x : %x : %x", hours, minutes, seconds);
  return text;
}

}  // namespace

CEitPropertyPage::CEitPropertyPage(IUnknown* outer) : CBasePropertyPage(kEitPageName, outer, kEitPageTitle) {}

CUnknown* CEitPropertyPage::CreateInstance(IUnknown* outer, HRESULT* result) {
  try {
    return new CEitPropertyPage(outer);
  } catch (const std::bad_alloc&) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
}

HRESULT CEitPropertyPage::OnConnect(IUnknown* object) {
  return FAILED(com::QueryInterfaceAs(object, &eit_)) ? E_NOINTERFACE : S_OK;
}

HRESULT CEitPropertyPage::OnDisconnect() {
  if (eit_ != nullptr) {
    // Withdrawn before the interface is released, so that no completion is posted to this window
    // once the page has let go of the filter.
    eit_->SetNotifyWindow(nullptr);
    eit_->Release();
    eit_ = nullptr;
  }
  return S_OK;
}

HRESULT CEitPropertyPage::OnActivate() {
  if (eit_ == nullptr) return E_UNEXPECTED;
  tree_enabled_ = eit_->IsComplete() == 1;
  tree_filled_ = false;
  FillTree();
  eit_->SetNotifyWindow(window_);
  return S_OK;
}

// The count is read from the ini file and not from the filter, so it can differ from the list the
// filter loaded. Callers allow for that by skipping null services.
int CEitPropertyPage::ListedCount() const {
  return static_cast<int>(
      GetPrivateProfileInt(mode_ == 1 ? kScheduleSection : kPresentFollowingSection, "Count", 0, kEitIniFile));
}

void CEitPropertyPage::FillTree() {
  // When the filter has no list yet, tree_filled_ stays false and a later call tries again.
  if (eit_ == nullptr || eit_->IsLoaded() != 1 || tree_filled_) return;
  tree_filled_ = true;
  tree_items_.clear();
  const int count = ListedCount();
  eit_->LockTree();
  for (int i = 0; i < count; ++i) {
    if (const CEitService* service = eit_->GetService(i)) tree_items_.push_back(std::to_string(service->service_id));
  }
  eit_->UnlockTree();
}

void CEitPropertyPage::OnCommand(int command) {
  if (eit_ == nullptr) return;
  if (command == kPresentFollowingButton) {
    // The old tree goes before the mode changes. Clearing tree_filled_ below lets the next
    // completion message list the services afresh.
    eit_->Reset();
    eit_->SetScheduleMode(0);
    rows_.clear();
    tree_enabled_ = false;
    mode_ = 0;
    tree_filled_ = false;
  } else if (command == kScheduleButton) {
    // With no schedule services listed, the running collection is left alone and the button is
    // turned off.
    if (GetPrivateProfileInt(kScheduleSection, "Count", 0, kEitIniFile) == 0) {
      schedule_enabled_ = false;
    } else {
      eit_->Reset();
      eit_->SetScheduleMode(1);
      rows_.clear();
    }
    tree_enabled_ = false;
    mode_ = 1;
    tree_filled_ = false;
  }
}

void CEitPropertyPage::OnCompleteMessage() {
  tree_enabled_ = true;
  FillTree();
}

// Takes the tree item's text back to a service id and copies that service's events into rows. The
// first service with the id is used. A section without events adds an empty row, which counts in
// the total but not in the available number: one such section and one with two events give 3 and
// 2.
void CEitPropertyPage::ChooseService(const std::string& item) {
  if (eit_ == nullptr) return;
  rows_.clear();
  const int wanted = static_cast<int>(std::strtol(item.c_str(), nullptr, 10));
  const int count = ListedCount();
  int events = 0;
  eit_->LockTree();
  for (int i = 0; i < count; ++i) {
    const CEitService* service = eit_->GetService(i);
    if (service == nullptr || service->service_id != wanted) continue;
    // StoreSection keeps a table_count even when last_table_id is out of range, so it is clamped
    // here: 0x40 - 0x4F would give -15, which becomes 0.
    const int tables = std::min(std::max(service->table_count, 0), kMaxTables);
    for (int t = 0; t < tables; ++t) {
      const CEitTable* table = service->tables[static_cast<size_t>(t)].get();
      if (table == nullptr) continue;
      for (const auto& section : table->sections) {
        if (!section) continue;
        if (section->section_length <= kShortSectionLength) {
          rows_.push_back({});
          continue;
        }
        for (const auto& event : section->events) {
          if (!event) continue;
          EventRow row;
          // An event may have no short event descriptor, and an empty name is stored as null; in
          // both cases the row's name stays empty.
          if (event->short_event_count > 0 && event->short_events[0]->name) {
            const ShortEventDescriptor& short_event = *event->short_events[0];
            row.name = systems::DvbTextToUtf8(systems::DvbTextBytes({short_event.name.get(), short_event.name_length}),
                                              systems::DvbLineBreak::kSpace);
          }
          row.start = BcdTime(event->start_hour, event->start_minute, event->start_second);
          row.duration = BcdTime(event->duration_hours, event->duration_minutes, event->duration_seconds);
          rows_.push_back(std::move(row));
          ++events;
        }
      }
    }
    break;
  }
  eit_->UnlockTree();
  total_text_ = "Total : " + std::to_string(rows_.size());
  available_text_ = "Available : " + std::to_string(events);
}

}  // namespace zun::eit
