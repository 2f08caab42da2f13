// Sliders, scroll bars, progress bars and spin buttons with their buddies.
#include "control_base.h"

#include <QBoxLayout>
#include <QProgressBar>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <algorithm>
#include <utility>

namespace zun::ui::detail {
namespace {

// Sliders and scroll bars tell their parent with WM_HSCROLL or WM_VSCROLL.
class Slider final : public Control {
 public:
  // For a track bar a user action takes two signals: actionTriggered records which scroll code
  // applies, then valueChanged sends it with the new value. A page step from 20 to 30 sends
  // SB_PAGEDOWN with 30, then TB_ENDTRACK.
  Slider(const ControlTemplate& control, bool scroll_bar) : Control(control), scroll_bar_(scroll_bar) {
    const bool vertical = scroll_bar ? (control.style & SBS_VERT) != 0 : (control.style & TBS_VERT) != 0;
    std::unique_ptr<QAbstractSlider> slider;
    if (scroll_bar) {
      slider = std::make_unique<QScrollBar>(vertical ? Qt::Vertical : Qt::Horizontal);
    } else {
      auto track = std::make_unique<QSlider>(vertical ? Qt::Vertical : Qt::Horizontal);
      if ((control.style & TBS_NOTICKS) == 0) track->setTickPosition(QSlider::TicksBelow);
      slider = std::move(track);
    }
    // A scroll bar has nowhere to move until the program sends SBM_SETRANGE.
    slider->setRange(0, scroll_bar ? 0 : 100);
    message_ = vertical ? WM_VSCROLL : WM_HSCROLL;
    QObject::connect(slider.get(), &QAbstractSlider::actionTriggered, [this](int action) {
      WORD code = SB_ENDSCROLL;
      switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
          code = SB_LINEUP;
          break;
        case QAbstractSlider::SliderSingleStepAdd:
          code = SB_LINEDOWN;
          break;
        case QAbstractSlider::SliderPageStepSub:
          code = SB_PAGEUP;
          break;
        case QAbstractSlider::SliderPageStepAdd:
          code = SB_PAGEDOWN;
          break;
        case QAbstractSlider::SliderMove:
          code = SB_THUMBTRACK;
          break;
        default:
          return;
      }
      // Qt emits actionTriggered when the slider position has moved but the value has not. Putting
      // the position back therefore cancels the step, and valueChanged does not follow.
      if (scroll_bar_ && code != SB_THUMBTRACK) {
        // A scroll bar's arrows and track only tell the parent: the program moves the thumb.
        slider_->setSliderPosition(slider_->value());
        Scroll(code, 0);
        Scroll(SB_ENDSCROLL, 0);
        return;
      }
      pending_code_ = code;
    });
    QObject::connect(slider.get(), &QAbstractSlider::valueChanged, [this](int value) {
      // Without a recorded action the change did not come from a step or a drag, so the parent is
      // not told.
      if (quiet_ || !pending_code_) return;
      Scroll(*pending_code_, value);
      // A drag goes on through many values, so its end message waits for sliderReleased.
      if (*pending_code_ != SB_THUMBTRACK) Scroll(scroll_bar_ ? SB_ENDSCROLL : TB_ENDTRACK, 0);
      pending_code_.reset();
    });
    // The release reports the final position once more as SB_THUMBPOSITION, so a parent that
    // ignores tracking still learns where the thumb was dropped.
    QObject::connect(slider.get(), &QAbstractSlider::sliderReleased, [this] {
      Scroll(SB_THUMBPOSITION, slider_->value());
      Scroll(scroll_bar_ ? SB_ENDSCROLL : TB_ENDTRACK, 0);
    });
    // The plain pointer is taken before the move empties the owner.
    slider_ = slider.get();
    made_ = std::move(slider);
  }
  std::unique_ptr<QWidget> made_;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The two kinds answer separate message sets; a message meant for the other kind falls through
    // to Control.
    const bool slider_messages = !scroll_bar_;
    if (slider_messages) {
      switch (message) {
        case TBM_GETPOS:
          return slider_->value();
        case TBM_GETRANGEMIN:
          return slider_->minimum();
        case TBM_GETRANGEMAX:
          return slider_->maximum();
        case TBM_SETPOS:
          // Wrapped in Quietly because the program already knows the position it sets; the signal
          // handlers stay silent while quiet_ is set.
          Quietly([&] { slider_->setValue(static_cast<int>(lParam)); });
          return 0;
        case TBM_SETRANGE:
          Quietly([&] {
            // Each word is read as signed 16 bits, so a low word of 0xFFCE becomes a minimum of
            // -50.
            slider_->setRange(static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam))),
                              static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam))));
          });
          return 0;
        case TBM_SETRANGEMIN:
          Quietly([&] { slider_->setMinimum(static_cast<int>(lParam)); });
          return 0;
        case TBM_SETRANGEMAX:
          Quietly([&] { slider_->setMaximum(static_cast<int>(lParam)); });
          return 0;
        case TBM_SETPAGESIZE:
          slider_->setPageStep(static_cast<int>(lParam));
          return 0;
        default:
          break;
      }
    } else {
      switch (message) {
        case SBM_GETPOS:
          return slider_->value();
        case SBM_SETPOS: {
          // Read before the change, since the message answers with the old position.
          const int previous = slider_->value();
          Quietly([&] { slider_->setValue(static_cast<int>(wParam)); });
          return previous;
        }
        case SBM_SETRANGE:
          Quietly([&] { slider_->setRange(static_cast<int>(wParam), static_cast<int>(lParam)); });
          return 0;
        case SBM_GETRANGE:
          // Either pointer may be null when the caller wants just one limit.
          if (wParam != 0) *reinterpret_cast<int*>(wParam) = slider_->minimum();
          if (lParam != 0) *reinterpret_cast<int*>(lParam) = slider_->maximum();
          return 0;
        default:
          break;
      }
    }
    return Control::WindowProc(message, wParam, lParam);
  }

 private:
  // The position travels in the high word and keeps only 16 bits: 70000 arrives as 4464. A parent
  // with larger ranges has to ask the control for its position.
  void Scroll(WORD code, int position) {
    if (quiet_) return;
    SendMessage(Parent(), message_, MAKEWPARAM(code, position), reinterpret_cast<LPARAM>(Handle()));
  }

  bool scroll_bar_;
  UINT message_ = WM_HSCROLL;
  // The scroll code of an action whose new value has not been reported yet.
  std::optional<WORD> pending_code_;
  QAbstractSlider* slider_;
};

