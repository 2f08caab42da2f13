// The TV window's smaller neighbours, each the real window behind the logic's port: the
// teletext frame (CTltFrameWnd over the graph manager the window holds at the time), the
// 16-program preview (CPreviewFrame).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "guide/preview_frame.h"
#include "guide/teletext_windows.h"
#include "tvcore/window/ports.h"
#include "tvcore/window/tv_window_logic.h"

namespace zun::tvwindow {

// The graph manager behind the logic's graph port; null without one.
zun::tvcore::CGraphManager* ManagerOf(zun::tvcore::TvWindowLogic& logic);

// The teletext wrappers of whichever graph manager the window holds: a view asks the
// graph of the moment (the graph is built again after a source or play-mode switch).
class WindowTeletextPort final : public zun::guide::TeletextPort {
 public:
  void Attach(zun::tvcore::TvWindowLogic& logic) { logic_ = &logic; }
  int TtxAddView(HWND window) override;
  int TtxRemoveView(HWND window) override;
  int TtxRedraw(HWND window, DWORD second) override;
  int TtxKeyCommand(HWND window, int key) override;
  int TtxSetPage(HWND window, int page) override;
  HitResult* TtxHitTest(HWND window, int x, int y) override;
  int TtxSetCharset(HWND window, DWORD code) override;
  int TtxSetViewFlags(HWND window, DWORD flags) override;
  DWORD TtxGetViewFlags(HWND window) override;
  int TtxGetPageSize(HWND window, int* width, int* height) override;

 private:
  zun::tvcore::CGraphManager* Manager() const;
  zun::tvcore::TvWindowLogic* logic_ = nullptr;
};

// The hidden teletext frame; the control panel shows it (with a first teletext window).
class TeletextWiring final : public zun::tvcore::TeletextFramePort {
 public:
  TeletextWiring();
  ~TeletextWiring() override;
  void Attach(zun::tvcore::TvWindowLogic& logic);
  bool Visible() override;
  // Every teletext window closed and the frame hidden.
  void Close() override;
  void SetCharsetCode(DWORD code) override;
  void Forward(UINT message, WPARAM wparam, LPARAM lparam) override;
  // Shows the frame with a teletext window, or hides it when it is shown.
  void Toggle();
  // The About box its Help menu runs.
  void SetAbout(std::function<void(HWND owner)> about);
  zun::guide::CTltFrameWnd* Frame() { return frame_.get(); }

 private:
  // The frame, made on first use.
  zun::guide::CTltFrameWnd* Made();
  WindowTeletextPort port_;
  std::unique_ptr<zun::guide::CTltFrameWnd> frame_;
  DWORD charset_ = zun::guide::kEnglishCharset;
  std::function<void(HWND)> about_;
};

// The full-screen mosaic over the window's own walk through the programs.
class PreviewWiring final : public zun::tvcore::PreviewPort, private zun::guide::PreviewHost {
 public:
  PreviewWiring();
  ~PreviewWiring() override;
  void Attach(zun::tvcore::TvWindowLogic& logic) { logic_ = &logic; }
  void Create(int screen_width, int screen_height) override;
  void Destroy() override;
  void Stop() override;
  void HandleNavKey(int code) override;

 private:
  // PreviewHost
  int NextPreviewProgram(bool* audio_only, std::string* name) override;
  bool SaveSnapshot(std::vector<BYTE>* picture) override;
  void PlaceVideo(HWND owner, const RECT& rect) override;
  void EndPreview(int picked) override;

  zun::tvcore::TvWindowLogic* logic_ = nullptr;
  std::unique_ptr<zun::guide::CPreviewFrame> frame_;
  // The cell highlighted when the last preview ended.
  int highlighted_ = 0;
};

}  // namespace zun::tvwindow
