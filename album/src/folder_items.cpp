/*
 * Builds and keeps the list of folders and pictures shown for one folder, with their thumbnails
 * and selection. LoadFolder reads the directory through SearchFolder, and AddFile appends each
 * entry and has LoadThumbnail fill in a picture. Thumbnails come from the cache when it has them,
 * otherwise from the file, and are then saved for the next time. Items are numbered from 1 in list
 * order, which the row and column arithmetic of Select depends on; a current index of 0 means that
 * no item is current. The selected paths are kept beside the items' own flags and hold files, not
 * folders.
 */
#include "album/folder_items.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "album/thumbnail_cache.h"
#include "win/paths.h"

namespace zun::album {
namespace {

// Side in pixels of the square into which FitThumbnailSize fits a thumbnail.
constexpr int kThumbnailSide = 80;
// Pictures of at most this many pixels each way are kept whole as their own thumbnail.
constexpr LONG kWholeThumbnailSide = 240;

// Gives the row of an item numbered from 1: with 4 columns, item 4 gives (4 + 3) / 4 = 1 and item
// 5 gives (5 + 3) / 4 = 2. b must be above zero.
int RoundUpDivide(int a, int b) {
  return (a + b - 1) / b;
}

// Plain joining, so the folder must already end in a slash; AddFile sees to that with WithSlash.
std::string FullPath(const std::string& folder_path, const std::string& name) {
  return folder_path + name;
}

// The folder of a Windows path, ending in "\".
std::string WithSlash(std::string path) {
  if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '\\';
  return path;
}

// Orders names by their bytes with the ASCII letters taken in upper case.
bool LessIgnoringCase(const std::string& a, const std::string& b) {
  auto upper = [](char c) {
    // Through unsigned char, bytes above 127 sort after the ASCII ones and not before them as
    // negative numbers. Since letters compare in upper case, "_" (95) comes after "Z" (90).
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'a' && byte <= 'z' ? byte - ('a' - 'A') : byte;
  };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&upper](char x, char y) { return upper(x) < upper(y); });
}

// A file's path with its two times and its size: a new version of the file is tried anew.
std::string RejectionKey(const ShortMapRecord& record) {
  return std::string(record.path) + '|' + std::to_string(record.creationTime) + '|' +
         std::to_string(record.lastWriteTime) + '|' + std::to_string(record.fileSize);
}

}  // namespace

// Scales the longer side to 80 and the other in proportion: 1600 x 1200 gives 80 x 60, and a small
// 40 x 20 grows to 80 x 40. The product is taken in 64 bits so that a large side cannot overflow.
// Very thin pictures would round down to 0, as 10000 x 50 does, so each side is at least 1. Equal
// sides, even 0 x 0, give 80 x 80 without a division.
std::pair<int, int> FitThumbnailSize(LONG width, LONG height) {
  int w = kThumbnailSide;
  int h = kThumbnailSide;
  if (height < width) {
    h = static_cast<int>(static_cast<std::int64_t>(height) * kThumbnailSide / width);
  } else if (width < height) {
    w = static_cast<int>(static_cast<std::int64_t>(width) * kThumbnailSide / height);
  }
  return {std::max(w, 1), std::max(h, 1)};
}

// Packs a local time into one number with the larger units in the higher bits, so later local
// times compare greater. Seconds start at bit 27, minutes at 33, hours at 39, days at 44, months
// at 49 and the year at 53; the low 27 bits stay zero. For 5 March, 3 goes to bit 49 and 5 to bit
// 44. LoadThumbnail uses these values to recognise a version of a file.
ULONGLONG PackLocalTime(std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  return (static_cast<ULONGLONG>(local.tm_year + 1900) << 53) | (static_cast<ULONGLONG>(local.tm_mon + 1) << 49) |
         (static_cast<ULONGLONG>(local.tm_mday) << 44) | (static_cast<ULONGLONG>(local.tm_hour) << 39) |
         (static_cast<ULONGLONG>(local.tm_min) << 33) | (static_cast<ULONGLONG>(local.tm_sec) << 27);
}

