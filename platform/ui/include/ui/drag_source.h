// Dragging files out of a window: what a program calls when the user drags items it shows
// (pictures of a folder, say) to another program or to another of its own windows. The
// data carries a list of files (the CF_HDROP format); other programs receive them as file
// locations (URLs), and a window of this process that takes dropped files gets WM_DROPFILES
// (ui/drop_files.h). The drag runs on the window's thread until the button is released over
// a target (dropped) or Escape is pressed (cancelled).
#pragma once

#include <string>
#include <vector>

#include "ui/user.h"

// The format of a list of files.
inline constexpr UINT CF_HDROP = 15;

// What a drop does with the data: the source allows some, the target takes one.
inline constexpr DWORD DROPEFFECT_NONE = 0;
inline constexpr DWORD DROPEFFECT_COPY = 1;
inline constexpr DWORD DROPEFFECT_MOVE = 2;

// How a drag ended.
inline constexpr HRESULT DRAGDROP_S_DROP = 0x00040100;
inline constexpr HRESULT DRAGDROP_S_CANCEL = 0x00040101;

namespace zun::ui {

// The data a drag carries: local files by path (UTF-8, as DragQueryFile gives them).
class DragData {
 public:
  DragData() = default;
  explicit DragData(std::vector<std::string> files) : files_(std::move(files)) {}

  // Whether the data is offered in `format` (CF_HDROP while it holds files).
  bool HasFormat(UINT format) const { return format == CF_HDROP && !files_.empty(); }
  const std::vector<std::string>& Files() const { return files_; }

 private:
  std::vector<std::string> files_;
};

// Drags `data` out of `source` (a window of this process), offering the effects
// `ok_effects` (DROPEFFECT_COPY, DROPEFFECT_MOVE or both; copy is proposed first), and
// returns when the drag ends and a target that took the data has read it (waiting a few
// seconds at most for a target that never says so). DRAGDROP_S_DROP: a target took the
// data, `*effect` says how
// (after a move the target has the files; the source removes what is left of them).
// DRAGDROP_S_CANCEL: nobody took it (Escape, or released over no target), `*effect` is
// DROPEFFECT_NONE. E_INVALIDARG for empty data, no effect offered or a null `effect`;
// E_HANDLE for a window that is not this process's.
HRESULT DoDragDrop(HWND source, const DragData& data, DWORD ok_effects, DWORD* effect);

}  // namespace zun::ui
