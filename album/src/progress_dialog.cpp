/*
 * Shows a small topmost dialog whose bar advances while a long job runs without returning to the
 * event loop. Open creates, centres and paints it, and each Step sends a message that DialogProc
 * handles before the call returns. ShowPaintsNow delivers pending repaints during such a job, and
 * PaintPacer limits how often something is due.
 */
#include "progress_dialog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include "ui/controls.h"
#include "ui/user.h"

namespace zun::album {
namespace {

constexpr int kProgressDialogId = 180;
constexpr int kBarId = 1031;
constexpr int kTextId = 1032;

zun::ui::DialogTemplate ProgressTemplate() {
  zun::ui::DialogTemplate dialog;
  dialog.id = kProgressDialogId;
  dialog.caption = "ZunAlbum";
  dialog.width = 200;
  dialog.height = 50;
  dialog.controls = {
      {zun::ui::ControlKind::Static, kTextId, "", 8, 8, 184, 10},
      {zun::ui::ControlKind::Progress, kBarId, "", 8, 24, 184, 12},
  };
  return dialog;
}

}  // namespace

CProgressDlg::CProgressDlg(std::string text, int total)
    : zun::ui::Dialog(ProgressTemplate()), text_(std::move(text)), total_(total) {}

CProgressDlg::~CProgressDlg() {
  // Covers a job that stops before its last step, when the dialog has not ended itself.
  if (Running()) End(0);
}

std::unique_ptr<CProgressDlg> CProgressDlg::Open(HWND owner, const std::string& text, int total) {
  auto dialog = std::make_unique<CProgressDlg>(text, total);
  if (!dialog->CreateModeless(owner)) return nullptr;
  RECT rect;
  GetWindowRect(dialog->Handle(), &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  // Half the leftover space goes on each side: a window 200 wide on a screen of 1024 starts at
  // 412. The zero sizes are ignored because of SWP_NOSIZE.
  SetWindowPos(dialog->Handle(), HWND_TOPMOST, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
               (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  SetDlgItemText(dialog->Handle(), kTextId, text.c_str());
  ShowPaintsNow(dialog->Handle());
  return dialog;
}

void CProgressDlg::Step() {
  // Once the dialog has ended, further steps do nothing.
  if (Running()) SendMessage(Handle(), WM_PROGRESS_STEP, 0, 0);
}

void ShowPaintsNow(HWND shown) {
  if (QCoreApplication::instance() == nullptr) return;
  QWidget* widget = shown != nullptr ? zun::ui::WidgetOf(shown) : nullptr;
  QWidget* top = widget != nullptr ? widget->window() : nullptr;
  if (top != nullptr && top->isVisible() && !top->isMinimized()) {
    // The window system has the window shown by now, but its exposure would be taken from
    // the event loop only after the job: it is drawn meanwhile, and drawn again when the
    // exposure comes.
    top->setAttribute(Qt::WA_Mapped);
  }
  // Only update requests are delivered, so posted events of other types wait for the event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

bool PaintPacer::Due() {
  const auto now = std::chrono::steady_clock::now();
  // The first call is always due. A refused call leaves last_ alone, so frequent calls cannot keep
  // postponing the next due one.
  if (started_ && now - last_ < interval_) return false;
  started_ = true;
  last_ = now;
  return true;
}

INT_PTR CProgressDlg::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SendDlgItemMessage(Handle(), kBarId, PBM_SETRANGE, 0, MAKELPARAM(0, total_ & 0xFFFF));
      SendDlgItemMessage(Handle(), kBarId, PBM_SETPOS, 0, 0);
      return TRUE;
    case WM_PROGRESS_STEP:
      // The dialog ends when this count exactly equals total_; with a total of 0 it stays until it
      // is destroyed.
      ++steps_;
      SendDlgItemMessage(Handle(), kBarId, PBM_SETPOS, static_cast<WPARAM>(steps_), 0);
      SetDlgItemText(Handle(), kTextId, text_.c_str());
      // At its last step the dialog ends itself; the owner still destroys it.
      if (steps_ == total_) End(0);
      return TRUE;
    default:
      return zun::ui::Dialog::DialogProc(message, wParam, lParam);
  }
}

}  // namespace zun::album
