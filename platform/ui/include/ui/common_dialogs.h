// The common dialogs behind a port: file open and save (Windows filter strings, default
// extension, overwrite prompt), the folder browser, and the colour and font choosers. Programs call the Windows
// functions; the process's presenter shows the Qt dialogs, and tests plug a scripted presenter that answers them. Paths
// come back in Windows form when they lie on a drive.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/gdi.h"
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

// The colour chooser.
struct CHOOSECOLOR {
  DWORD lStructSize;
  HWND hwndOwner;
  HWND hInstance;
  COLORREF rgbResult;      // in with CC_RGBINIT: the colour offered; out: the colour chosen
  COLORREF* lpCustColors;  // 16 custom colours, kept by the caller
  DWORD Flags;
};
inline constexpr DWORD CC_RGBINIT = 0x0001;
inline constexpr DWORD CC_FULLOPEN = 0x0002;
BOOL ChooseColor(CHOOSECOLOR* request);

// The font chooser.
struct CHOOSEFONT {
  DWORD lStructSize;
  HWND hwndOwner;
  HDC hDC;
  LOGFONT* lpLogFont;  // in with CF_INITTOLOGFONTSTRUCT: the font offered; out: the font chosen
  INT iPointSize;      // out: tenths of a point
  DWORD Flags;
  COLORREF rgbColors;  // with CF_EFFECTS: in the colour offered, out the colour chosen
};
inline constexpr DWORD CF_SCREENFONTS = 0x0001;
inline constexpr DWORD CF_INITTOLOGFONTSTRUCT = 0x0040;
inline constexpr DWORD CF_EFFECTS = 0x0100;
BOOL ChooseFont(CHOOSEFONT* request);

namespace zun::ui {

// What the colour and font choosers answer with.
struct FontChoice {
  std::string face;
  int points = 10;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike_out = false;
  COLORREF colour = 0;
};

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
  // The colour chosen starting from `initial`, nothing when cancelled.
  virtual std::optional<COLORREF> PresentColour(HWND owner, COLORREF initial) = 0;
  // The font chosen starting from `initial`, nothing when cancelled.
  virtual std::optional<FontChoice> PresentFont(HWND owner, const FontChoice& initial) = 0;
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
  void AnswerColour(std::optional<COLORREF> colour) { colours_.push_back(colour); }
  void AnswerFont(std::optional<FontChoice> font) { fonts_.push_back(std::move(font)); }
  const std::vector<FileDialogRequest>& Shown() const { return shown_; }
  // The colours and fonts the choosers were opened with.
  const std::vector<COLORREF>& ColoursOffered() const { return colours_offered_; }
  const std::vector<FontChoice>& FontsOffered() const { return fonts_offered_; }
  std::optional<std::string> Present(const FileDialogRequest& request) override;
  std::optional<COLORREF> PresentColour(HWND owner, COLORREF initial) override;
  std::optional<FontChoice> PresentFont(HWND owner, const FontChoice& initial) override;

 private:
  std::deque<std::optional<std::string>> answers_;
  std::deque<std::optional<COLORREF>> colours_;
  std::deque<std::optional<FontChoice>> fonts_;
  std::vector<FileDialogRequest> shown_;
  std::vector<COLORREF> colours_offered_;
  std::vector<FontChoice> fonts_offered_;
};

// The Qt dialogs (the presenter when none is set and a QApplication runs).
class QtFileDialogPresenter final : public FileDialogPresenter {
 public:
  std::optional<std::string> Present(const FileDialogRequest& request) override;
  std::optional<COLORREF> PresentColour(HWND owner, COLORREF initial) override;
  std::optional<FontChoice> PresentFont(HWND owner, const FontChoice& initial) override;
};

// The filter pairs of a Windows filter string ("Text (*.txt)\0*.txt\0\0").
std::vector<std::pair<std::string, std::string>> ParseFileFilter(LPCSTR filter);

}  // namespace zun::ui
