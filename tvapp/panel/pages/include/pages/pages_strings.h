// The setup pages' and the volume display's texts in the TV program's string table.
#pragma once

#include <string>

#include "win/types.h"

namespace zun::pages {

inline constexpr UINT kStrSkinSuffix = 61273;  // " Skin"
inline constexpr UINT kStrWarning = 4013;
inline constexpr UINT kStrUserName = 6004;
inline constexpr UINT kStrUserNameSequence = 6005;
inline constexpr UINT kStrIntervalRange = 6107;
inline constexpr UINT kStrMaxPictures = 61219;
inline constexpr UINT kStrChooseFolder = 61265;
inline constexpr const char* kProgramCaption = "ZunDTV DVB-T";

std::string PagesText(UINT id);

}  // namespace zun::pages
