// What every control shares: text handed to callers and the base of the controls.
#include "control_base.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>

namespace zun::ui::detail {

// Copies `text` into a caller's buffer of `size` bytes; returns the bytes copied.
LRESULT CopyOut(const QString& text, LPSTR buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  const QByteArray bytes = text.toUtf8();
  std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(bytes.size()), size - 1);
  // Never cut a UTF-8 character in two.
  while (length > 0 && length < static_cast<std::size_t>(bytes.size()) &&
         (bytes[static_cast<qsizetype>(length)] & 0xC0) == 0x80) {
    --length;
  }
  std::memcpy(buffer, bytes.constData(), length);
  buffer[length] = '\0';
  return static_cast<LRESULT>(length);
}

QString TextOf(LPARAM text) {
  return text == 0 ? QString() : QString::fromUtf8(reinterpret_cast<const char*>(text));
}
}  // namespace zun::ui::detail
