/*
 * Sends message boxes to the installed presenter, or without one writes them to stderr and picks
 * the default button. MessageBox counts the box as open while it is presented; UncountedMessageBox
 * takes the same path without counting. The presenter and the count are shared by the whole
 * process.
 */
#include "win/msgbox.h"

#include <atomic>
#include <cstdio>
#include <iterator>

#include "win/uncounted_box.h"

namespace zun::win {
namespace {

std::atomic<MessageBoxPresenter*>& CurrentPresenter() {
  static std::atomic<MessageBoxPresenter*> presenter{nullptr};
  return presenter;
}

std::atomic<int>& OpenBoxes() {
  static std::atomic<int> count{0};
  return count;
}

// Counts a box as open while it is shown.
class OpenBox {
 public:
  // The destructor lowers the count even when a presenter throws.
  OpenBox() { ++OpenBoxes(); }
  ~OpenBox() { --OpenBoxes(); }
  OpenBox(const OpenBox&) = delete;
  OpenBox& operator=(const OpenBox&) = delete;
};

MessageBoxRequest RequestOf(HWND__* owner, LPCTSTR text, LPCTSTR caption, UINT type) {
  return {owner, text != nullptr ? text : "", caption != nullptr ? caption : "Error", type};
}

int Present(const MessageBoxRequest& request) {
  // The pointer is loaded once, so a swap on another thread cannot turn it null between test and
  // call.
  if (MessageBoxPresenter* presenter = CurrentPresenter().load()) return presenter->Present(request);
  std::fprintf(stderr, "[%s] %s\n", request.caption.c_str(), request.text.c_str());
  return DefaultAnswer(request.type);
}

}  // namespace

// Scopes must end in reverse order of their start, since each restores the presenter it replaced.
// The presenter is not owned and must outlive its scope.
ScopedMessageBoxPresenter::ScopedMessageBoxPresenter(MessageBoxPresenter& presenter)
    : previous_(CurrentPresenter().exchange(&presenter)) {}

ScopedMessageBoxPresenter::~ScopedMessageBoxPresenter() {
  CurrentPresenter().store(previous_);
}

int OpenMessageBoxCount() {
  return OpenBoxes().load();
}

int UncountedMessageBox(HWND__* owner, LPCTSTR text, LPCTSTR caption, UINT type) {
  return Present(RequestOf(owner, text, caption, type));
}

// The type bits choose the row and the default-button bits the column: MB_YESNO with MB_DEFBUTTON2
// gives row 4, column 1, IDNO. Short rows repeat their last button, and a fourth default button
// falls back to the first.
int DefaultAnswer(UINT type) {
  static constexpr int kButtons[][3] = {
      {IDOK, IDOK, IDOK},            // MB_OK
      {IDOK, IDCANCEL, IDCANCEL},    // MB_OKCANCEL
      {IDABORT, IDRETRY, IDIGNORE},  // MB_ABORTRETRYIGNORE
      {IDYES, IDNO, IDCANCEL},       // MB_YESNOCANCEL
      {IDYES, IDNO, IDNO},           // MB_YESNO
      {IDRETRY, IDCANCEL, IDCANCEL}  // MB_RETRYCANCEL
  };
  const UINT buttons = type & MB_TYPEMASK;
  if (buttons >= std::size(kButtons)) return IDOK;
  const UINT default_button = ((type & MB_DEFMASK) >> 8) > 2 ? 0 : (type & MB_DEFMASK) >> 8;
  return kButtons[buttons][default_button];
}

void ScriptedMessageBoxes::Answer(int button) {
  std::lock_guard lock(mutex_);
  answers_.push_back(button);
}

std::vector<MessageBoxRequest> ScriptedMessageBoxes::Shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

// Answers are used up in the order they were queued; once none is left, the default button
// answers.
int ScriptedMessageBoxes::Present(const MessageBoxRequest& request) {
  std::lock_guard lock(mutex_);
  shown_.push_back(request);
  if (answers_.empty()) return DefaultAnswer(request.type);
  const int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

}  // namespace zun::win

int MessageBox(HWND__* owner, LPCTSTR text, LPCTSTR caption, UINT type) {
  const zun::win::OpenBox open;
  return zun::win::Present(zun::win::RequestOf(owner, text, caption, type));
}