// width and height are those of the picture in the file, which may exceed those of the picture
// passed in. Returns nothing for an empty picture or when either block cannot be made; the owners
// free whatever was already allocated.
std::optional<Thumbnail> MakeThumbnail(const Picture& picture, LONG width, LONG height) {
  if (!picture) return std::nullopt;
  // The thumbnail's header block holds at least what the cache writes for its depth.
  const DWORD header_size = std::max(picture.header_length, CacheHeaderSize(*picture.header));
  HeaderBlock header(static_cast<ImageHeaderBmp*>(AllocImageHeaderBmp(header_size)));
  if (!header) return std::nullopt;
  // The block is at least header_length long, so this copy fits; it brings over the depth and
  // whatever else the picture's header block holds.
  std::memcpy(header.get(), picture.header.get(), picture.header_length);
  if (width > kWholeThumbnailSide || height > kWholeThumbnailSide) {
    // Sampled down to the grid size of the file's picture (the picture read may be smaller).
    const auto [w, h] = FitThumbnailSize(width, height);
    // The target header must carry its final size before CreateThumbnailImage is given it. A 1600
    // x 1200 picture at 24 bits becomes 80 x 60 with rows of 240 bytes, 14400 in all. Pictures
    // within the limit skip this and keep their own size.
    header->biWidth = w;
    header->biHeight = h;
    header->biSizeImage = RowStride(w, picture.BitCount()) * static_cast<DWORD>(h);
  }
  BitsBlock bits(CreateThumbnailImage(picture.header.get(), picture.bits.get(), header.get(), 0));
  if (!bits) return std::nullopt;
  return Thumbnail{std::move(header), std::move(bits)};
}

// Returns the entries in display order, or an empty list when the folder cannot be opened.
std::vector<FoundFile> SearchFolder(const std::string& folder_path) {
  std::vector<FoundFile> found;
  std::error_code ec;
  const std::filesystem::path host = zun::win::HostPath(folder_path);
  std::filesystem::directory_iterator it(host, ec);
  if (ec) return found;
  // A folder below a drive's root lists "." and ".." first, as the system's search does.
  const std::string windows = zun::win::WindowsPath(host);
  // Both the host's root and a bare drive such as "C:\" count as roots, and these get no "." or
  // ".." entries.
  const bool root = host == host.root_path() || (windows.size() <= 3 && windows.size() >= 2 && windows[1] == ':');
  auto add = [&found](const std::string& name, const std::filesystem::path& path) {
    struct stat info {};
    // stat follows links, so a link to a folder counts as a folder; a broken link or a file that
    // has just vanished is left out.
    if (::stat(path.c_str(), &info) != 0) return;
    FoundFile file;
    file.name = name;
    file.directory = S_ISDIR(info.st_mode);
    // A leading dot marks a hidden name, but the two entries for the folder and its parent are
    // exempt, so ".." can still be listed.
    file.hidden = !name.empty() && name[0] == '.' && name != "." && name != "..";
    file.size = static_cast<DWORD>(info.st_size);
    // st_ctime is the time of the last status change, so a rename or a change of permissions also
    // gives the file a new creation_time here.
    file.creation_time = info.st_ctime;
    file.last_write_time = info.st_mtime;
    found.push_back(std::move(file));
  };
  if (!root) {
    add(".", host);
    add("..", host.parent_path());
  }
  // Sorting starts after the dot entries to keep them in front. The count is taken from the list
  // because a root has none and add can drop one.
  const std::size_t first_named = found.size();
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    add(it->path().filename().string(), it->path());
  }
  // The system's search lists a folder by name without regard to letter case (the host's
  // own order is arbitrary); names equal but for case keep a fixed order by their bytes.
  std::sort(found.begin() + static_cast<std::ptrdiff_t>(first_named), found.end(),
            [](const FoundFile& a, const FoundFile& b) {
              if (LessIgnoringCase(a.name, b.name)) return true;
              // Neither name being less means they are equal but for case; the byte order then
              // puts "B.jpg" before "b.jpg".
              if (LessIgnoringCase(b.name, a.name)) return false;
              return a.name < b.name;
            });
  return found;
}

