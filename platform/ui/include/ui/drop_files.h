// Files dropped on a window from other programs (a file manager, or any program that drags
// file locations). A window that accepts them (DragAcceptFiles, or WS_EX_ACCEPTFILES when it
// is made) is posted WM_DROPFILES with a drop handle in wParam when files are dropped on it
// or on a child of it that does not take them itself. DragQueryFile reads the paths,
// DragQueryPoint where they were dropped (in the receiving window's client coordinates);
// the receiver frees the handle with DragFinish. Only local files are handed over: a drop
// that carries no local file is refused while it is dragged.
#pragma once

#include <string>
#include <vector>

#include "ui/user.h"

struct HDROP__;
using HDROP = HDROP__*;

inline constexpr UINT WM_DROPFILES = 0x0233;
inline constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010;

// Starts (accept TRUE) or stops taking dropped files; for a window of this process.
void DragAcceptFiles(HWND hwnd, BOOL accept);
// With index 0xFFFFFFFF: the number of files. With a null `file`: the length of path
// `index` in bytes (UTF-8), without its terminating zero. Otherwise copies the path,
// cut to size - 1 bytes and zero-terminated, and returns the bytes copied. 0 for a bad
// handle or index.
UINT DragQueryFile(HDROP drop, UINT index, LPSTR file, UINT size);
// Where the files were dropped; TRUE when that was in the client area.
BOOL DragQueryPoint(HDROP drop, LPPOINT point);
// Frees the handle; a handle that is not (or no longer) a drop is ignored.
void DragFinish(HDROP drop);

namespace zun::ui {

// A drop handle holding `paths`, dropped at `point` of a window's client area; freed with
// DragFinish. What the window layer posts, and what a test or a program hands a window that
// takes dropped files.
HDROP MakeDrop(std::vector<std::string> paths, POINT point);

}  // namespace zun::ui
