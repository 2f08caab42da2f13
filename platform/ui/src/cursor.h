// What a cursor handle holds.
#pragma once

#include <QCursor>

struct HCURSOR__ {
  QCursor shape;
  // Loaded from resources or the system: DestroyCursor leaves it.
  bool shared = false;
};
