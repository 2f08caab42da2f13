// The message-box port: MessageBox hands the box to the process's presenter.
//
// Programs call MessageBox as on Windows. The window layer plugs a presenter that shows a
// real box; tests plug a ScriptedMessageBoxes that records each box and gives scripted
// answers. With no presenter, the box is written to standard error and answered with its
// default button (a process without a desktop cannot ask anybody).
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "win/types.h"

struct HWND__;

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_TYPEMASK = 0xF;
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONSTOP = 0x10;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONASTERISK = 0x40;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_ICONMASK = 0xF0;
inline constexpr UINT MB_DEFBUTTON1 = 0x000;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
inline constexpr UINT MB_DEFBUTTON3 = 0x200;
inline constexpr UINT MB_DEFMASK = 0xF00;
inline constexpr UINT MB_APPLMODAL = 0x0000;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr UINT MB_TASKMODAL = 0x2000;
inline constexpr UINT MB_SETFOREGROUND = 0x10000;
inline constexpr UINT MB_TOPMOST = 0x40000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Shows the box and returns the button chosen (IDOK, IDYES, ...); 0 when it failed.
int MessageBox(HWND__* owner, LPCTSTR text, LPCTSTR caption, UINT type);

namespace zun::win {

struct MessageBoxRequest {
  HWND__* owner;
  std::string text;
  std::string caption;  // "Error" when MessageBox got none, as on Windows
  UINT type;
};

class MessageBoxPresenter {
 public:
  virtual ~MessageBoxPresenter() = default;
  // Shows the box until the user answers; returns the button.
  virtual int Present(const MessageBoxRequest& request) = 0;
};

// Makes `presenter` the process's presenter while the object lives.
class ScopedMessageBoxPresenter {
 public:
  explicit ScopedMessageBoxPresenter(MessageBoxPresenter& presenter);
  ~ScopedMessageBoxPresenter();
  ScopedMessageBoxPresenter(const ScopedMessageBoxPresenter&) = delete;
  ScopedMessageBoxPresenter& operator=(const ScopedMessageBoxPresenter&) = delete;

 private:
  MessageBoxPresenter* previous_;
};

// The number of message boxes open in this process right now (windows that ignore input
// while a box is open ask this).
int OpenMessageBoxCount();

// The button a box of `type` answers with when nobody chooses (its default button).
int DefaultAnswer(UINT type);

// A presenter for tests: records every box and answers from a script, then with the
// box's default button.
class ScriptedMessageBoxes final : public MessageBoxPresenter {
 public:
  void Answer(int button);
  std::vector<MessageBoxRequest> Shown() const;
  int Present(const MessageBoxRequest& request) override;

 private:
  mutable std::mutex mutex_;
  std::deque<int> answers_;
  std::vector<MessageBoxRequest> shown_;
};

}  // namespace zun::win
