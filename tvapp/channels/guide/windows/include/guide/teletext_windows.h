// The teletext windows: CTltFrameWnd, the hidden multiple-document frame (its destruction
// ends the program's loop), CTltChlidWnd, a child frame holding one CTltView, and the view,
// which registers its window with the teletext filter and asks it for every page, key and
// click through the graph manager's teletext wrappers. The frame relays the remote's digit,
// step and colour-key messages to the active view.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "guide/teletext_entry.h"
#include "teletext/slicer.h"
#include "ui/frame.h"
#include "ui/menu.h"
#include "ui/window.h"

namespace zun::guide {

// The graph manager's teletext wrappers (CGraphManager::Ttx*).
class TeletextPort {
 public:
  virtual ~TeletextPort() = default;
  virtual int TtxAddView(HWND window) = 0;
  virtual int TtxRemoveView(HWND window) = 0;
  virtual int TtxRedraw(HWND window, DWORD second) = 0;
  virtual int TtxKeyCommand(HWND window, int key) = 0;
  virtual int TtxSetPage(HWND window, int page) = 0;
  virtual HitResult* TtxHitTest(HWND window, int x, int y) = 0;
  virtual int TtxSetCharset(HWND window, DWORD code) = 0;
  virtual int TtxSetViewFlags(HWND window, DWORD flags) = 0;
  virtual DWORD TtxGetViewFlags(HWND window) = 0;
  // The pixels a view's whole page takes; not 0 on success.
  virtual int TtxGetPageSize(HWND window, int* width, int* height) = 0;
};

// The graph manager behind the port.
template <class Graph>
class GraphTeletextPort final : public TeletextPort {
 public:
  explicit GraphTeletextPort(Graph& graph) : graph_(graph) {}
  int TtxAddView(HWND window) override { return graph_.TtxAddView(window); }
  int TtxRemoveView(HWND window) override { return graph_.TtxRemoveView(window); }
  int TtxRedraw(HWND window, DWORD second) override { return graph_.TtxRedraw(window, second); }
  int TtxKeyCommand(HWND window, int key) override { return graph_.TtxKeyCommand(window, key); }
  int TtxSetPage(HWND window, int page) override { return graph_.TtxSetPage(window, page); }
  HitResult* TtxHitTest(HWND window, int x, int y) override { return graph_.TtxHitTest(window, x, y); }
  int TtxSetCharset(HWND window, DWORD code) override { return graph_.TtxSetCharset(window, code); }
  int TtxSetViewFlags(HWND window, DWORD flags) override { return graph_.TtxSetViewFlags(window, flags); }
  DWORD TtxGetViewFlags(HWND window) override { return graph_.TtxGetViewFlags(window); }
  int TtxGetPageSize(HWND window, int* width, int* height) override {
    return graph_.TtxGetPageSize(window, width, height);
  }

 private:
  Graph& graph_;
};

inline constexpr UINT kCmdNewWindow = 57600;
inline constexpr UINT kCmdCloseWindow = 57602;
inline constexpr UINT kCmdAbout = 4467;
// "eng" as an ISO 639 code, the first letter in the high byte.
inline constexpr DWORD kEnglishCharset = 'e' << 16 | 'n' << 8 | 'g';

class CTltView : public zun::ui::Window {
 public:
  explicit CTltView(TeletextPort* port) : port_(port) {}
  ~CTltView() override;
  // A child of the child frame filling it; registers with the filter and sets the
  // frame's character set.
  bool Create(HWND parent, int width, int height, DWORD charset);
  // Sends a page in hexadecimal-digit form and repaints.
  void ShowPage(int page);
  // The pixels the whole page takes; false without a view in the filter.
  bool PageSize(int* width, int* height);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Apply(const DigitEntry::Step& step);
  void FollowLink(int x, int y);
  // Special Jump: the page number dialog, then its page.
  void SpecialJump();

  TeletextPort* port_;
  DigitEntry digits_;
  // The page last chosen in the page number dialog, offered at its next opening.
  int jump_page_ = 0;
};

class CTltChlidWnd : public zun::ui::MdiChild {
 public:
  CTltChlidWnd(TeletextPort* port, DWORD charset, HWND frame) : view_(port), charset_(charset), frame_(frame) {}
  // Made in the MDI client, with its view filling it.
  bool Make(HWND client, const std::string& title);
  ~CTltChlidWnd() override { Destroy(); }
  CTltView& View() { return view_; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  CTltView view_;
  DWORD charset_;
  HWND frame_;
};

class CTltFrameWnd : public zun::ui::FrameWindow {
 public:
  CTltFrameWnd() = default;
  ~CTltFrameWnd() override;
  // The hidden frame with its menu, toolbar, status bar and MDI client.
  bool Create();
  // Set by the application once the TV window exists.
  void SetGraph(TeletextPort* port) { port_ = port; }
  void SetCharsetCode(DWORD code) { charset_ = code; }
  // The TV program's about box (template 100), run modally over the frame by About.
  void SetAbout(std::function<void(HWND owner)> about) { about_ = std::move(about); }
  DWORD CharsetCode() const { return charset_; }
  bool AlwaysOnTop() const { return always_on_top_; }
  // A new teletext window (New Window, Ctrl+N).
  CTltChlidWnd* NewWindow();
  // Every teletext window closed (Close All); Exit and closing the frame also hide it.
  void CloseAll();
  int WindowCount() const { return static_cast<int>(children_.size()); }
  CTltChlidWnd* ActiveChild() const;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Forget(HWND child);
  void UseMenu();
  // Reveal and Lock subpage checked by the active view's flags.
  void ShowViewChecks();

  HMENU frame_menu_ = nullptr;
  HMENU child_menu_ = nullptr;
  HACCEL accelerators_ = nullptr;
  int next_number_ = 1;
  TeletextPort* port_ = nullptr;
  DWORD charset_ = kEnglishCharset;
  bool always_on_top_ = false;
  std::function<void(HWND)> about_;
  std::vector<std::unique_ptr<CTltChlidWnd>> children_;
};

}  // namespace zun::guide