// The first file added creates contents_ and fixes its folder; later calls keep that folder
// whatever they pass. Folders and files of kind None stay in the list without a thumbnail, while a
// picture whose thumbnail cannot be made is taken out again.
void CFolderItemList::AddFile(PictureKind kind, const FoundFile& file, const std::string& folder_path) {
  if (!contents_) {
    contents_.emplace();
    contents_->folder_path = WithSlash(folder_path);
  }
  FolderItem& item = contents_->items.emplace_back();
  // Read after the item was appended, so the first item gets 1.
  item.index = contents_->ItemCount();
  item.name = file.name;
  item.file_size = file.size;
  item.last_write_time = file.last_write_time;
  contents_->total_size += file.size;
  if (kind == PictureKind::Folder) {
    item.kind = PictureKind::Folder;
    ++contents_->folder_count;
    return;
  }
  if (kind == PictureKind::None) return;
  item.kind = kind;
  // RemoveLast destroys the object behind item, so nothing may use that reference after this line.
  if (!LoadThumbnail(item, file, contents_->folder_path)) RemoveLast();
}

// Tries the cache, then the list of refused files, then the file itself. False tells AddFile to
// drop the item, and the item's picture fields are filled in just on the ways that return true.
bool CFolderItemList::LoadThumbnail(FolderItem& item, const FoundFile& file, const std::string& folder_path) {
  const std::string path = FullPath(folder_path, file.name);
  ShortMapRecord record{};
  record.creationTime = PackLocalTime(file.creation_time);
  record.lastWriteTime = PackLocalTime(file.last_write_time);
  record.fileSize = file.size;
  // The record's path is a fixed array that must also hold the terminator; a longer path could not
  // be keyed, so such a file is not listed.
  if (path.size() >= sizeof record.path) return false;
  std::memcpy(record.path, path.c_str(), path.size() + 1);
  if (cache_ != nullptr && cache_->Get(record)) {
    item.width = record.width;
    item.height = record.height;
    item.bit_count = record.header->biBitCount;
    // On a hit the item takes ownership of the two blocks the cache put in the record and frees
    // them later.
    item.thumbnail_header.reset(record.header);
    item.thumbnail_bits.reset(record.bits);
    // Measured from the thumbnail, not the picture, yet with the same result: 1600 x 1200 is
    // stored as 80 x 60, which fits to 80 x 60 again.
    std::tie(item.thumbnail_width, item.thumbnail_height) =
        FitThumbnailSize(item.thumbnail_header->biWidth, item.thumbnail_header->biHeight);
    return true;
  }
  // A file the imaging library refused is left out without being read again while its
  // times and size stay the same.
  const std::string version = RejectionKey(record);
  if (rejected_.contains(version)) return false;
  // A file whose pixels do not decode shows what the library's image holds then (blank);
  // one whose header the library refuses is left out.
  const std::optional<ThumbnailSource> source = LoadThumbnailSource(path, item.kind, kWholeThumbnailSide);
  if (!source) {
    // Recorded just for a refused file; when MakeThumbnail fails below, the file is tried again at
    // the next load.
    rejected_.insert(version);
    return false;
  }
  std::optional<Thumbnail> thumbnail = MakeThumbnail(source->picture, source->width, source->height);
  if (!thumbnail) return false;
  item.width = source->width;
  item.height = source->height;
  item.bit_count = source->bit_count;
  std::tie(item.thumbnail_width, item.thumbnail_height) = FitThumbnailSize(item.width, item.height);
  // The cache keeps sizes in 16 bits: larger pictures are made anew at each showing.
  if (cache_ != nullptr && item.width <= 0xFFFF && item.height <= 0xFFFF) {
    ShortMapRecord entry{};
    entry.creationTime = record.creationTime;
    entry.lastWriteTime = record.lastWriteTime;
    entry.fileSize = record.fileSize;
    std::memcpy(entry.path, record.path, sizeof entry.path);
    entry.width = static_cast<WORD>(item.width);
    entry.height = static_cast<WORD>(item.height);
    entry.bitCount = static_cast<BYTE>(item.bit_count);
    // The entry borrows these blocks. Save has to run before the moves below, which leave the
    // thumbnail's pointers null and make the item the owner.
    entry.header = thumbnail->header.get();
    entry.bits = thumbnail->bits.get();
    cache_->Save(entry);
  }
  item.thumbnail_header = std::move(thumbnail->header);
  item.thumbnail_bits = std::move(thumbnail->bits);
  return true;
}

