// The album's profile: values under HKEY_CURRENT_USER\Software\Quillorex\Browser, the
// first-run defaults with the docking layout, and the option record the pages edit.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "win/types.h"

namespace zun::album {

inline constexpr char kProfileKey[] = "Software\\Quillorex\\Browser";
inline constexpr char kVersionText[] = "Ver 1.1.0.4";

// Integer and text values of the album's key (or of a sub-key of it).
std::optional<DWORD> ReadProfileInt(const std::string& value, const std::string& sub_key = {});
void WriteProfileInt(const std::string& value, DWORD number, const std::string& sub_key = {});
std::optional<std::string> ReadProfileString(const std::string& value, const std::string& sub_key = {});
void WriteProfileString(const std::string& value, const std::string& text, const std::string& sub_key = {});

// The options of the Browser and Viewer pages.
struct AlbumOptions {
  int slider_interval_ms = 3000;                // SliderIntervalTime
  int warp_around_slider = -1;                  // WarpAroundSlider: -1 endless, 0 stop at the last, n passes
  int view_window_size = 1;                     // ViewWndSize: 1 maximised, -1 800 x 600, 0 fit the picture
  int default_directory = 0;                    // DefaultDirectory: 0 default folder, 1 last folder, 2 chosen
  int window_position = 0;                      // WindowPosition: 0 top-left, 1 centred, 2 at (100, 100)
  int warp_around_single = 1;                   // WarpAroundSingle
  int slider_show_direction = 1;                // SliderShowDirection: nonzero forward
  int fill_image = 0;                           // FillImage: 0 full size, 1 scale to window, 2 stretch
  int true_delete = 0;                          // TrueDelete
  int remove_confirm = 1;                       // RemoveConfirm
  std::string default_path;                     // DefaultPath
  std::array<int, 4> associate{1, 1, 0, 0};     // AssociateBMP, ...JPEG, ...TIFF, ...PCX
  std::array<std::string, 4> last_association;  // LastAssociationForBMP, ...

  // The slide show interval's range.
  static constexpr int kMinInterval = 1000;
  static constexpr int kMaxInterval = 60000;

  // The record as the profile holds it. The defaults above are the first-run values; an
  // absent value reads as the profile functions' default (FillImage 1, WarpAroundSingle -1,
  // SliderIntervalTime 1, kept inside its range).
  static AlbumOptions Read();
  void Write() const;
};

// The user's My Pictures folder, or My Documents when there is none.
std::string MyPicturesFolder();

// Writes the first-run defaults: the preview bar's values, the sizing bars' sizes, the
// default docking layout, the options and the version, and "DefaultPath".
void WriteDefaultSettings();
// The frame's profile check: defaults when the album never closed normally or another
// version wrote the profile.
void CheckProfile();

}  // namespace zun::album
