#include "tvinterim/neighbours.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <utility>

#include "osd_window.h"
#include "win/profile.h"

namespace zun::tvinterim {
namespace {

constexpr int kOsdWidth = 140;
constexpr int kOsdHeight = 64;
constexpr int kOsdMargin = 24;
constexpr COLORREF kOsdColour = RGB(64, 255, 64);
constexpr COLORREF kIndicatorColour = RGB(255, 32, 32);

// Runs `work` once the message being handled is over (a window may not end itself inside
// its own handler).
void Later(std::function<void()> work) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

}  // namespace

// ---- on-screen display ----------------------------------------------------------------

Osd::Osd() = default;
Osd::~Osd() = default;

std::string Osd::Shown() const {
  if (window_ == nullptr) return "";
  return kind_ == zun::tvcore::kOsdVolume ? "Volume " + std::to_string(volume_) : text_;
}

void Osd::Create(int kind, const std::string& text) {
  Destroy();
  if (logic_ == nullptr) return;
  kind_ = kind;
  text_ = text;
  const zun::tvcore::WindowState& s = logic_->state;
  const zun::tvcore::VideoRect video = logic_->picture.VideoRectangle();
  auto window = std::make_unique<OsdWindow>();
  const int x = s.left + video.x + video.width - kOsdWidth - kOsdMargin;
  const int y = s.top + video.y + kOsdMargin;
  // The display ends itself: its window goes once the timer's message is handled.
  if (!window->Make(logic_->ports.frame.Handle(), x, y, kOsdWidth, kOsdHeight, kOsdColour,
                    [this] { Later([this] { Ended(); }); })) {
    return;
  }
  window_ = std::move(window);
  Redraw();
}

void Osd::Ended() {
  // Only the display whose time ran out: a newer one has its own timer.
  if (window_ != nullptr) Destroy();
}

void Osd::Destroy() {
  // The pointer is cleared first, so a display ending itself meanwhile dies once.
  std::unique_ptr<OsdWindow> gone = std::move(window_);
  kind_ = -1;
  if (gone != nullptr) gone->Destroy();
}

void Osd::Restart() {
  if (window_ != nullptr) window_->Restart();
}

void Osd::Redraw() {
  if (window_ != nullptr) window_->SetText(Shown());
}

void Osd::SetText(const std::string& text) {
  text_ = text;
  Redraw();
}

void Osd::SetVolume(int level) {
  volume_ = level;
  WritePrivateProfileString("AudioControl", "nVolume", std::to_string(level).c_str(), zun::tvcore::kSettingsFile);
  Redraw();
}

void Osd::SetMuteState(int state) {
  mute_state_ = state;
  WritePrivateProfileString("AudioControl", "nState", std::to_string(state).c_str(), zun::tvcore::kSettingsFile);
}

void Osd::CreateIndicator(int left, int top, int right, int bottom) {
  if (logic_ == nullptr) return;
  const zun::tvcore::WindowState& s = logic_->state;
  auto indicator = std::make_unique<OsdWindow>();
  if (indicator->Make(logic_->ports.frame.Handle(), s.left + left, s.top + top, right - left, bottom - top,
                      kIndicatorColour, nullptr)) {
    indicator->SetText("REC");
    indicator->StopTimer();
    indicator_ = std::move(indicator);
  }
}

void Osd::DestroyIndicator() {
  std::unique_ptr<OsdWindow> gone = std::move(indicator_);
  if (gone != nullptr) gone->Destroy();
}

}  // namespace zun::tvinterim