// Leaves rejected_ alone, so files refused once are still skipped when the folder is loaded again.
void CFolderItemList::Clear() {
  contents_.reset();
}

// Taking the last item needs no renumbering, because the others keep index = position. A list that
// becomes empty is dropped altogether, and the next AddFile starts a new one.
void CFolderItemList::RemoveLast() {
  if (!contents_ || contents_->items.empty()) return;
  const int removed = contents_->ItemCount();
  contents_->items.pop_back();
  if (contents_->current_index == removed) contents_->current_index = 0;
  if (contents_->items.empty()) contents_.reset();
}

// Changes the items' flags, selected_paths_ and the current item together. index counts from 1 and
// is ignored by All and the arrow modes; columns is the grid's width, raised to at least 1 because
// it is used as a divisor.
void CFolderItemList::Select(int index, SelectMode mode, int columns) {
  if (!contents_) return;
  FolderContents& c = *contents_;
  const int count = c.ItemCount();
  columns = std::max(columns, 1);
  auto path_of = [&c](const FolderItem& item) { return FullPath(c.folder_path, item.name); };
  // Makes target the sole selected item. An index without an item still clears the selection but
  // leaves the current index alone. A folder can be selected this way, though its path is not
  // collected.
  auto single = [&](int target) {
    selected_paths_.clear();
    for (auto& item : c.items) item.selected = false;
    FolderItem* item = c.Item(target);
    if (item == nullptr) return;
    c.current_index = target;
    item->selected = true;
    if (!item->IsFolder()) selected_paths_.push_back(path_of(*item));
  };
  switch (mode) {
    case SelectMode::Single:
      single(index);
      break;
    case SelectMode::Toggle: {
      // A folder chosen singly must not stay selected beside files, so folders lose their mark
      // first. Toggling a folder itself does no more than that.
      for (auto& item : c.items) {
        if (item.IsFolder()) item.selected = false;
      }
      FolderItem* item = c.Item(index);
      if (item == nullptr || item->IsFolder()) break;
      item->selected = !item->selected;
      const std::string path = path_of(*item);
      if (item->selected) {
        selected_paths_.push_back(path);
      } else {
        std::erase(selected_paths_, path);
      }
      c.current_index = index;
      break;
    }
    case SelectMode::Block: {
      selected_paths_.clear();
      // Without a current item the clicked one becomes the anchor. The list is cleared again
      // afterwards because single may have added a path that the loop below adds too.
      if (c.Current() == nullptr) single(index);
      selected_paths_.clear();
      // current_index is not moved, so the next block is stretched from the same anchor. With 4
      // columns, anchor 2 and index 7 cover columns 2 to 3 and rows 1 to 2: items 2, 3, 6 and 7.
      const int anchor = c.current_index;
      // Columns count from 1; a multiple of the width, such as 8 with 4 columns, has remainder 0
      // and belongs to the last column.
      auto column_of = [columns](int i) { return i % columns == 0 ? columns : i % columns; };
      auto row_of = [columns](int i) { return RoundUpDivide(i, columns); };
      const int left = std::min(column_of(anchor), column_of(index));
      const int right = std::max(column_of(anchor), column_of(index));
      const int top = std::min(row_of(anchor), row_of(index));
      const int bottom = std::max(row_of(anchor), row_of(index));
      for (auto& item : c.items) {
        const int col = column_of(item.index);
        const int row = row_of(item.index);
        item.selected = !item.IsFolder() && col >= left && col <= right && row >= top && row <= bottom;
        if (item.selected) selected_paths_.push_back(path_of(item));
      }
      break;
    }
    case SelectMode::All:
      selected_paths_.clear();
      for (auto& item : c.items) {
        item.selected = !item.IsFolder();
        if (item.selected) selected_paths_.push_back(path_of(item));
      }
      // The last item becomes current, so a following arrow key starts from the end of the list.
      c.current_index = count;
      break;
    case SelectMode::Left:
    case SelectMode::Right:
    case SelectMode::Up:
    case SelectMode::Down: {
      if (c.Current() == nullptr) {
        single(1);
        break;
      }
      const int current = c.current_index;
      const int row = RoundUpDivide(current, columns);
      const int last_row = RoundUpDivide(count, columns);
      int target = current;
      // Left stops at the start of a row. The test uses 1 % columns and not 1, because in a single
      // column each remainder is 0 and Left must then never move.
      if (mode == SelectMode::Left && current != 1 && current % columns != 1 % columns) target = current - 1;
      if (mode == SelectMode::Right && current % columns != 0 && current != count) target = current + 1;
      if (mode == SelectMode::Up && row != 1) target = current - columns;
      // The last row may be short: with 10 items in 4 columns, Down from item 7 would reach 11, so
      // it stays on 7.
      if (mode == SelectMode::Down && row != last_row && current + columns <= count) target = current + columns;
      // At an edge nothing changes, so a selection of several files survives an arrow key that
      // cannot move.
      if (target != current) single(target);
      break;
    }
  }
}

