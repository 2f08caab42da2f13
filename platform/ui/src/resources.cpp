// Resources by module, language and id; icons.
#include "ui/resources.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string_view>

#include "bmp.h"
#include "cursor.h"
#include "gdi_internal.h"
#include "icon.h"
#include "ui/menu.h"
#include "win/module.h"

namespace zun::ui {
namespace {

// A cursor file: a directory of pictures (type 2), the first entry's hot spot at bytes
// 4-7 of its 16-byte entry; the picture itself is read by Qt.
std::optional<QCursor> DecodeCursorFile(const std::vector<BYTE>& file) {
  constexpr std::size_t kDirectorySize = 6;
  constexpr std::size_t kEntrySize = 16;
  constexpr WORD kCursorType = 2;
  // These 22 bytes cover every word read below, the last of which ends at byte 13.
  if (file.size() < kDirectorySize + kEntrySize) return std::nullopt;
  // Words are little-endian: the bytes 02 00 read as 2.
  auto word = [&](std::size_t at) { return static_cast<WORD>(file[at] | (file[at + 1] << 8)); };
  if (word(0) != 0 || word(2) != kCursorType || word(4) == 0) return std::nullopt;
  const int hot_x = word(kDirectorySize + 4);
  const int hot_y = word(kDirectorySize + 6);
  QImage picture;
  if (!picture.loadFromData(file.data(), static_cast<int>(file.size()), "CUR") || picture.isNull()) {
    return std::nullopt;
  }
  // The hot spot must be a pixel of the picture: a width of 32 allows 0 to 31. The words are
  // unsigned, so no lower check is needed.
  if (hot_x >= picture.width() || hot_y >= picture.height()) return std::nullopt;
  return QCursor(QPixmap::fromImage(picture), hot_x, hot_y);
}

// One language's resources from one registration. A module registered with three languages gives
// three entries with the same registration number, which is how Remove finds them together.
struct Registered {
  std::uint64_t registration;
  HMODULE module;
  LANGID language;
  ResourceTable resources;
};

// Every module's resources in the process.
class Resources {
 public:
  // Numbers start at 1 and are not reused, so a cached picture cannot be mistaken for one of a
  // later registration of the same module.
  std::uint64_t Add(HMODULE module, std::vector<LanguageResources> tables) {
    std::unique_lock lock(mutex_);
    const std::uint64_t registration = ++last_registration_;
    for (LanguageResources& table : tables) {
      tables_.push_back(Registered{registration, module, table.language, std::move(table.resources)});
    }
    return registration;
  }

  // Drops the tables and also the icons and cursors made from them. The caches own those objects,
  // so handles that Icon and Cursor returned for this registration dangle afterwards.
  void Remove(std::uint64_t registration) {
    std::unique_lock lock(mutex_);
    std::erase_if(tables_, [&](const Registered& table) { return table.registration == registration; });
    for (auto it = icons_.begin(); it != icons_.end();) {
      // erase returns the following iterator, which keeps the walk valid after a removal.
      it = it->first.registration == registration ? icons_.erase(it) : std::next(it);
    }
    for (auto it = cursors_.begin(); it != cursors_.end();) {
      it = it->first.registration == registration ? cursors_.erase(it) : std::next(it);
    }
  }

  // Calls `find` on the module's tables in order of preference until it answers.
  template <class T, class Find>
  std::optional<T> Look(HMODULE module, const Find& find) const {
    // `find` runs under this lock, so it must not call back into this class. The answer is
    // returned by value and stays usable after the lock is released.
    std::shared_lock lock(mutex_);
    return LookLocked<T>(module, find);
  }

  // The shared icon of `id` in `module`: made once per registration and language.
  HICON Icon(HMODULE module, UINT id) {
    // Exclusive from the start, because a miss inserts into the cache. The mutex is not recursive,
    // so the search goes through LookLocked and not Look.
    std::unique_lock lock(mutex_);
    std::optional<std::pair<IconKey, std::vector<BYTE>>> found =
        LookLocked<std::pair<IconKey, std::vector<BYTE>>>(module, [&](const Registered& table) {
          std::optional<std::pair<IconKey, std::vector<BYTE>>> bytes;
          for (const auto& [icon_id, bmp] : table.resources.icons) {
            // The loop does not stop at a match, so the last of several equal ids wins. The key
            // takes the language of the table that answered, not the one wanted, so two wanted
            // languages that fall back to the same table share one icon.
            if (icon_id == id) bytes.emplace(IconKey{table.registration, table.language, id}, bmp);
          }
          return bytes;
        });
    if (!found) return nullptr;
    // This inserts an empty slot on first use. If decoding fails the slot stays empty, and the
    // next call tries again.
    auto& slot = icons_[found->first];
    if (!slot) {
      const auto image =
          detail::DecodeBmp(std::span(found->second.data(), found->second.size()), detail::BmpAlpha::Keep);
      if (!image) return nullptr;
      // The flag marks the icon as shared, which makes DestroyIcon refuse it; the map stays its
      // owner.
      slot = std::make_unique<HICON__>(HICON__{QPixmap::fromImage(*image), true});
    }
    return slot.get();
  }

