// The Add Text dialog's logic: where the text goes in the preview and in the picture, and
// stamping it into the dialog's private copy of the picture.
#pragma once

#include <ctime>
#include <string>

#include "album/picture.h"
#include "ui/gdi.h"

namespace zun::album {

// The preview area of the dialog and its two text strips.
inline constexpr RECT kAddTextPreview{20, 25, 420, 320};
inline constexpr int kAddTextPreviewWidth = 400;
inline constexpr int kAddTextPreviewHeight = 295;
// Above this line of the preview the user's text hangs below the point, from it down it
// stands above the point.
inline constexpr int kAddTextMiddle = kAddTextPreviewHeight / 2 + 25;

enum class TextAlignment { Left = 0, Center = 1, Right = 2, UserDefined = 3 };

// "%d/%d/%d  %d:%d:%d" with day, month, year, hour, minute and second of local time.
std::string StampTime(std::time_t now);

class AddTextModel {
 public:
  AddTextModel(LONG picture_width, LONG picture_height) : width_(picture_width), height_(picture_height) {}

  void SetAlignment(TextAlignment alignment);
  TextAlignment Alignment() const { return alignment_; }
  UINT Format() const;  // the DrawText alignment of the text
  bool Guides() const { return guides_; }
  bool Cross() const { return cross_; }
  const RECT& Clickable() const { return clickable_; }
  const RECT& UserStrip() const { return user_strip_; }
  const RECT& BottomStrip() const { return bottom_strip_; }
  POINT UserPoint() const { return user_point_; }
  // The font changed: the strips follow its height.
  void SetFontHeight(int height);
  int FontHeight() const { return font_height_; }
  // The mouse moved over the preview (user-defined): the guides and the strip follow.
  void MouseMove(POINT point);
  // A click fixes the user point and stops tracking until the next Accept.
  void Click(POINT point);
  // After an Accept: the preview tracks again.
  void Accepted();
  // The text's rectangle in picture pixels.
  RECT TextRect() const;

 private:
  LONG width_;
  LONG height_;
  TextAlignment alignment_ = TextAlignment::UserDefined;
  bool guides_ = true;
  bool cross_ = false;
  int font_height_ = 20;
  RECT clickable_ = kAddTextPreview;
  RECT user_strip_{20, 25, 420, 45};
  RECT bottom_strip_{20, 300, 420, 320};
  POINT user_point_{20, 25};
};

// Draws `text` into the picture (24 bits) inside `rect` (picture pixels, top row 0) with
// the font, colours and DrawText format given; false when the picture is not 24-bit.
bool StampText(Picture& picture, const std::string& text, const RECT& rect, const LOGFONT& font, COLORREF colour,
               COLORREF background, bool transparent, UINT format);

}  // namespace zun::album
