// The English texts of the channel pages and dialogs by their string ids (prompts, column
// heads, captions and the texts of their message boxes).
#pragma once

#include <string>

namespace zun::channels {

// String ids the pages and dialogs use.
inline constexpr int kStrIncorrectPassword = 1;
inline constexpr int kStrTvTitle = 2;
inline constexpr int kStrWarning = 4013;
inline constexpr int kStrError = 4014;
inline constexpr int kStrProgramNamePrompt = 6027;
inline constexpr int kStrGroupNamePrompt = 6028;
inline constexpr int kStrColumnNumber = 6082;
inline constexpr int kStrColumnChannelName = 6083;
inline constexpr int kStrStop = 6086;
inline constexpr int kStrColumnCategory = 6090;
inline constexpr int kStrColumnProgramName = 6091;
inline constexpr int kStrPasswordDigits = 6094;
inline constexpr int kStrScrambled = 6097;
inline constexpr int kStrGroupExists = 6098;
inline constexpr int kStrGroupNameEmpty = 6099;
inline constexpr int kStrColumnStatus = 61206;
inline constexpr int kStrQuickScan = 61207;
inline constexpr int kStrMHz = 61208;
inline constexpr int kStrLockHeading = 61210;
inline constexpr int kStrConfirmPassword = 61222;
inline constexpr int kStrScanning = 61223;
inline constexpr int kStrScanEnded = 61224;
inline constexpr int kStrTableChanged = 61226;
inline constexpr int kStrFirstScanFinished = 61227;
inline constexpr int kStrColumnFrequency = 61228;
inline constexpr int kStrDeleteGroup = 61229;
inline constexpr int kStrNoTable = 61274;
inline constexpr int kStrNoWeekday = 61290;
inline constexpr int kStrNoDate = 61291;

// The caption of the channel pages' questions.
inline constexpr const char* kDvbtCaption = "ZunDTV DVB-T";

// The text of `id`; empty for an id these windows do not use.
std::string ChannelString(int id);

}  // namespace zun::channels