  // The shared cursor of `id` in `module`: made once per registration and language.
  HCURSOR Cursor(HMODULE module, UINT id) {
    // Same scheme as Icon: exclusive lock, search, then a cache slot filled on first success.
    std::unique_lock lock(mutex_);
    std::optional<std::pair<IconKey, std::vector<BYTE>>> found =
        LookLocked<std::pair<IconKey, std::vector<BYTE>>>(module, [&](const Registered& table) {
          std::optional<std::pair<IconKey, std::vector<BYTE>>> bytes;
          for (const auto& [cursor_id, file] : table.resources.cursors) {
            if (cursor_id == id) bytes.emplace(IconKey{table.registration, table.language, id}, file);
          }
          return bytes;
        });
    if (!found) return nullptr;
    auto& slot = cursors_[found->first];
    if (!slot) {
      std::optional<QCursor> shape = DecodeCursorFile(found->second);
      if (!shape) return nullptr;
      // Marked shared, so DestroyCursor leaves it to the cache.
      slot = std::make_unique<HCURSOR__>(HCURSOR__{std::move(*shape), true});
    }
    return slot.get();
  }

 private:
  // Used by both caches. They are separate maps, so an icon and a cursor with the same id do not
  // collide. The defaulted comparison orders by registration, language, then id, as std::map
  // needs.
  struct IconKey {
    std::uint64_t registration;
    LANGID language;
    UINT id;
    auto operator<=>(const IconKey&) const = default;
  };

  // The caller must hold mutex_, shared or exclusive. Tables of the module are tried from the
  // lowest preference value up, and the first answer wins.
  template <class T, class Find>
  std::optional<T> LookLocked(HMODULE module, const Find& find) const {
    const LANGID wanted = win::UiLanguage();
    // Pointers into tables_ stay valid only while the lock keeps Add and Remove out.
    std::vector<const Registered*> candidates;
    for (const Registered& table : tables_) {
      if (table.module == module) candidates.push_back(&table);
    }
    // A stable sort keeps registration order between tables of equal preference, so the earlier
    // one is asked first.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const Registered* a, const Registered* b) {
      return win::LanguagePreference(a->language, wanted) < win::LanguagePreference(b->language, wanted);
    });
    for (const Registered* table : candidates) {
      // A table that lacks the resource does not end the search; the next language gets its turn.
      if (std::optional<T> found = find(*table)) return found;
    }
    return std::nullopt;
  }

  // Mutable so that the const Look can lock it. It guards all the members below.
  mutable std::shared_mutex mutex_;
  std::vector<Registered> tables_;
  std::map<IconKey, std::unique_ptr<HICON__>> icons_;
  std::map<IconKey, std::unique_ptr<HCURSOR__>> cursors_;
  std::uint64_t last_registration_ = 0;
};

// Created on first use and never deleted, so registrars with static lifetime can still unregister
// while the process exits.
Resources& AllResources() {
  static auto* resources = new Resources;
  return *resources;
}

HMODULE ModuleOrProgram(HINSTANCE module) {
  return module != nullptr ? module : GetModuleHandle(nullptr);
}

// The id a resource name stands for: MAKEINTRESOURCE(id) or "#id".
std::optional<UINT> IdOf(LPCSTR name) {
  if (name == nullptr) return std::nullopt;
  // Such a name is a small number carried in the pointer, so this test must come before anything
  // reads it as text.
  if (IS_INTRESOURCE(name)) return static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name));
  std::string_view text(name);
  // The mark is optional: "#101" and "101" both give 101.
  if (text.starts_with('#')) text.remove_prefix(1);
  UINT id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  // The whole text must be a number that fits: "12a", an empty text and an overflowing value are
  // all refused.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return id;
}

