// The viewer's decisions without its window: which pictures Previous, Next and the slide
// show reach, the zoom steps, and the edit state over the painter's working picture.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "album/pic_painter.h"
#include "album/profile.h"

namespace zun::album {

inline constexpr int kZoomSteps = 7;
inline constexpr int kActualSizeZoomIndex = 3;

// The zoom list's texts and the zoom button's.
const char* ZoomListText(int index);
const char* ZoomButtonText(int index);
// The painter's zoom code of a zoom index (actual size as 0).
ZoomCode ZoomCodeOf(int index);

// The answers of the save question.
enum class SaveAnswer { Yes, No, Cancel };

class ViewerModel {
 public:
  ViewerModel(CPicPainter& painter, CFolderItemList& list, const AlbumOptions& options)
      : painter_(painter), list_(list), options_(options) {}

  // The flags when the viewer is shown for the list's current picture.
  void Show();
  // Previous or Next: the index the viewer goes to, or none when it stays.
  std::optional<int> Navigate(bool forward);
  bool StepIndex(bool forward, int index);

  // The slide show; the window runs its timer while it is running.
  void ToggleSlideShow();
  void StopSlideShow();
  bool SlideShowRunning() const { return !slide_stopped_; }
  int Laps() const { return laps_; }

  bool ZoomIn();
  bool ZoomOut();
  void SetZoomIndex(int index);
  int ZoomIndex() const { return zoom_index_; }

  // The edits and their state.
  void Rotate(bool clockwise);
  void Mirror(bool vertical);
  void Negative();
  void ToggleGray();
  void BeginColor();
  void BeginBrightness();
  void ApplyColorRGB(int red, int green, int blue);
  void ApplyBrightness(int reserved, int percent);
  void SetEditMode(EditMode mode);
  void Restore();
  // Asks to save when the picture was edited; false when the user cancels. `save` runs
  // Save As and answers whether it ended with OK.
  bool CheckSaveChanges(const std::function<SaveAnswer()>& ask, const std::function<bool()>& save);
  // After a Save As that ended with OK.
  void Saved();

  // The picture's size as now oriented.
  std::pair<LONG, LONG> OrientedSize() const;

  EditMode Mode() const { return mode_; }
  bool Edited() const { return edited_; }
  int Orientation() const { return orientation_; }
  bool GrayPressed() const { return gray_pressed_; }
  int Red() const { return red_; }
  int Green() const { return green_; }
  int Blue() const { return blue_; }
  int Brightness() const { return brightness_; }
  void CommitColour(int red, int green, int blue) { red_ = red, green_ = green, blue_ = blue; }
  void CommitBrightness(int value) { brightness_ = value; }
  // No colour or brightness adjustment is applied: the picture shown next is read from its
  // file, so the adjust dialogs start from 0 again.
  void ClearAdjustments() { red_ = green_ = blue_ = brightness_ = 0; }
  bool NextEnabled() const { return next_enabled_; }
  bool PreviousEnabled() const { return previous_enabled_; }
  bool ZoomInEnabled() const { return zoom_in_enabled_; }
  bool ZoomOutEnabled() const { return zoom_out_enabled_; }
  int Current() const;
  int Count() const;

 private:
  void CommitPending();
  void ResetGray();

  CPicPainter& painter_;
  CFolderItemList& list_;
  const AlbumOptions& options_;
  bool next_enabled_ = false;
  bool previous_enabled_ = false;
  bool zoom_in_enabled_ = true;
  bool zoom_out_enabled_ = true;
  bool slide_stopped_ = true;
  int laps_ = 1;
  int zoom_index_ = kActualSizeZoomIndex;
  EditMode mode_ = EditMode::None;
  bool edited_ = false;
  int orientation_ = 0;
  int red_ = 0;
  int green_ = 0;
  int blue_ = 0;
  int brightness_ = 0;
  bool gray_apply_ = true;
  bool gray_pressed_ = false;
};

}  // namespace zun::album
