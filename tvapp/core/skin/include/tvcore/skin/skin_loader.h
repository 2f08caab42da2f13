// The skins the TV window, the control panel and the program panel are drawn from.
//
// A skin is a shared library "<name>.skn" in the folder "skins" (any case) under the
// application folder ([APP_PATH] PATH) that exports ZunLoadBitmap. One loader serves the
// three windows: each load finds the skin [MAINFRM_INFO] SHELL_FILE names, asks it for the
// bitmaps one window needs and unloads it at once. A skin makes its bitmaps with the
// window layer's drawing calls, so they live in the host's drawing layer, outlive the
// unload and belong to the caller.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "tvcore/settings.h"
#include "ui/gdi.h"

// The export every skin has: the bitmap of one id, null for an id the skin has no bitmap
// for. The caller owns the bitmap.
extern "C" {
using ZunLoadBitmapFunction = HBITMAP (*)(int id);
}

namespace zun::tvcore {

inline constexpr const char* kSkinExport = "ZunLoadBitmap";
inline constexpr const char* kSkinFolder = "skins";
inline constexpr const char* kDefaultSkinFile = "blue.skn";

// The TV window's bitmaps; they share one layout of 365 x 282 pixels.
inline constexpr int kSkinFrameNormal = 138;
inline constexpr int kSkinButtonHover = 139;
inline constexpr int kSkinButtonPressed = 140;
inline constexpr int kSkinFrameAlternate = 151;
inline constexpr int kSkinDialHover = 152;
inline constexpr int kTvWindowSkinIds[] = {kSkinFrameNormal, kSkinButtonHover, kSkinDialHover, kSkinButtonPressed,
                                           kSkinFrameAlternate};
inline constexpr int kSkinFrameBitmapWidth = 365;
inline constexpr int kSkinFrameBitmapHeight = 282;

struct BitmapDeleter {
  void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using OwnedBitmap = std::unique_ptr<HBITMAP__, BitmapDeleter>;

// The bitmaps one load gave, by id. An id the skin had no bitmap for is absent.
class SkinBitmaps {
 public:
  // Null when the skin gave no bitmap for `id`.
  HBITMAP Get(int id) const;
  void Put(int id, OwnedBitmap bitmap);
  // Hands the bitmap of `id` over to the caller (null when absent); a window that keeps its
  // own bitmaps (the control panel's SetSkinBitmaps) takes them so.
  HBITMAP Take(int id);
  bool Empty() const { return bitmaps_.empty(); }

 private:
  std::map<int, OwnedBitmap> bitmaps_;
};

class SkinLoader {
 public:
  explicit SkinLoader(TvSettings settings) : settings_(std::move(settings)) {}

  // Loads the skin SHELL_FILE names; when it cannot be loaded (missing, not a library, or
  // damaged: skin_probe.h), writes SHELL_FILE "blue.skn" and loads that, giving the name
  // it replaced in `replaced` when blue.skn loaded. Asks the skin for `ids` and unloads
  // it. Nothing when no skin could be loaded or the skin has no ZunLoadBitmap: the caller
  // keeps the bitmaps it has.
  std::optional<SkinBitmaps> Load(std::span<const int> ids, std::string* replaced = nullptr) const;

 private:
  TvSettings settings_;
};

// What the user is told once when the chosen skin could not be loaded and blue.skn took its
// place (`replaced`: the chosen file's name).
std::string SkinReplacedNotice(const std::string& replaced);

}  // namespace zun::tvcore