// Copies a resource's item tree into a live menu, calling itself for each submenu. A submenu is
// filled before it is attached to its parent.
void AppendItems(HMENU menu, const std::vector<MenuResource>& items) {
  for (const MenuResource& item : items) {
    if (!item.popup.empty()) {
      HMENU popup = CreatePopupMenu();
      AppendItems(popup, item.popup);
      // With MF_POPUP the id argument carries the submenu's handle, so the item's own id is not
      // used.
      AppendMenu(menu, MF_POPUP | item.flags, reinterpret_cast<UINT_PTR>(popup), item.text.c_str());
    } else if (item.text.empty() && item.id == 0) {
      AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenu(menu, MF_STRING | item.flags, item.id, item.text.c_str());
    }
  }
}

// The system's icons, drawn by the style at the standard size.
HICON SystemIcon(UINT id) {
  // These icons belong to no registration, so they have their own lock and cache and last until
  // the process ends.
  static std::mutex mutex;
  static auto* icons = new std::map<UINT, std::unique_ptr<HICON__>>;
  QStyle::StandardPixmap kind;
  switch (id) {
    case 32513:
      kind = QStyle::SP_MessageBoxCritical;
      break;
    case 32514:
      kind = QStyle::SP_MessageBoxQuestion;
      break;
    case 32515:
      kind = QStyle::SP_MessageBoxWarning;
      break;
    case 32516:
      kind = QStyle::SP_MessageBoxInformation;
      break;
    case 32512:
      kind = QStyle::SP_DesktopIcon;
      break;
    default:
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
  }
  // Checked before the cache is touched, so a call made without a style leaves no slot behind.
  if (QApplication::style() == nullptr) return nullptr;
  std::lock_guard lock(mutex);
  auto& slot = (*icons)[id];
  if (!slot) {
    // Drawn on the first request only; later calls return this same picture even if the style has
    // changed.
    QPixmap picture = QApplication::style()->standardIcon(kind).pixmap(kStandardIconSize, kStandardIconSize);
    slot = std::make_unique<HICON__>(HICON__{std::move(picture), true});
  }
  return slot.get();
}

// The system's cursors, as the desktop draws them.
HCURSOR SystemCursor(UINT id) {
  // Built once and then only read, so the lookup needs no lock; the mutex below guards the cursors
  // made from it.
  static const std::map<UINT, Qt::CursorShape> kShapes = {
      {32512, Qt::ArrowCursor},     {32513, Qt::IBeamCursor},        {32514, Qt::WaitCursor},
      {32515, Qt::CrossCursor},     {32642, Qt::SizeFDiagCursor},    {32643, Qt::SizeBDiagCursor},
      {32644, Qt::SizeHorCursor},   {32645, Qt::SizeVerCursor},      {32646, Qt::SizeAllCursor},
      {32648, Qt::ForbiddenCursor}, {32649, Qt::PointingHandCursor}, {32650, Qt::BusyCursor}};
  static std::mutex mutex;
  static auto* cursors = new std::map<UINT, std::unique_ptr<HCURSOR__>>;
  const auto shape = kShapes.find(id);
  if (shape == kShapes.end()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard lock(mutex);
  auto& slot = (*cursors)[id];
  if (!slot) slot = std::make_unique<HCURSOR__>(HCURSOR__{QCursor(shape->second), true});
  return slot.get();
}

}  // namespace

// Ties the tables to this object's lifetime: they can be found from here until the destructor
// removes them.
ResourceRegistrar::ResourceRegistrar(HMODULE module, std::vector<LanguageResources> tables)
    : registration_(AllResources().Add(module, std::move(tables))) {}

ResourceRegistrar::~ResourceRegistrar() {
  AllResources().Remove(registration_);
}

std::optional<DialogTemplate> LoadDialogTemplate(HMODULE module, int id) {
  module = ModuleOrProgram(module);
  auto found =
      AllResources().Look<DialogTemplate>(module, [&](const Registered& table) -> std::optional<DialogTemplate> {
        for (const DialogTemplate& dialog : table.resources.dialogs) {
          if (dialog.id == id) return dialog;
        }
        return std::nullopt;
      });
  // Set on the returned copy, not the stored table. A null module has been resolved by now, so the
  // template names the program itself.
  if (found) found->module = module;
  return found;
}

QImage ImageOf(HICON icon) {
  return icon == nullptr ? QImage() : icon->picture.toImage();
}

std::vector<BYTE> IconResource(const QImage& picture) {
  // The alpha channel is written because Icon decodes these bytes with BmpAlpha::Keep.
  return detail::EncodeBmpWithAlpha(picture);
}
QCursor ShapeOf(HCURSOR cursor) {
  // No cursor means the plain arrow, so the caller gets a usable shape for null too.
  return cursor == nullptr ? QCursor(Qt::ArrowCursor) : cursor->shape;
}

}  // namespace zun::ui

