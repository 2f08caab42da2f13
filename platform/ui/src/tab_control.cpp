// Tab controls: a strip of tabs that asks its parent before it changes.
#include "control_base.h"

#include <QTabBar>
#include <algorithm>

namespace zun::ui::detail {
namespace {

// A QTabBar moves its selection first and reports it afterwards, while a tab control must ask its
// parent before moving. The signal handler bridges the two by stepping back, asking, then stepping
// forward; shown_ holds the tab to step back to.
class Tab final : public Control {
 public:
  explicit Tab(const ControlTemplate& control) : Control(control) {
    auto bar = std::make_unique<QTabBar>();
    bar->setExpanding(false);
    bar->setDrawBase(true);
    // With tab 0 shown and tab 2 clicked, the bar is put back on 0, so a parent that asks for the
    // selection during TCN_SELCHANGING reads 0. A nonzero answer leaves it there; otherwise the
    // bar moves to 2 and TCN_SELCHANGE follows.
    QObject::connect(bar.get(), &QTabBar::currentChanged, [this](int now) {
      if (quiet_) {
        shown_ = now;
        return;
      }
      // The parent may keep the old tab (TCN_SELCHANGING answering TRUE).
      const int before = shown_;
      Quietly([&] { bar_->setCurrentIndex(before); });
      // With no earlier tab (-1) there is nothing to keep, so the parent is not asked.
      if (before >= 0 && Notify(TCN_SELCHANGING) != 0) return;
      Quietly([&] { bar_->setCurrentIndex(now); });
      Notify(TCN_SELCHANGE);
    });
    bar_ = bar.get();
    made_ = std::move(bar);
  }
  std::unique_ptr<QWidget> made_;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    const int index = static_cast<int>(static_cast<INT_PTR>(wParam));
    switch (message) {
      case TCM_INSERTITEM: {
        const auto* item = reinterpret_cast<const TCITEM*>(lParam);
        if (item == nullptr) return -1;
        const QString text =
            (item->mask & TCIF_TEXT) != 0 && item->pszText != nullptr ? QString::fromUtf8(item->pszText) : QString();
        int at = -1;
        // With three tabs, index 9 inserts at 3 and index -5 at 0. The first tab inserted becomes
        // current by itself, hence the quiet call.
        Quietly([&] { at = bar_->insertTab(std::clamp(index, 0, bar_->count()), text); });
        return at;
      }
      case TCM_GETITEMCOUNT:
        return bar_->count();
      case TCM_DELETEALLITEMS:
        Quietly([&] {
          while (bar_->count() > 0) bar_->removeTab(0);
        });
        return TRUE;
      case TCM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (rect == nullptr || index < 0 || index >= bar_->count()) return FALSE;
        // QRect's right() and bottom() are the last pixel inside, RECT's the first outside: a tab
        // at 0 and 50 wide has right() 49 and gives 50.
        const QRect tab = bar_->tabRect(index);
        *rect = RECT{tab.left(), tab.top(), tab.right() + 1, tab.bottom() + 1};
        return TRUE;
      }
      case TCM_GETCURSEL:
        return bar_->currentIndex();
      case TCM_SETCURSEL: {
        const int previous = bar_->currentIndex();
        if (index < 0 || index >= bar_->count()) return -1;
        Quietly([&] { bar_->setCurrentIndex(index); });
        return previous;
      }
      default:
        return Control::WindowProc(message, wParam, lParam);
    }
  }

 private:
  QTabBar* bar_;
  int shown_ = -1;
};
}  // namespace

std::unique_ptr<Window> MakeTab(const ControlTemplate& control, HWND parent, const RECT& pixels) {
  return Make<Tab>(control, parent, pixels);
}

}  // namespace zun::ui::detail