class Progress final : public Control {
 public:
  explicit Progress(const ControlTemplate& control) : Control(control) {
    auto bar = std::make_unique<QProgressBar>();
    bar->setRange(0, 100);
    // A new QProgressBar starts below its minimum; this makes the first position read as 0.
    bar->setValue(0);
    bar->setTextVisible(false);
    bar_ = bar.get();
    made_ = std::move(bar);
  }
  std::unique_ptr<QWidget> made_;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Taken before the switch because the messages that move the bar answer with the position they
    // replaced.
    const int previous = bar_->value();
    switch (message) {
      case PBM_SETRANGE: {
        // The old range is packed before setRange overwrites it, minimum in the low word and
        // maximum in the high word.
        const int old = MAKELONG(static_cast<WORD>(bar_->minimum()), static_cast<WORD>(bar_->maximum()));
        bar_->setRange(LOWORD(static_cast<DWORD_PTR>(lParam)), HIWORD(static_cast<DWORD_PTR>(lParam)));
        return old;
      }
      case PBM_SETRANGE32:
        bar_->setRange(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
      case PBM_SETPOS:
        // QProgressBar ignores a value outside its range, so clamping is what makes an excessive
        // position land on the limit.
        bar_->setValue(std::clamp(static_cast<int>(wParam), bar_->minimum(), bar_->maximum()));
        return previous;
      case PBM_DELTAPOS:
        // The cast restores the sign of a negative delta, so the bar can also move back.
        bar_->setValue(std::clamp(previous + static_cast<int>(wParam), bar_->minimum(), bar_->maximum()));
        return previous;
      case PBM_SETSTEP:
        return std::exchange(step_, static_cast<int>(wParam));
      case PBM_STEPIT: {
        int next = previous + step_;
        // Passing the end wraps round and keeps the excess: in 0 to 100 with step 10, 95 becomes
        // 105 and then 5. Landing exactly on 100 does not wrap.
        if (next > bar_->maximum()) next = bar_->minimum() + (next - bar_->maximum());
        bar_->setValue(next);
        return previous;
      }
      case PBM_GETPOS:
        return previous;
      default:
        return Control::WindowProc(message, wParam, lParam);
    }
  }

 private:
  QProgressBar* bar_;
  int step_ = 10;
};