HMENU LoadMenu(HINSTANCE module, LPCSTR name) {
  const auto id = zun::ui::IdOf(name);
  if (!id) return nullptr;
  const auto items = zun::ui::AllResources().Look<std::vector<zun::ui::MenuResource>>(
      zun::ui::ModuleOrProgram(module),
      [&](const zun::ui::Registered& table) -> std::optional<std::vector<zun::ui::MenuResource>> {
        for (const auto& [menu_id, menu] : table.resources.menus) {
          if (menu_id == *id) return menu;
        }
        return std::nullopt;
      });
  if (!items) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  HMENU menu = CreateMenu();
  // Look returned a copy, so the menu is built with the registry unlocked. Each call makes a new
  // menu.
  zun::ui::AppendItems(menu, *items);
  return menu;
}

HBITMAP LoadBitmap(HINSTANCE module, LPCSTR name) {
  const auto id = zun::ui::IdOf(name);
  if (!id) return nullptr;
  const auto bytes = zun::ui::AllResources().Look<std::vector<BYTE>>(
      zun::ui::ModuleOrProgram(module), [&](const zun::ui::Registered& table) -> std::optional<std::vector<BYTE>> {
        for (const auto& [bitmap_id, bmp] : table.resources.bitmaps) {
          if (bitmap_id == *id) return bmp;
        }
        return std::nullopt;
      });
  if (!bytes) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // Nothing is cached here: each call decodes again and returns a separate bitmap. The last error
  // tells a missing id from data that cannot be decoded.
  const auto image = zun::ui::detail::DecodeBmp(std::span(bytes->data(), bytes->size()));
  if (!image) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return zun::ui::detail::BitmapFromImage(*image);
}

HICON LoadIcon(HINSTANCE module, LPCSTR name) {
  const auto id = zun::ui::IdOf(name);
  if (!id) return nullptr;
  // Ids from 32512 up mean system icons only when no module is given. With a module, the same id
  // is looked up in its own tables; smaller ids without a module go to the program's.
  if (module == nullptr && *id >= 32512) return zun::ui::SystemIcon(*id);
  HICON icon = zun::ui::AllResources().Icon(zun::ui::ModuleOrProgram(module), *id);
  // Icon returns null both for an unknown id and for a picture that fails to decode, so both
  // report this error.
  if (icon == nullptr) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return icon;
}

HCURSOR LoadCursor(HINSTANCE module, LPCSTR name) {
  const auto id = zun::ui::IdOf(name);
  if (!id) return nullptr;
  // The same split as in LoadIcon: the system's cursors need a null module and an id of at least
  // 32512.
  if (module == nullptr && *id >= 32512) return zun::ui::SystemCursor(*id);
  HCURSOR cursor = zun::ui::AllResources().Cursor(zun::ui::ModuleOrProgram(module), *id);
  if (cursor == nullptr) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return cursor;
}

BOOL DestroyCursor(HCURSOR cursor) {
  // A shared cursor is owned by a cache, and deleting it here would leave that cache with a
  // dangling pointer.
  if (cursor == nullptr || cursor->shared) return FALSE;
  delete cursor;
  return TRUE;
}

HICON CreateIconFromBitmap(HBITMAP bitmap) {
  const QImage image = zun::ui::ImageOf(bitmap);
  if (image.isNull()) return nullptr;
  // Not shared: the caller owns this icon and frees it with DestroyIcon.
  return new HICON__{QPixmap::fromImage(image), false};
}

BOOL DestroyIcon(HICON icon) {
  // Only icons made by CreateIconFromBitmap pass here; those from LoadIcon are shared.
  if (icon == nullptr || icon->shared) return FALSE;
  delete icon;
  return TRUE;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
  if (icon == nullptr) return FALSE;
  return zun::ui::detail::DrawImage(hdc, x, y, icon->picture.toImage()) ? TRUE : FALSE;
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH background, UINT flags) {
  // Animation steps and flicker-free backgrounds are refused rather than ignored. DI_NORMAL joins
  // the image and mask bits, so either one is enough.
  if (icon == nullptr || step != 0 || background != nullptr || (flags & DI_NORMAL) == 0) return FALSE;
  QImage picture = icon->picture.toImage();
  // A side of zero or less keeps the icon's own size: 16 by 0 on a 32 by 32 icon draws 16 by 32.
  const QSize size(width > 0 ? width : picture.width(), height > 0 ? height : picture.height());
  if (size != picture.size()) picture = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return zun::ui::detail::DrawImage(hdc, x, y, picture) ? TRUE : FALSE;
}
