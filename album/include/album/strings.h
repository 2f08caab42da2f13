// The album's string table: the ids its windows and messages use, and loading them in the
// language the platform picks.
#pragma once

#include <cstdio>
#include <string>

#include "win/types.h"

namespace zun::album {

// Texts of the album's string table, by their ids.
inline constexpr UINT kIdsStatusBlank101 = 101;  // the status panes' placeholders (one blank)
inline constexpr UINT kIdsBrowserTitle = 57344;  // "Browser": the profile's name
inline constexpr UINT kIdsCantSetWallpaper = 61204;
inline constexpr UINT kIdsDeletingFile = 61207;
inline constexpr UINT kIdsDeletingFiles = 61208;
inline constexpr UINT kIdsBitCountRefused = 61212;
inline constexpr UINT kIdsRegistryKey = 61214;  // "Quillorex"
inline constexpr UINT kIdsMutexName = 61217;    // "ZunAlbum"
inline constexpr UINT kIdsConfirmDelete = 61218;
inline constexpr UINT kIdsOverwrite = 61219;
inline constexpr UINT kIdsAccessDenied = 61220;
inline constexpr UINT kIdsProcessing = 61224;
inline constexpr UINT kIdsButtonBackward = 61225;  // 61225..61236: the toolbar labels
inline constexpr UINT kIdsOptions = 61233;
inline constexpr UINT kIdsProperties = 61234;
inline constexpr UINT kIdsBytes = 61237;
inline constexpr UINT kIdsKiloBytes = 61238;
inline constexpr UINT kIdsMegaBytes = 61239;
inline constexpr UINT kIdsGigaBytes = 61240;
inline constexpr UINT kIdsTotalItems = 61241;
inline constexpr UINT kIdsTotalItem = 61242;
inline constexpr UINT kIdsDirectoryNotFound = 61243;
inline constexpr UINT kIdsInstallReader = 61244;
inline constexpr UINT kIdsFolderList = 61280;
inline constexpr UINT kIdsPictureBrowser = 61281;
inline constexpr UINT kIdsBrowserToolBar = 61282;
inline constexpr UINT kIdsInvokeFailed = 61283;
inline constexpr UINT kIdsGetUiObjectFailed = 61284;
// The viewer's texts.
inline constexpr UINT kIdsSaveChanges = 61300;
inline constexpr UINT kIdsSlideShowStatus = 61301;
inline constexpr UINT kIdsMemoryError = 61302;
inline constexpr UINT kIdsGetDataError = 61303;
inline constexpr UINT kIdsSaveFileError = 61304;
inline constexpr UINT kIdsSavePictureTo = 61305;
inline constexpr UINT kIdsViewerToolBar = 61306;
inline constexpr UINT kIdsViewerButtonFirst = 61310;  // 61310..61326: the viewer's button texts

// The album's message-box captions.
inline constexpr char kWarningCaption[] = "Zun Album";
inline constexpr char kViewerCaption[] = "ZunAlbum";

// String `id` of the album's table in the current language; empty when missing.
std::string LoadAlbumString(UINT id);

// A format string of the table applied to the arguments, as the system's formatting does.
template <typename... Args>
std::string FormatAlbumString(UINT id, Args... args) {
  const std::string format = LoadAlbumString(id);
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, format.c_str(), args...);
  return buffer;
}

}  // namespace zun::album
