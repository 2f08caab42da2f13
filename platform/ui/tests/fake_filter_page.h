// A small filter, its property page object (the page's logic, without a window) and the
// dialog that shows it through FilterPropertyPage, as a filter module would write them.
#pragma once

#include <atomic>
#include <map>
#include <stdexcept>
#include <string>

#include "com/guid.h"
#include "com/unknown.h"
#include "media/property_page.h"
#include "ui/filter_page.h"

namespace zun::ui::testing {

// The page object queries the filter for IZunLevel when it is connected, copies the filter's
// values into a map of control states when it is activated, and writes them back when changes are
// applied. Between those two moments, commands and typed text change the map alone and mark the
// page dirty, so the filter keeps its old values until Apply. The dialog holds no state of its
// own: it passes control notifications to the page object and fills its controls from the map.
inline constexpr IID IID_IZunLevel = zun::com::MakeGuid("{0F3C9A52-6E1B-4D7A-9C2E-5B8F1A3D7E64}");
struct IZunLevel : IUnknown {
  static constexpr const IID& iid = IID_IZunLevel;
  virtual int GetLevel() = 0;
  virtual HRESULT SetLevel(int level) = 0;
  virtual bool GetBoost() = 0;
  virtual void SetBoost(bool boost) = 0;
};

// The filter: a level (0..100) and a boost switch.
class FakeLevelFilter final : public CUnknown, public IZunLevel {
 public:
  FakeLevelFilter() : CUnknown(L"Level filter", nullptr) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    // The cast picks the IZunLevel part of the object, whose address can differ from that of the
    // CUnknown part.
    if (riid == IID_IZunLevel) return GetInterface(static_cast<IZunLevel*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }
  int GetLevel() override { return level; }
  HRESULT SetLevel(int value) override {
    // Both ends are allowed; a refused value such as 250 leaves the old level in place.
    if (value < 0 || value > 100) return E_INVALIDARG;
    level = value;
    return S_OK;
  }
  bool GetBoost() override { return boost; }
  void SetBoost(bool value) override { boost = value; }

  // Each value can be read and written from different threads, but the two together are not one
  // step: a reader may see a new level with the old boost.
  std::atomic<int> level = 40;
  std::atomic<bool> boost = false;
};

// Controls of the level page's dialog.
inline constexpr int kIdcLevel = 1000;
inline constexpr int kIdcReset = 1001;
inline constexpr int kIdcBoost = 1002;
inline constexpr int kIdcRange = 1003;

// The page object: what the controls show, kept in fields; commands by control id.
class FakeLevelPage final : public CBasePropertyPage {
 public:
  FakeLevelPage() : CBasePropertyPage(L"Level page", nullptr, L"Level") {}

  struct Control {
    std::string text;
    bool enabled = true;
    bool checked = false;
  };
  // Keyed by control id. Looking up an id with [] adds an empty, enabled, unchecked control if
  // there was none.
  std::map<int, Control> controls;
  int activations = 0;
  int deactivations = 0;
  int disconnects = 0;

  void Command(int id) {
    if (id == kIdcReset) controls[kIdcLevel].text = "0";
    if (id == kIdcBoost) controls[kIdcBoost].checked = !controls[kIdcBoost].checked;
    SetDirty();
  }
  void TextChanged(int id, std::string text) {
    // Text equal to what is held is no change; without this test, filling the edit from the map
    // could mark the page dirty.
    if (controls[id].text == text) return;
    controls[id].text = std::move(text);
    SetDirty();
  }
  // The filter's worker reporting a change: marks the page from another thread.
  void MarkChanged() { SetDirty(); }

 protected:
  HRESULT OnConnect(IUnknown* object) override { return object->QueryInterface(IID_IZunLevel, level_.PutVoid()); }
  HRESULT OnDisconnect() override {
    // Lets go of the reference taken in OnConnect, so level_ must not be used until the next
    // connect.
    level_ = nullptr;
    ++disconnects;
    return S_OK;
  }
  HRESULT OnActivate() override {
    ++activations;
    // Needs a level_ from a successful OnConnect. Entries are replaced whole, so edits not yet
    // applied are lost on activation.
    controls[kIdcLevel] = {std::to_string(level_->GetLevel()), true, false};
    controls[kIdcReset] = {"Reset", true, false};
    controls[kIdcBoost] = {"Boost", true, level_->GetBoost()};
    controls[kIdcRange] = {"0 to 100", true, false};
    return S_OK;
  }
  HRESULT OnDeactivate() override {
    ++deactivations;
    return S_OK;
  }
  HRESULT OnApplyChanges() override {
    int value = -1;
    try {
      // Throws for text without a leading number, such as an empty edit, and for a number too
      // large for int; both become a refused apply.
      value = std::stoi(controls[kIdcLevel].text);
    } catch (const std::exception&) {
      return E_INVALIDARG;
    }
    // The level goes first because it alone can be refused: with "250" and the box checked,
    // neither value reaches the filter.
    const HRESULT result = level_->SetLevel(value);
    if (FAILED(result)) return result;
    level_->SetBoost(controls[kIdcBoost].checked);
    return S_OK;
  }

 private:
  zun::com::ComPtr<IZunLevel> level_;
};

// Controls other than the label start without text, which ShowPage supplies. BS_CHECKBOX does not
// toggle itself on a click: Command flips the state in the map and the box follows it.
inline DialogTemplate LevelPageTemplate() {
  using K = ControlKind;
  DialogTemplate dialog;
  dialog.id = 100;
  dialog.width = 200;
  dialog.height = 80;
  dialog.controls = {
      {K::Static, IDC_STATIC, "Level:", 7, 9, 30, 8},
      {K::Edit, kIdcLevel, "", 40, 7, 40, 14, WS_TABSTOP},
      {K::Static, kIdcRange, "", 90, 9, 60, 8},
      {K::PushButton, kIdcReset, "", 40, 27, 50, 14, WS_TABSTOP},
      {K::CheckBox, kIdcBoost, "", 40, 47, 60, 10, BS_CHECKBOX | WS_TABSTOP},
  };
  return dialog;
}

// The dialog of the page: what a filter module writes to show its page object.
class LevelPageDialog final : public FilterPropertyPage {
 public:
  LevelPageDialog(FakeLevelPage* page, IUnknown* filter)
      : FilterPropertyPage(LevelPageTemplate(), page, filter), page_(page) {}
  ~LevelPageDialog() override { Destroy(); }

 protected:
  bool OnPageCommand(int id, int notification) override {
    if (id == kIdcLevel && notification == EN_CHANGE) {
      page_->TextChanged(id, DlgItemString(Handle(), id));
      return true;
    }
    // Apart from edits of the level, only clicks are taken; other notifications are reported as
    // not handled.
    if (notification != BN_CLICKED) return false;
    page_->Command(id);
    return true;
  }
  void ShowPage() override { ShowControlStates(Handle(), page_->controls); }

 private:
  // A plain pointer that takes no reference of its own.
  FakeLevelPage* page_;
};

}  // namespace zun::ui::testing
