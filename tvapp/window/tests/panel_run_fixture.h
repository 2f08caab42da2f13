// What the screen tests of the control panel inside the running TV program share: the run
// started on a virtual X server, the panel's parts found by their shapes and clicked, the
// panel dragged by its background, and its looks probed against the blue skin's bitmaps.
#pragma once

#include <QImage>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tv_run_fixture.h"
#include "tvcore/layout/panel_layout.h"
#include "tvcore/skin/skin_loader.h"
#include "ui/testing/user_input.h"
#include "ui/window.h"
#include "x_cursor.h"
#include "zun/testing/test_paths.h"

// Where the pointer rests between clicks: away from every window of the run, so that no
// part shows lit.
inline constexpr POINT kAside{4, 764};
// A point of the panel's background (the source display): no part, so a press drags.
inline constexpr POINT kBackground{300, 100};

// A point inside a part away from its edges.
inline POINT Inside(int part) {
  for (int y = 0; y < zun::panel::layout::kHeight; ++y) {
    for (int x = 0; x < zun::panel::layout::kWidth; ++x) {
      bool deep = true;
      for (int d = -3; d <= 3 && deep; ++d) {
        deep = zun::panel::layout::InPartShape(part, x + d, y) && zun::panel::layout::InPartShape(part, x, y + d);
      }
      if (deep) return {x, y};
    }
  }
  return {0, 0};
}

// The files of a folder with the extension `ext`.
inline std::vector<std::filesystem::path> FilesOf(const std::filesystem::path& folder, const std::string& ext) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file() && entry.path().extension() == ext) files.push_back(entry.path());
  }
  return files;
}

class PanelRunScreens : public TvRunScreens {
 protected:
  void SetUp() override {
    StartScreen();
    if (IsSkipped() || HasFatalFailure()) return;
    out_ = zun::testing::TestOutputDir("panel").string();
    StartRun();
  }

  // The TV window and its control panel show; the notice that the run has no mixer is
  // answered with Enter. Then the blue skin's panel bitmaps, which the probes compare with.
  bool Started() {
    const bool shown = user_->WaitFor(
        [&] {
          if (XWindowPlace(kControlPanelTitle).has_value() && XWindowPlace(kTvTitle).has_value()) return true;
          if (XWindowPlace("ZunDTV DVB-T").has_value()) user_->Key("Return");
          user_->Pause(500);
          return false;
        },
        60000);
    if (!shown) return false;
    const int ids[] = {132, 134, 135, 197};
    const auto skin = zun::tvcore::SkinLoader(zun::tvcore::TvSettings()).Load(ids);
    if (!skin) return false;
    normal_ = zun::ui::ImageOf(skin->Get(132));
    lit_ = zun::ui::ImageOf(skin->Get(134));
    disabled_ = zun::ui::ImageOf(skin->Get(197));
    return !normal_.isNull() && !lit_.isNull() && !disabled_.isNull();
  }

  XPlace Panel() const { return XWindowPlace(kControlPanelTitle).value_or(XPlace{}); }
  POINT OnPanel(POINT at) const {
    const XPlace panel = Panel();
    return {panel.left + at.x, panel.top + at.y};
  }
  void ClickPart(int part) {
    user_->Click(OnPanel(Inside(part)));
    user_->MoveTo(kAside);
  }

  // A drag of the panel's background: a press, a move of a pixel (where the panel hands the
  // move to the system), moves by `by` in steps and the release.
  void DragPanel(POINT by) { DragFrom(OnPanel(kBackground), by); }

  // Once the TV window took the picture's shape and its docked panel stands still at its
  // dock spot, the panel is dragged up by its background, 250 pixels away from the window (a
  // drag from where it stood before would start off the panel, or be undone by the window's
  // move). A program that takes the drag's moves late takes them as one: the move it hands
  // to the system starts where the pointer then is, and the panel moves less or not at all.
  // As a person does, the rest is dragged again from where the panel stands.
  bool DragPanelUp() {
    std::string where;
    if (!DockedAtThePicture(&where)) {
      std::printf("the panel never stood docked at the picture's window: %s\n", where.c_str());
      return false;
    }
    const int target = Panel().top - 250;
    return user_->WaitFor(
        [&] {
          DragPanel({0, target - Panel().top});
          return user_->WaitFor([&] { return Panel().top == target; }, 20000);
        },
        60000);
  }

  // Presses at `from`, moves by `by` in steps and lets go.
  void DragFrom(POINT from, POINT by) {
    user_->MoveTo(from);
    user_->Press();
    const POINT start{from.x, from.y + 1};
    user_->MoveTo(start);
    user_->Pause(300);
    for (int step = 1; step <= 10; ++step) {
      user_->MoveTo({start.x + by.x * step / 10, start.y + by.y * step / 10});
      user_->Pause(30);
    }
    user_->Pause(300);
    user_->Release();
    user_->MoveTo(kAside);
  }

  // The screenshot shows `bitmap`'s colour at the part's inner point; the other bitmap
  // differs there, so the probe tells the two looks apart.
  bool Shows(const QImage& shot, int part, const QImage& bitmap, const QImage& other) const {
    const POINT at = Inside(part);
    const QColor want(bitmap.pixel(at.x, at.y));
    if (QColor(other.pixel(at.x, at.y)) == want) return false;
    return zun::ui::testing::ColourNear(shot, OnPanel(at), want, 12);
  }
  bool Enabled(const QImage& shot, int part) const { return Shows(shot, part, normal_, disabled_); }
  bool Disabled(const QImage& shot, int part) const { return Shows(shot, part, disabled_, normal_); }

  // The panel's mode display (its text) in a screenshot.
  QImage ModeArea(const QImage& shot) const {
    const XPlace panel = Panel();
    const zun::panel::layout::Rect area = zun::panel::layout::kModeArea;
    return shot.copy(panel.left + area.left, panel.top + area.top, area.right - area.left, area.bottom - area.top);
  }

  // Waits until the panel shows what `looks` checks with the mode display showing
  // `live_mode` (or, when it is false, something else than live viewing's), then keeps the
  // screenshot as `name`.
  bool WaitForLooks(const std::string& name, bool live_mode, const std::function<bool(const QImage&)>& looks) {
    QImage shot;
    const bool seen = user_->WaitFor(
        [&] {
          shot = user_->Screenshot();
          if (live_mode_.isNull() && live_mode) live_mode_ = ModeArea(shot);
          return looks(shot) && (ModeArea(shot) == live_mode_) == live_mode;
        },
        20000);
    shot.save(QString::fromStdString(out_ + "/" + name));
    return seen;
  }

  QImage live_mode_;
  QImage normal_;
  QImage lit_;
  QImage disabled_;
};
