/*
 * Keeps the capture page's values together with the state its controls should show. Open reads the
 * values and derives the controls, the toggle and choose methods change the two in step, and Save
 * writes the values back, so no change reaches the settings before Save. The check functions
 * return the number to use and the string id of a message, 0 for none.
 */
#include "pages/capture_model.h"

#include <algorithm>
#include <cctype>

#include "pages/pages_strings.h"

namespace zun::pages {
namespace {

constexpr UINT kCaptionSingle = 6004;
constexpr UINT kCaptionSequence = 6005;

}  // namespace

void CaptureModel::Open(const PageSettings& settings, std::vector<char> drive_letters) {
  folder = settings.CaptureSaveDrive();
  drives = std::move(drive_letters);
  drive_index = 0;
  if (!folder.empty()) {
    // Only the folder's letter is made upper case, so the drive letters passed in must be upper
    // case to match.
    const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(folder[0])));
    const auto found = std::find(drives.begin(), drives.end(), first);
    // A drive that is not in the list leaves index 0 selected, but `folder` keeps the stored text
    // and Save writes that back.
    if (found != drives.end()) drive_index = static_cast<int>(found - drives.begin());
  }
  total = settings.TotalPicture();
  interval = settings.TimeCapture();
  single = settings.IsSingleCapture();
  auto_names = settings.CaptureSaveFileNameAuto();
  show = settings.CaptureShow();
  // Starting from fresh defaults keeps a second Open from inheriting the state of the first.
  controls = CaptureControls{};
  if (single != 0) {
    total = 1;
    interval = 0;
    controls.interval_enabled = false;
    controls.drive_list_enabled = false;
    controls.user_caption = kCaptionSingle;
  } else {
    controls.user_caption = kCaptionSequence;
    controls.drive_list_enabled = true;
    controls.user_checked = false;
    controls.user_radio_enabled = false;
    controls.auto_checked = true;
    // A sequence always uses automatic names.
    auto_names = 1;
    controls.show_checked = show != 0;
  }
  controls.total_enabled = single == 0;
  // These last assignments hold for both modes and replace what the branches set: a single capture
  // with automatic names gets its drive list enabled again here.
  controls.auto_checked = auto_names != 0;
  controls.user_checked = auto_names == 0;
  controls.drive_list_enabled = auto_names != 0;
  controls.browse_enabled = auto_names != 0;
}

// The earlier numbers are not remembered: going to single and back gives 10 pictures with interval
// 1, whatever was set before.
void CaptureModel::ToggleSingle() {
  single = single != 0 ? 0 : 1;
  controls.total_enabled = single == 0;
  controls.interval_enabled = single == 0;
  if (single != 0) {
    total = 1;
    interval = 0;
    controls.user_caption = kCaptionSingle;
    controls.user_radio_enabled = true;
    // Entering single mode keeps the current naming choice, so the drive list follows it.
    controls.drive_list_enabled = auto_names != 0;
  } else {
    total = 10;
    interval = 1;
    controls.user_caption = kCaptionSequence;
    controls.drive_list_enabled = true;
    auto_names = 1;
    controls.user_checked = false;
    controls.user_radio_enabled = false;
    controls.auto_checked = true;
    controls.show_enabled = true;
  }
}

void CaptureModel::ChooseAutoNames() {
  auto_names = 1;
  controls.auto_checked = true;
  controls.user_checked = false;
  controls.browse_enabled = true;
  controls.drive_list_enabled = true;
  show = 0;
}

void CaptureModel::ChooseUserNames() {
  auto_names = 0;
  controls.auto_checked = false;
  controls.user_checked = true;
  controls.show_enabled = true;
  controls.drive_list_enabled = false;
  controls.browse_enabled = false;
}

int CaptureModel::ToggleShow() {
  show = show != 0 ? 0 : 1;
  controls.show_checked = show != 0;
  return show;
}

void CaptureModel::Save(const PageSettings& settings) const {
  settings.SetTotalPicture(total);
  settings.SetTimeCapture(interval);
  settings.SetIsSingleCapture(single);
  settings.SetCaptureSaveFileNameAuto(auto_names);
  settings.SetCaptureShow(show);
  settings.SetCaptureSaveDrive(folder);
}

// Zero or less becomes 1 without a message, while too many is cut to the maximum with one.
EditCheck CheckTotal(int value) {
  if (value <= 0) return {1, 0};
  if (value > kMaxPictures) return {kMaxPictures, kStrMaxPictures};
  return {value, 0};
}

// Unlike CheckTotal, a value above the range goes back to 1, not to the maximum.
EditCheck CheckInterval(int value) {
  if (value < 1 || value > kMaxPictures) return {1, kStrIntervalRange};
  return {value, 0};
}

// Three characters are taken as a drive root such as "C:\", which already ends in a backslash;
// "C:\Pics" becomes "C:\Pics\".
std::string SaveFolderOf(const std::string& chosen) {
  return chosen.size() == 3 ? chosen : chosen + "\\";
}

}  // namespace zun::pages
