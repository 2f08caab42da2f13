// The common dialogs behind a port: file open and save (Windows filter strings, default
// extension, overwrite prompt) and the folder browser. Programs call the Windows functions;
// the process's presenter shows the Qt dialogs, and tests plug a scripted presenter that
// answers them. Paths come back in Windows form when they lie on a drive.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/messages.h"

struct OPENFILENAME {
  DWORD lStructSize;
  HWND hwndOwner;
  // Pairs of description and pattern, each ending in a zero, the list in two zeros.
  LPCSTR lpstrFilter;
  DWORD nFilterIndex;  // 1-based
  LPSTR lpstrFile;     // in: the proposed name; out: the chosen path
  DWORD nMaxFile;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  LPCSTR lpstrDefExt;
};
using LPOPENFILENAME = OPENFILENAME*;

inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;

// FALSE when the user cancelled (or the buffer is too small: CommDlgExtendedError).
BOOL GetOpenFileName(LPOPENFILENAME request);
BOOL GetSaveFileName(LPOPENFILENAME request);
DWORD CommDlgExtendedError();
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

// The folder browser.
struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
struct BROWSEINFO {
  HWND hwndOwner;
  LPCITEMIDLIST pidlRoot;
  LPSTR pszDisplayName;
  LPCSTR lpszTitle;
  UINT ulFlags;
};
inline constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
LPITEMIDLIST SHBrowseForFolder(BROWSEINFO* info);
BOOL SHGetPathFromIDList(LPCITEMIDLIST item, LPSTR path);
void ILFree(LPITEMIDLIST item);

namespace zun::ui {

struct FileDialogRequest {
  enum class Kind { Open, Save, Folder };
  Kind kind;
  HWND owner;
  std::string title;
  // (description, patterns) from the filter string; patterns are separated by ';'.
  std::vector<std::pair<std::string, std::string>> filters;
  int filter_index;  // 0-based
  std::string initial_dir;
  std::string file_name;  // the proposed name (a host path when it was a Windows one)
};

class FileDialogPresenter {
 public:
  virtual ~FileDialogPresenter() = default;
  // The host path chosen, nothing when cancelled.
  virtual std::optional<std::string> Present(const FileDialogRequest& request) = 0;
};

// Makes `presenter` the process's presenter while the object lives.
class ScopedFileDialogPresenter {
 public:
  explicit ScopedFileDialogPresenter(FileDialogPresenter& presenter);
  ~ScopedFileDialogPresenter();
  ScopedFileDialogPresenter(const ScopedFileDialogPresenter&) = delete;
  ScopedFileDialogPresenter& operator=(const ScopedFileDialogPresenter&) = delete;

 private:
  FileDialogPresenter* previous_;
};

// A presenter for tests: records the requests and answers from a script (then cancels).
class ScriptedFileDialogs final : public FileDialogPresenter {
 public:
  void Answer(std::optional<std::string> path) { answers_.push_back(std::move(path)); }
  const std::vector<FileDialogRequest>& Shown() const { return shown_; }
  std::optional<std::string> Present(const FileDialogRequest& request) override;

 private:
  std::deque<std::optional<std::string>> answers_;
  std::vector<FileDialogRequest> shown_;
};

// The Qt dialogs (the presenter when none is set and a QApplication runs).
class QtFileDialogPresenter final : public FileDialogPresenter {
 public:
  std::optional<std::string> Present(const FileDialogRequest& request) override;
};

// The filter pairs of a Windows filter string ("Text (*.txt)\0*.txt\0\0").
std::vector<std::pair<std::string, std::string>> ParseFileFilter(LPCSTR filter);

}  // namespace zun::ui
