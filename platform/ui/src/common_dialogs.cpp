/*
 * Implements the Windows file, colour, font and folder dialog calls on top of a replaceable
 * presenter. Each call turns its Windows structure into a plain request, hands it to
 * CurrentPresenter() and writes the answer back only if the user chose something. The presenter is
 * Qt's unless a ScopedFileDialogPresenter has installed another, such as ScriptedFileDialogs with
 * its queued answers. File paths cross between Windows and host form on the way in and out. The
 * error code that CommDlgExtendedError reports is kept per thread and set by the open and save
 * dialogs alone.
 */
#include "ui/common_dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "ui/user.h"
#include "win/msgbox.h"
#include "win/paths.h"

// The caller sees only a pointer to this. It holds the chosen folder as a Windows path, for
// SHGetPathFromIDList to copy out.
struct ITEMIDLIST {
  std::string path;
};

namespace zun::ui {
namespace {

// Not owned; null selects the Qt presenter.
std::atomic<FileDialogPresenter*> presenter{nullptr};
thread_local DWORD last_error = 0;

FileDialogPresenter& CurrentPresenter() {
  static QtFileDialogPresenter qt;
  // Loaded once, so the null test and the dereference see the same pointer even if another thread
  // swaps it.
  FileDialogPresenter* set = presenter.load();
  return set != nullptr ? *set : qt;
}

// A Windows path given to the dialog is shown as the host path it names.
std::string HostForm(const char* path) {
  if (path == nullptr || *path == '\0') return std::string();
  const std::string text(path);
  // A colon as second character, as in "C:\Data", marks a Windows path. Other text, such as a bare
  // file name, passes unchanged.
  if (text.size() >= 2 && text[1] == ':') return zun::win::HostPath(text).string();
  return text;
}

bool HasExtension(const std::string& path) {
  return std::filesystem::path(path).has_extension();
}

BOOL RunFileDialog(LPOPENFILENAME request, FileDialogRequest::Kind kind) {
  // Cleared before the arguments are checked, so bad arguments and a cancelled dialog both return
  // FALSE with error 0.
  last_error = 0;
  if (request == nullptr || request->lpstrFile == nullptr || request->nMaxFile == 0) return FALSE;
  // nFilterIndex counts from 1 and filter_index from 0: 2 becomes 1, and both 1 and 0 select the
  // first pair.
  FileDialogRequest shown{kind,
                          request->hwndOwner,
                          request->lpstrTitle != nullptr ? request->lpstrTitle : "",
                          ParseFileFilter(request->lpstrFilter),
                          request->nFilterIndex > 0 ? static_cast<int>(request->nFilterIndex) - 1 : 0,
                          HostForm(request->lpstrInitialDir),
                          HostForm(request->lpstrFile)};
  // Runs until the user cancels or a path passes the checks below; each continue shows the dialog
  // again.
  for (;;) {
    auto chosen = CurrentPresenter().Present(shown);
    if (!chosen || chosen->empty()) return FALSE;
    std::string path = *chosen;
    // The extension is added before the overwrite check, so the question is about the name really
    // saved: "report" with default "txt" is looked up as "report.txt".
    if (kind == FileDialogRequest::Kind::Save && request->lpstrDefExt != nullptr && *request->lpstrDefExt != '\0' &&
        !HasExtension(path)) {
      path += ".";
      path += request->lpstrDefExt;
    }
    // The Qt presenter already offers existing files only, but another presenter may return any
    // path. A missing file brings the same request back without a message.
    if (kind == FileDialogRequest::Kind::Open && (request->Flags & OFN_FILEMUSTEXIST) != 0 &&
        !std::filesystem::exists(path)) {
      continue;
    }
    if (kind == FileDialogRequest::Kind::Save && (request->Flags & OFN_OVERWRITEPROMPT) != 0 &&
        std::filesystem::exists(path)) {
      const std::string question =
          std::filesystem::path(path).filename().string() + " already exists.\nDo you want to replace it?";
      const std::string caption = shown.title.empty() ? "Save As" : shown.title;
      if (MessageBox(request->hwndOwner, question.c_str(), caption.c_str(), MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
        // After a No, the dialog returns with the refused name filled in, ready to be changed.
        shown.file_name = path;
        continue;
      }
    }
    const std::string answer = zun::win::WindowsPath(path);
    // The terminating null needs room too: a 10-byte path fits nMaxFile = 11 but not 10. On
    // failure the caller's buffer keeps its old content.
    if (answer.size() + 1 > request->nMaxFile) {
      last_error = FNERR_BUFFERTOOSMALL;
      return FALSE;
    }
    std::memcpy(request->lpstrFile, answer.c_str(), answer.size() + 1);
    return TRUE;
  }
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ParseFileFilter(LPCSTR filter) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (filter == nullptr) return pairs;
  const char* at = filter;
  // The filter is a run of null-terminated strings, description then patterns, closed by an extra
  // null. "Text\0*.txt\0\0" gives one pair, and the loop then stops at the extra null.
  while (*at != '\0') {
    std::string description = at;
    at += description.size() + 1;
    std::string patterns = at;
    // Empty patterns mean that at already stands on the closing null. It is not stepped over, so
    // the loop test still finds it and nothing beyond the list is read.
    at += patterns.size() + (*at != '\0' || !patterns.empty() ? 1 : 0);
    // A description without a pattern filters nothing out.
    if (patterns.empty()) patterns = "*.*";
    pairs.emplace_back(std::move(description), std::move(patterns));
    if (*(at - 1) != '\0') break;
  }
  return pairs;
}

// exchange remembers the presenter in force before, so scopes can nest, provided they end in
// reverse order. The given presenter is held by address and must outlive the scope.
ScopedFileDialogPresenter::ScopedFileDialogPresenter(FileDialogPresenter& set) : previous_(presenter.exchange(&set)) {}
ScopedFileDialogPresenter::~ScopedFileDialogPresenter() {
  presenter.store(previous_);
}

std::optional<std::string> ScriptedFileDialogs::Present(const FileDialogRequest& request) {
  // The request is recorded even when no answer is queued, so a script can inspect it afterwards.
  // An empty queue acts like a cancelled dialog.
  shown_.push_back(request);
  if (answers_.empty()) return std::nullopt;
  auto answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

std::optional<COLORREF> ScriptedFileDialogs::PresentColour(HWND /*owner*/, COLORREF initial) {
  // Colours have their own queue and record, so their answers do not mix with those for files or
  // fonts.
  colours_offered_.push_back(initial);
  if (colours_.empty()) return std::nullopt;
  const auto answer = colours_.front();
  colours_.pop_front();
  return answer;
}

std::optional<FontChoice> ScriptedFileDialogs::PresentFont(HWND /*owner*/, const FontChoice& initial) {
  fonts_offered_.push_back(initial);
  if (fonts_.empty()) return std::nullopt;
  auto answer = std::move(fonts_.front());
  fonts_.pop_front();
  return answer;
}

std::optional<COLORREF> QtFileDialogPresenter::PresentColour(HWND owner, COLORREF initial) {
  // Widgets need a QApplication. Without one, or with only a QCoreApplication, the result is the
  // same as a cancel.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return std::nullopt;
  const QColor chosen =
      QColorDialog::getColor(QColor(GetRValue(initial), GetGValue(initial), GetBValue(initial)), WidgetOf(owner));
  // getColor reports a cancel as an invalid colour.
  if (!chosen.isValid()) return std::nullopt;
  return RGB(chosen.red(), chosen.green(), chosen.blue());
}

std::optional<FontChoice> QtFileDialogPresenter::PresentFont(HWND owner, const FontChoice& initial) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return std::nullopt;
  QFont font(QString::fromStdString(FontFamilyFor(initial.face)), initial.points,
             initial.bold ? QFont::Bold : QFont::Normal, initial.italic);
  bool accepted = false;
  const QFont chosen = QFontDialog::getFont(&accepted, font, WidgetOf(owner));
  if (!accepted) return std::nullopt;
  // Starts from the initial choice so that the colour, which the font dialog does not offer, is
  // carried through.
  FontChoice answer = initial;
  answer.face = chosen.family().toStdString();
  answer.points = chosen.pointSize();
  answer.bold = chosen.bold();
  answer.italic = chosen.italic();
  answer.underline = chosen.underline();
  answer.strike_out = chosen.strikeOut();
  return answer;
}

std::optional<std::string> QtFileDialogPresenter::Present(const FileDialogRequest& request) {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return std::nullopt;
  QWidget* owner = WidgetOf(request.owner);
  const QString title = QString::fromStdString(request.title);
  if (request.kind == FileDialogRequest::Kind::Folder) {
    const QString folder = QFileDialog::getExistingDirectory(owner, title, QString::fromStdString(request.initial_dir));
    if (folder.isEmpty()) return std::nullopt;
    return folder.toStdString();
  }
  QStringList filters;
  for (const auto& [description, patterns] : request.filters) {
    // Qt wants the patterns in brackets, separated by spaces: "Text" with "*.txt;*.log" becomes
    // "Text (*.txt *.log)".
    filters << QString::fromStdString(description) + " (" + QString::fromStdString(patterns).replace(';', ' ') + ")";
  }
  QFileDialog dialog(owner, title, QString::fromStdString(request.initial_dir));
  dialog.setNameFilters(filters);
  // An index without a matching filter, as with an empty list, leaves Qt's own selection.
  if (request.filter_index >= 0 && request.filter_index < filters.size())
    dialog.selectNameFilter(filters[request.filter_index]);
  if (!request.file_name.empty()) dialog.selectFile(QString::fromStdString(request.file_name));
  const bool save = request.kind == FileDialogRequest::Kind::Save;
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving must accept a name that does not exist yet; opening must not.
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // The overwrite question is asked by the caller, as the request's flags say.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

}  // namespace zun::ui

BOOL GetOpenFileName(LPOPENFILENAME request) {
  return zun::ui::RunFileDialog(request, zun::ui::FileDialogRequest::Kind::Open);
}

BOOL GetSaveFileName(LPOPENFILENAME request) {
  return zun::ui::RunFileDialog(request, zun::ui::FileDialogRequest::Kind::Save);
}

DWORD CommDlgExtendedError() {
  return zun::ui::last_error;
}

BOOL ChooseColor(CHOOSECOLOR* request) {
  if (request == nullptr) return FALSE;
  // Without CC_RGBINIT the caller's rgbResult is not read and the dialog starts at black.
  const COLORREF initial = (request->Flags & CC_RGBINIT) != 0 ? request->rgbResult : RGB(0, 0, 0);
  const auto chosen = zun::ui::CurrentPresenter().PresentColour(request->hwndOwner, initial);
  if (!chosen) return FALSE;
  request->rgbResult = *chosen;
  return TRUE;
}

BOOL ChooseFont(CHOOSEFONT* request) {
  if (request == nullptr || request->lpLogFont == nullptr) return FALSE;
  constexpr int kDotsPerInch = 96;
  constexpr int kPointsPerInch = 72;
  LOGFONT& font = *request->lpLogFont;
  zun::ui::FontChoice initial;
  if ((request->Flags & CF_INITTOLOGFONTSTRUCT) != 0) {
    // The face name may fill its array without a terminating null, so the length search is
    // bounded.
    initial.face = std::string(font.lfFaceName, strnlen(font.lfFaceName, LF_FACESIZE));
    // Pixels become points, rounded, with the sign ignored: -16 gives (16 * 72 + 48) / 96 = 12. A
    // height of 0 keeps the default size of FontChoice.
    if (font.lfHeight != 0)
      initial.points = (std::abs(font.lfHeight) * kPointsPerInch + kDotsPerInch / 2) / kDotsPerInch;
    initial.bold = font.lfWeight >= FW_BOLD;
    initial.italic = font.lfItalic != 0;
    initial.underline = font.lfUnderline != 0;
    initial.strike_out = font.lfStrikeOut != 0;
  }
  if ((request->Flags & CF_EFFECTS) != 0) initial.colour = request->rgbColors;
  const auto chosen = zun::ui::CurrentPresenter().PresentFont(request->hwndOwner, initial);
  if (!chosen) return FALSE;
  // Clears the caller's structure in place, so fields not set below end up zero. This must follow
  // the reading of the initial values and happen only after a choice. The height is negative to
  // mean character height: 12 points give -((12 * 96 + 36) / 72) = -16, which converts back to 12.
  font = LOGFONT{};
  // The character height of the points at the screen's 96 dots per inch, as Windows gives it.
  font.lfHeight = -((chosen->points * kDotsPerInch + kPointsPerInch / 2) / kPointsPerInch);
  font.lfWeight = chosen->bold ? FW_BOLD : FW_NORMAL;
  font.lfItalic = chosen->italic ? 1 : 0;
  font.lfUnderline = chosen->underline ? 1 : 0;
  font.lfStrikeOut = chosen->strike_out ? 1 : 0;
  // Longer names are cut to leave a byte for the terminating null.
  const auto length = std::min<std::size_t>(chosen->face.size(), LF_FACESIZE - 1);
  std::memcpy(font.lfFaceName, chosen->face.data(), length);
  font.lfFaceName[length] = '\0';
  // iPointSize is in tenths of a point, so 12 points are stored as 120.
  request->iPointSize = chosen->points * 10;
  if ((request->Flags & CF_EFFECTS) != 0) request->rgbColors = chosen->colour;
  return TRUE;
}

LPITEMIDLIST SHBrowseForFolder(BROWSEINFO* info) {
  if (info == nullptr) return nullptr;
  zun::ui::FileDialogRequest request{zun::ui::FileDialogRequest::Kind::Folder,
                                     info->hwndOwner,
                                     info->lpszTitle != nullptr ? info->lpszTitle : "",
                                     {},
                                     0,
                                     {},
                                     {}};
  const auto chosen = zun::ui::CurrentPresenter().Present(request);
  if (!chosen || chosen->empty()) return nullptr;
  // The caller owns the item and must release it with ILFree.
  auto* item = new ITEMIDLIST{zun::win::WindowsPath(*chosen)};
  if (info->pszDisplayName != nullptr) {
    // The display name is only the last component of the folder, cut to fit a buffer that must
    // hold MAX_PATH bytes.
    const std::string name = std::filesystem::path(*chosen).filename().string();
    const auto length = std::min<std::size_t>(name.size(), MAX_PATH - 1);
    std::memcpy(info->pszDisplayName, name.data(), length);
    info->pszDisplayName[length] = '\0';
  }
  return item;
}

BOOL SHGetPathFromIDList(LPCITEMIDLIST item, LPSTR path) {
  // A path must leave room for its null within MAX_PATH; a longer one is refused, not cut, and the
  // buffer stays untouched.
  if (item == nullptr || path == nullptr || item->path.size() >= MAX_PATH) return FALSE;
  std::memcpy(path, item->path.c_str(), item->path.size() + 1);
  return TRUE;
}

void ILFree(LPITEMIDLIST item) {
  // Accepts null, and otherwise only an item made by SHBrowseForFolder, since it was allocated
  // with new there.
  delete item;
}
