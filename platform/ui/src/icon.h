// What an icon handle holds.
#pragma once

#include <QPixmap>

struct HICON__ {
  QPixmap picture;
  // Loaded from resources or the system: DestroyIcon leaves it.
  bool shared = false;
};
