/*
 * Holds the state behind the picture viewer: zoom step, slide show, pending edit and which buttons
 * are enabled. Item positions count from 1 with the folders first, so pictures run from
 * folder_count + 1 to ItemCount. Navigate asks StepIndex whether a step is allowed, then selects
 * the item and drops the edit state. Edits go to the shared painter, and mode_ remembers the last
 * one, so that CommitPending can settle an open adjustment and CheckSaveChanges knows whether to
 * ask.
 */
#include "album/viewer_state.h"

#include <algorithm>

namespace zun::album {
namespace {

constexpr const char* kZoomListTexts[kZoomSteps] = {"12.5%", "25  %", "50  %", "100 %", "200 %", "400 %", "800 %"};
constexpr const char* kZoomButtonTexts[kZoomSteps] = {"1/8", "1/4", "1/2", "100%", "200%", "400%", "800%"};

}  // namespace

// An index outside the table gives an empty text instead of reading past its end.
const char* ZoomListText(int index) {
  return index >= 0 && index < kZoomSteps ? kZoomListTexts[index] : "";
}
const char* ZoomButtonText(int index) {
  return index >= 0 && index < kZoomSteps ? kZoomButtonTexts[index] : "";
}
// Actual size has the code 0 of its own; the other indexes are passed on counted from 1, so index
// 0 becomes step 1.
ZoomCode ZoomCodeOf(int index) {
  return index == kActualSizeZoomIndex ? 0 : MakeZoomStep(index + 1);
}

int ViewerModel::Current() const {
  const FolderContents* contents = list_.Contents();
  return contents != nullptr ? contents->current_index : 0;
}

int ViewerModel::Count() const {
  const FolderContents* contents = list_.Contents();
  return contents != nullptr ? contents->ItemCount() : 0;
}

// Sets the buttons for the item now selected and forgets any rotation. With 2 folders and 5 items
// and no wrapping, item 3 enables only Next, item 4 both and item 5 only Previous.
void ViewerModel::Show() {
  const FolderContents* contents = list_.Contents();
  const int folders = contents != nullptr ? contents->folder_count : 0;
  const int current = Current();
  const int count = Count();
  zoom_in_enabled_ = zoom_out_enabled_ = options_.fill_image == 0;
  if (options_.warp_around_single != 0) {
    next_enabled_ = previous_enabled_ = true;
  } else if (current <= folders + 1 && current < count) {
    next_enabled_ = true;
    previous_enabled_ = false;
  } else {
    next_enabled_ = current < count;
    previous_enabled_ = true;
  }
  orientation_ = 0;
}

// Decides whether a step to index may happen and sets the buttons to match. The index arrives
// before wrapping, so it may lie one past either end; the caller wraps it when the answer is true.
bool ViewerModel::StepIndex(bool forward, int index) {
  const FolderContents* contents = list_.Contents();
  const int folders = contents != nullptr ? contents->folder_count : 0;
  const int count = Count();
  const bool past_end = forward && index > count;
  const bool before_first = !forward && index < folders + 1;
  if (SlideShowRunning()) {
    if (past_end) {
      ++laps_;
      next_enabled_ = options_.warp_around_single != 0;
      previous_enabled_ = true;
    } else if (before_first) {
      ++laps_;
      previous_enabled_ = options_.warp_around_single != 0;
      next_enabled_ = true;
    } else {
      next_enabled_ = previous_enabled_ = true;
    }
    // Current() is still the picture being left. With warp_around_slider at 0 the show ends on the
    // last picture, and -1 sets no limit. A positive value counts passes: with 2, the first wrap
    // raises laps_ from 1 to 2 and goes on, the second makes it 3 and stops.
    const bool at_last = Current() == count;
    if ((options_.warp_around_slider == 0 && at_last) ||
        (options_.warp_around_slider != 0 && options_.warp_around_slider != -1 &&
         options_.warp_around_slider < laps_)) {
      StopSlideShow();
      return false;
    }
    return true;
  }
  if (options_.warp_around_single == 0) {
    if (forward) {
      if (past_end) {
        next_enabled_ = false;
        previous_enabled_ = true;
        return false;
      }
      previous_enabled_ = true;
      next_enabled_ = index != count;
      return true;
    }
    if (before_first) {
      previous_enabled_ = false;
      next_enabled_ = true;
      return false;
    }
    // Landing on the first picture is allowed, but there is nothing before it, so Previous goes
    // off.
    if (index == folders + 1) {
      previous_enabled_ = false;
      next_enabled_ = true;
      return true;
    }
  }
  next_enabled_ = previous_enabled_ = true;
  return true;
}

// Moves to the neighbouring picture and returns its index, or nothing when there is no other
// picture or StepIndex refuses. Unsaved edits are dropped here, so the caller has to ask about
// them first.
std::optional<int> ViewerModel::Navigate(bool forward) {
  ClearAdjustments();
  const FolderContents* contents = list_.Contents();
  if (contents == nullptr || contents->Current() == nullptr) return std::nullopt;
  const int folders = contents->folder_count;
  const int count = contents->ItemCount();
  if (count - folders <= 1) return std::nullopt;
  zoom_index_ = kActualSizeZoomIndex;
  painter_.SetReload(true);
  int index = Current() + (forward ? 1 : -1);
  if (!StepIndex(forward, index)) return std::nullopt;
  // Wrapping comes after StepIndex, which recognises the ends by the overshoot. With 2 folders and
  // 5 items, 6 becomes 3 going forward and 2 becomes 5 going back.
  if (forward && index > count) index = folders + 1;
  if (!forward && index < folders + 1) index = count;
  list_.Select(index, SelectMode::Single, 1);
  orientation_ = 0;
  mode_ = EditMode::None;
  edited_ = false;
  ResetGray();
  return index;
}

void ViewerModel::ToggleSlideShow() {
  zoom_index_ = kActualSizeZoomIndex;
  if (slide_stopped_) {
    slide_stopped_ = false;
  } else {
    StopSlideShow();
  }
}

void ViewerModel::StopSlideShow() {
  slide_stopped_ = true;
  // The pass under way counts as the first, so the next show starts from 1 again.
  laps_ = 1;
}

bool ViewerModel::ZoomIn() {
  if (options_.fill_image != 0 || zoom_index_ >= kZoomSteps - 1) return false;
  SetZoomIndex(zoom_index_ + 1);
  return true;
}

bool ViewerModel::ZoomOut() {
  if (options_.fill_image != 0 || zoom_index_ <= 0) return false;
  SetZoomIndex(zoom_index_ - 1);
  return true;
}

// Clamps the index and turns off the zoom button that has no step left. The fill_image option is
// not looked at here.
void ViewerModel::SetZoomIndex(int index) {
  zoom_index_ = std::clamp(index, 0, kZoomSteps - 1);
  zoom_out_enabled_ = zoom_index_ != 0;
  zoom_in_enabled_ = zoom_index_ != kZoomSteps - 1;
}

void ViewerModel::ResetGray() {
  gray_pressed_ = false;
  // The next ToggleGray will apply gray rather than take it back.
  gray_apply_ = true;
}

// Makes an open gray, color or brightness adjustment permanent before another edit builds on it,
// then zeroes its values so they do not count twice. The other modes have nothing pending.
void ViewerModel::CommitPending() {
  if (mode_ != EditMode::Gray && mode_ != EditMode::Color && mode_ != EditMode::Brightness) return;
  painter_.CommitEdit();
  if (mode_ == EditMode::Color) red_ = green_ = blue_ = 0;
  if (mode_ == EditMode::Brightness) brightness_ = 0;
  if (mode_ == EditMode::Gray) ResetGray();
}

void ViewerModel::Rotate(bool clockwise) {
  CommitPending();
  painter_.SetReload(false);
  if (!painter_.EnsurePicture()) return;
  painter_.Rotate(clockwise);
  // A turn back is added as 270 to keep the angle within 0 to 270: from 0 it gives 270, and a
  // clockwise turn then gives 360 % 360 = 0.
  orientation_ = (orientation_ + (clockwise ? 90 : 270)) % 360;
  edited_ = true;
  mode_ = clockwise ? EditMode::RotatedRetrorse : EditMode::RotatedDirect;
}

void ViewerModel::Mirror(bool vertical) {
  CommitPending();
  painter_.SetReload(false);
  if (!painter_.EnsurePicture()) return;
  painter_.Mirror(vertical);
  edited_ = true;
  mode_ = vertical ? EditMode::Flipped : EditMode::Mirrored;
}

void ViewerModel::Negative() {
  CommitPending();
  painter_.SetReload(false);
  if (!painter_.EnsurePicture()) return;
  painter_.Negative();
  edited_ = true;
  mode_ = EditMode::Negative;
}

void ViewerModel::ToggleGray() {
  if (mode_ == EditMode::Color || mode_ == EditMode::Brightness) {
    CommitPending();
    ClearAdjustments();
    gray_apply_ = true;
  }
  painter_.SetReload(false);
  if (!painter_.EnsurePicture()) return;
  // gray_apply_ says what this press does and flips afterwards: the first press applies gray and
  // shows the button down, the second passes false and releases it.
  gray_pressed_ = gray_apply_;
  painter_.Gray(gray_apply_);
  gray_apply_ = !gray_apply_;
  edited_ = true;
  mode_ = EditMode::Gray;
}

// Coming from another adjustment commits it first; reopening color while color is pending keeps
// that adjustment open.
void ViewerModel::BeginColor() {
  if (mode_ == EditMode::Brightness || mode_ == EditMode::Gray) CommitPending();
  mode_ = EditMode::Color;
}

void ViewerModel::BeginBrightness() {
  if (mode_ == EditMode::Color || mode_ == EditMode::Gray) CommitPending();
  mode_ = EditMode::Brightness;
}

void ViewerModel::ApplyColorRGB(int red, int green, int blue) {
  painter_.SetReload(false);
  if (!painter_.EnsurePicture()) return;
  painter_.AdjustColor(red, green, blue);
}

void ViewerModel::ApplyBrightness(int reserved, int percent) {
  painter_.SetReload(false);
  if (!painter_.EnsurePicture()) return;
  painter_.AdjustBrightness(reserved, percent);
}

void ViewerModel::SetEditMode(EditMode mode) {
  edited_ = true;
  // An edit already recorded keeps its mode.
  if (mode_ == EditMode::None) mode_ = mode;
}

void ViewerModel::Restore() {
  painter_.SetReload(true);
  orientation_ = 0;
  edited_ = false;
  mode_ = EditMode::None;
  ClearAdjustments();
  ResetGray();
}

bool ViewerModel::CheckSaveChanges(const std::function<SaveAnswer()>& ask, const std::function<bool()>& save) {
  // mode_, not edited_, decides whether there is anything to ask about.
  if (mode_ == EditMode::None) return true;
  switch (ask()) {
    case SaveAnswer::Cancel:
      return false;
    case SaveAnswer::Yes:
      save();
      break;
    case SaveAnswer::No:
      break;
  }
  Saved();
  return true;
}

void ViewerModel::Saved() {
  edited_ = false;
  mode_ = EditMode::None;
  ResetGray();
}

// Once a picture is loaded its own size counts. Until then the size comes from the list, with the
// sides swapped for a quarter turn: 640 x 480 at 90 degrees gives 480 x 640.
std::pair<LONG, LONG> ViewerModel::OrientedSize() const {
  const Picture& picture = painter_.Working();
  if (picture) return {picture.Width(), picture.Height()};
  auto [width, height] = list_.GetCurrentPictureSize();
  if (orientation_ == 90 || orientation_ == 270) std::swap(width, height);
  return {width, height};
}

}  // namespace zun::album
