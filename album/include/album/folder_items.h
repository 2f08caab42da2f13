// The items of the folder shown (its sub-folders and pictures, each picture with its
// thumbnail), the selection and the current item; and the folder loading that fills it.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "album/picture.h"

namespace zun::album {

class ThumbnailCache;

// The ways `Select` changes the selection.
enum class SelectMode : int {
  Single = -1,
  Toggle = 0,
  Block = 2,
  All = 4,
  Left = 5,
  Right = 6,
  Up = 7,
  Down = 8,
};

struct FolderItem {
  LONG width = 0;  // of the picture, not of its thumbnail
  LONG height = 0;
  int index = 0;  // 1-based
  int bit_count = 0;
  DWORD file_size = 0;
  PictureKind kind = PictureKind::None;
  std::string name;
  std::int64_t last_write_time = 0;  // seconds since 1970, UTC
  bool selected = false;
  int thumbnail_width = 0;  // the size the grid draws the thumbnail at
  int thumbnail_height = 0;
  HeaderBlock thumbnail_header;
  BitsBlock thumbnail_bits;
  bool IsFolder() const { return kind == PictureKind::Folder; }
};

struct FolderContents {
  std::string folder_path;  // ends in "\"
  int current_index = 0;    // 1-based; 0 when there is none
  int folder_count = 0;     // the folder items come first
  DWORD total_size = 0;
  std::vector<FolderItem> items;
  int ItemCount() const { return static_cast<int>(items.size()); }
  FolderItem* Current() {
    return current_index >= 1 && current_index <= ItemCount() ? &items[current_index - 1] : nullptr;
  }
  const FolderItem* Current() const {
    return current_index >= 1 && current_index <= ItemCount() ? &items[current_index - 1] : nullptr;
  }
  FolderItem* Item(int index) { return index >= 1 && index <= ItemCount() ? &items[index - 1] : nullptr; }
};

// The thumbnail's size in the grid: 80 along the longer side, the other in proportion, at
// least 1.
std::pair<int, int> FitThumbnailSize(LONG width, LONG height);

// A time in local time packed as year << 53 | month << 49 | day << 44 | hour << 39 |
// minute << 33 | second << 27.
ULONGLONG PackLocalTime(std::time_t time);

// A directory entry as the folder search gives it.
struct FoundFile {
  std::string name;
  bool directory = false;
  bool hidden = false;
  DWORD size = 0;
  std::time_t creation_time = 0;
  std::time_t last_write_time = 0;
};

// Builds the thumbnail blocks of a file's picture of width x height from `picture` (that
// picture, or it read at a reduced size): the picture itself when it is at most 240 pixels
// each way, else sampled down to its grid size.
struct Thumbnail {
  HeaderBlock header;
  BitsBlock bits;
};
std::optional<Thumbnail> MakeThumbnail(const Picture& picture, LONG width, LONG height);

class CFolderItemList {
 public:
  // `cache` may be null (nothing cached). `selected_paths` is the main frame's list of the
  // selected pictures' full paths.
  CFolderItemList(ThumbnailCache* cache, std::vector<std::string>& selected_paths)
      : cache_(cache), selected_paths_(selected_paths) {}

  // Appends an item for a directory entry; a picture whose thumbnail cannot be had is left
  // out again.
  void AddFile(PictureKind kind, const FoundFile& file, const std::string& folder_path);
  void Clear();
  void Select(int index, SelectMode mode, int columns);
  bool EnsureItem(const std::string& full_path);
  void SetCurrentByName(const std::string& name);
  std::pair<LONG, LONG> GetCurrentPictureSize() const;
  void RemoveLast();

  // Lists the folder: its sub-folders (hidden and system ones left out), then its picture
  // files that can be read. `step` is called once per entry of the folder (the progress
  // dialog's steps). Returns the number of entries the first pass counted.
  int LoadFolder(const std::string& folder_path, const std::function<void(int total)>& begin,
                 const std::function<void()>& step);

  FolderContents* Contents() { return contents_ ? &*contents_ : nullptr; }
  const FolderContents* Contents() const { return contents_ ? &*contents_ : nullptr; }
  std::vector<std::string>& SelectedPaths() { return selected_paths_; }

 private:
  bool LoadThumbnail(FolderItem& item, const FoundFile& file, const std::string& folder_path);

  ThumbnailCache* cache_;
  std::vector<std::string>& selected_paths_;
  std::optional<FolderContents> contents_;
  // The files the imaging library refused (path, times and size) in this run.
  std::set<std::string> rejected_;
};

// The directory entries of a folder (a Windows or host path): "." and ".." first where the
// folder has a parent, then the entries by name without regard to letter case; empty when
// it cannot be read.
std::vector<FoundFile> SearchFolder(const std::string& folder_path);

}  // namespace zun::album