// An up-down control: two arrows that step a position and its buddy edit.
class Spin final : public Control {
 public:
  Spin(const ControlTemplate& control, HWND buddy) : Control(control), buddy_(buddy) {
    auto box = std::make_unique<QWidget>();
    const bool horizontal = (control.style & UDS_HORZ) != 0;
    QBoxLayout* layout = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(box.get()))
                                    : static_cast<QBoxLayout*>(new QVBoxLayout(box.get()));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up_ = new QToolButton(box.get());
    down_ = new QToolButton(box.get());
    up_->setArrowType(horizontal ? Qt::RightArrow : Qt::UpArrow);
    down_->setArrowType(horizontal ? Qt::LeftArrow : Qt::DownArrow);
    // Layout order follows the screen: left arrow (down) first when horizontal, up arrow first
    // when vertical.
    for (QToolButton* arrow : {horizontal ? down_ : up_, horizontal ? up_ : down_}) {
      arrow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
      layout->addWidget(arrow);
    }
    QObject::connect(up_, &QToolButton::clicked, [this] { Step(1); });
    QObject::connect(down_, &QToolButton::clicked, [this] { Step(-1); });
    made_ = std::move(box);
  }
  std::unique_ptr<QWidget> made_;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case UDM_SETRANGE:
        // The high word is the lower limit... of the arrow pointing up: maximum first.
        maximum_ = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)));
        minimum_ = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)));
        return 0;
      case UDM_SETRANGE32:
        minimum_ = static_cast<int>(wParam);
        maximum_ = static_cast<int>(lParam);
        return 0;
      case UDM_GETRANGE:
        // The same packing as UDM_SETRANGE: maximum in the low word, minimum in the high word.
        return MAKELONG(static_cast<WORD>(maximum_), static_cast<WORD>(minimum_));
      case UDM_SETPOS:
      case UDM_SETPOS32: {
        const int previous = position_;
        // UDM_SETPOS carries a signed 16-bit position in the low word, so 0xFFFF means -1;
        // UDM_SETPOS32 uses the whole value.
        position_ = static_cast<int>(message == UDM_SETPOS ? static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)))
                                                           : lParam);
        ShowInBuddy();
        return previous;
      }
      case UDM_GETPOS:
        // The low word holds the position cut to 16 bits; a zero high word tells the caller that
        // the call succeeded.
        return MAKELONG(static_cast<WORD>(position_), 0);
      case UDM_GETPOS32:
        return position_;
      case UDM_SETBUDDY:
        return reinterpret_cast<LRESULT>(std::exchange(buddy_, reinterpret_cast<HWND>(wParam)));
      case UDM_GETBUDDY:
        return reinterpret_cast<LRESULT>(buddy_);
      default:
        return Control::WindowProc(message, wParam, lParam);
    }
  }

 private:
  // One step in the arrow's direction: the parent may refuse it (UDN_DELTAPOS answering
  // nonzero); otherwise the position moves within the range and the buddy shows it.
  void Step(int direction) {
    // The up arrow moves towards maximum_, even when that is the smaller number. With the default
    // range of 100 to 0, pressing up at 5 gives 4; with 0 to 100 it gives 6.
    const int delta = (maximum_ >= minimum_ ? 1 : -1) * direction;
    // The parent sees the position before the step and may change iDelta, which is read again
    // below, for example to move by 5.
    NMUPDOWN change{{}, position_, delta};
    change.hdr.code = UDN_DELTAPOS;
    if (Notify(change.hdr) != 0) return;
    // The limits are sorted because std::clamp requires the low one first, and the range may run
    // backwards.
    const int low = std::min(minimum_, maximum_);
    const int high = std::max(minimum_, maximum_);
    position_ = std::clamp(position_ + change.iDelta, low, high);
    ShowInBuddy();
    const UINT scroll = (style_ & UDS_HORZ) != 0 ? WM_HSCROLL : WM_VSCROLL;
    // Sent after the position and the buddy text are updated, so a parent reading either one sees
    // the new value.
    SendMessage(Parent(), scroll, MAKEWPARAM(SB_THUMBPOSITION, position_), reinterpret_cast<LPARAM>(Handle()));
    SendMessage(Parent(), scroll, MAKEWPARAM(SB_ENDSCROLL, position_), reinterpret_cast<LPARAM>(Handle()));
  }
  void ShowInBuddy() {
    // Only a spin with UDS_SETBUDDYINT writes to its buddy; others leave the text to the program.
    if (buddy_ == nullptr || (style_ & UDS_SETBUDDYINT) == 0) return;
    SetWindowText(buddy_, std::to_string(position_).c_str());
  }

  // Not owned, and null when there is no buddy; UDM_SETBUDDY can replace it at any time.
  HWND buddy_;
  QToolButton* up_;
  QToolButton* down_;
  int minimum_ = 100;  // Windows's default range runs from 100 down to 0
  int maximum_ = 0;
  int position_ = 0;
};
}  // namespace

std::unique_ptr<Window> MakeSlider(const ControlTemplate& control, HWND parent, const RECT& pixels, bool scroll_bar) {
  return Make<Slider>(control, parent, pixels, scroll_bar);
}

std::unique_ptr<Window> MakeProgress(const ControlTemplate& control, HWND parent, const RECT& pixels) {
  return Make<Progress>(control, parent, pixels);
}

std::unique_ptr<Window> MakeSpin(const ControlTemplate& control, HWND parent, const RECT& pixels) {
  // UDS_AUTOBUDDY takes the control made just before (the top child).
  HWND buddy = (control.style & UDS_AUTOBUDDY) != 0 ? GetWindow(parent, GW_CHILD) : nullptr;
  // The buddy is looked up before Make creates the spin, since the new control could otherwise be
  // found as the top child itself.
  return Make<Spin>(control, parent, pixels, buddy);
}

}  // namespace zun::ui::detail
