// The program's own small pictures of a channel's or a program's state in the channel pages'
// and the guide's lists, 20 x 20 and clear around the drawing, registered as its icon
// resources: an empty and a ticked box (also a channel without and with services found), a
// padlock (locked), a screen of noise struck through (scrambled), a television and a radio,
// and a clear picture for the program lists' slot that no row shows.
#pragma once

#include "ui/resources.h"

namespace zun::channels {

inline constexpr int kIconNotChecked = 199;
inline constexpr int kIconChecked = 312;
inline constexpr int kIconLocked = 175;
inline constexpr int kIconScrambled = 311;
inline constexpr int kIconTelevision = 200;
inline constexpr int kIconRadio = 174;
inline constexpr int kIconUnused = 310;
inline constexpr int kStateIconSize = 20;

// The colours of the pictures' main parts (the boxes' frame, the tick, the padlock's body,
// the screen, the radio's body).
inline constexpr COLORREF kFrameColour = RGB(64, 64, 64);
inline constexpr COLORREF kTickColour = RGB(0, 160, 0);
inline constexpr COLORREF kPadlockColour = RGB(208, 160, 0);
inline constexpr COLORREF kScreenColour = RGB(0, 96, 208);
inline constexpr COLORREF kRadioBodyColour = RGB(139, 69, 19);

// The module whose resources hold the pictures (registered on the first call).
HMODULE StateIconModule();

// A list of 20 x 20 pictures made of the icons `ids`, in that order (the caller destroys it).
HIMAGELIST MakeStateImages(std::initializer_list<int> ids);

}  // namespace zun::channels
