// The album's own pictures: the program icon, the icons of the picture kinds and folders,
// and the images of the toolbar buttons. They are drawn here when the program starts and
// registered as the program's icon resources (a toolbar image under its button's command).
#pragma once

#include "album/picture.h"
#include "ui/resources.h"

namespace zun::album {

inline constexpr UINT kIconAlbum = 128;
inline constexpr UINT kIconSaveAs = 163;
inline constexpr UINT kIconBmp = 172;
inline constexpr UINT kIconJpeg = 196;
inline constexpr UINT kIconFolder = 204;
inline constexpr UINT kIconOptions = 221;
inline constexpr UINT kIconFolderOpen = 222;
inline constexpr UINT kIconTiff = 224;
inline constexpr UINT kIconPcx = 225;

// The size of the kind and folder icons in the grid, and of the small icons of the status
// bars and the toolbar images.
inline constexpr int kLargeIconSize = 32;
inline constexpr int kSmallIconSize = 16;

// The icon resource that stands for `kind` (0 for none).
UINT KindIconId(PictureKind kind);
// The album's icon `id`; null when it has none.
HICON AlbumIcon(UINT id);
// The image of the toolbar button that carries `command` (greyed when not `enabled`); null
// when the button has none.
HICON ToolbarImage(UINT command, bool enabled = true);

}  // namespace zun::album