// Looks in the list first, ignoring letter case, and then on disk for the exact name. A file found
// there is appended, so it stands last and not in its sorted place.
bool CFolderItemList::EnsureItem(const std::string& full_path) {
  if (contents_) {
    for (const auto& item : contents_->items) {
      if (zun::win::EqualsIgnoreCase(FullPath(contents_->folder_path, item.name), full_path)) return true;
    }
  }
  const auto slash = full_path.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? std::string() : full_path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? full_path : full_path.substr(slash + 1);
  for (const FoundFile& file : SearchFolder(folder)) {
    if (file.name == name && !file.directory) {
      AddFile(IsPictureFile(name), file, contents_ ? contents_->folder_path : folder);
      break;
    }
  }
  return true;
}

// Moves the current index without touching the selection. The first match wins, and an unknown
// name leaves things as they were.
void CFolderItemList::SetCurrentByName(const std::string& name) {
  if (!contents_) return;
  for (const auto& item : contents_->items) {
    if (zun::win::EqualsIgnoreCase(item.name, name)) {
      contents_->current_index = item.index;
      return;
    }
  }
}

// Gives the size of the picture itself, not of its thumbnail, and 0 x 0 when no item is current.
std::pair<LONG, LONG> CFolderItemList::GetCurrentPictureSize() const {
  const FolderItem* item = contents_ ? contents_->Current() : nullptr;
  return item == nullptr ? std::pair<LONG, LONG>{0, 0} : std::pair<LONG, LONG>{item->width, item->height};
}

// Appends to whatever the list holds, and AddFile keeps an existing folder path, so Clear has to
// come before loading another folder. Two passes put folders ahead of files. The result counts
// directory entries except ".", including those that are not listed, and is not the number of
// items.
int CFolderItemList::LoadFolder(const std::string& folder_path, const std::function<void(int total)>& begin,
                                const std::function<void()>& step) {
  const std::string folder = WithSlash(folder_path);
  const std::vector<FoundFile> entries = SearchFolder(folder);
  int counted = 0;
  for (const FoundFile& file : entries) {
    if (file.name == ".") continue;
    ++counted;
    if (file.directory && !file.hidden) AddFile(PictureKind::Folder, file, folder);
  }
  // Called after the first pass, when the total is known, and before any picture is read, which is
  // the slow part.
  if (begin) begin(counted);
  for (const FoundFile& file : entries) {
    if (step) step();
    if (file.directory) continue;
    if (file.size == 0) continue;
    const PictureKind kind = IsPictureFile(file.name);
    if (kind == PictureKind::None) continue;
    // Unreadable files are passed over before any decoding, so they do not end up in rejected_.
    if (::access(zun::win::HostPath(folder + file.name).c_str(), R_OK) != 0) continue;
    AddFile(kind, file, folder);
  }
  // Nothing is current after loading. The list may be missing here, when no entry was added or
  // each one was removed again.
  if (contents_) contents_->current_index = 0;
  return counted;
}

}  // namespace zun::album
