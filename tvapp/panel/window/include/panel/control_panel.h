// The control panel window: a shaped 720 x 196 popup without a taskbar button, drawn from
// the skin's four panel bitmaps. It hit-tests, lights, presses and releases its parts,
// drags itself by its background, drags the seek bar and the volume knob, runs the panel's
// timers and shows tooltips; what a part does is the panel's logic (PanelLogic) or, for the
// TV window's own commands, the `on_command` callback.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "panel/panel_logic.h"
#include "tvcore/layout/panel_layout.h"
#include "ui/gdi.h"
#include "ui/menu.h"
#include "ui/window.h"

class CControlPanel : public zun::ui::Window, private zun::panel::PanelTimerPort, private zun::panel::PanelViewPort {
 public:
  struct Neighbours {
    zun::panel::TvWindowPort& tv;
    zun::panel::PanelGraphPort& graph;
    zun::panel::ProgramPanelPort& program_panel;
    zun::panel::PeersPort& peers;
    std::string settings_file;
    int screen_width;
    int screen_height;
  };
  // Builds the window hidden at the place [MAINFRM_INFO] gives (centred when that lies
  // below 600).
  explicit CControlPanel(const Neighbours& neighbours);
  ~CControlPanel() override;

  // Takes the skin's bitmaps 132, 134, 135 and 197 from `loader` (the caller's skin
  // loader) and repaints; bitmaps the loader does not give leave the old ones.
  void SetSkinBitmaps(const std::function<HBITMAP(int id)>& loader);

  zun::panel::PanelLogic& Logic() { return *logic_; }

  // Repaints a display area, or a part with its current look.
  void Invalidate(zun::panel::PanelArea area) override;
  void InvalidatePart(int part) override;

  // The name area shows `text` at once; tooltip 8 shows it (its own text when empty).
  void ShowNameText(const std::string& text);
  // The volume arc drawn for the TV window's volume 0..32.
  void DrawVolume(int volume);
  // The help menu (Help && About: About 4001, DVB-T Help 4004) at a point of the panel; its
  // command comes back through `on_menu`.
  void ShowHelpMenu(int x, int y);
  // Commands of the help menu (4001 About, 4004 help).
  std::function<void(UINT command)> on_menu;
  // After every move (docking done): the program panel may follow.
  std::function<void()> on_moved;
  // WM_ZUN_DOCK_PROGRAM_PANEL from the program panel: it asks to be snapped beside the
  // panel (on_moved is called when this is unset).
  std::function<void()> on_dock_request;
  // The parts whose action belongs to the TV window (web site, help, power, minimise,
  // program panel, mute, source, scheduler, EPG, teletext, setup); called on release.
  std::function<void(int part)> on_command;
  // Key messages relayed to the TV window: WM_KEYDOWN and WM_KEYUP as they came,
  // WM_SYSKEYDOWN with the data replaced by 100 when Alt is down and 0 otherwise.
  std::function<void(UINT message, WPARAM key, LPARAM data)> on_key;
  // Closing the panel ends the program (the TV window is destroyed).
  std::function<void()> on_close;
  // The TV window's outer rectangle, for docking after a move; the docked flag is told.
  std::function<RECT()> tv_window_rect;
  std::function<void(bool docked)> set_docked;

  // The panel's position for the TV window's stored frame (x, y).
  static POINT PlaceFor(int frame_left, int frame_top, int frame_width, int frame_height, int screen_width,
                        int screen_height);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  // PanelTimerPort
  void SetTimer(UINT id, UINT period_ms) override;
  void KillTimer(UINT id) override;
  // PanelViewPort
  void SetTooltip(int tool, const std::string& text) override;
  void Warn(const std::string& text, bool owned) override;
  std::string OpenFileDialog(const std::string& filter) override;
  std::string SaveStillDialog(const std::string& initial_file, const std::string& title) override;
  void EnablePanel(bool enabled) override;

  void Paint(HDC hdc);
  void DrawLook(HDC hdc, HBITMAP bitmap, const zun::panel::layout::Look& look, HRGN clip);
  // A built-in icon, 18 pixels high and `width` wide from its left, by raster operation.
  void DrawIcon(HDC hdc, HBITMAP bitmap, int x, int y, int width, DWORD operation);
  void DrawText(HDC hdc, const std::string& text, int x, int y, int height, int weight, COLORREF colour,
                const char* face);
  void OnMouseMove(int x, int y, bool button);
  void OnButtonDown(int x, int y);
  void OnButtonUp(int x, int y);
  // The action of a part released at (x, y).
  void RunPart(int part, int x, int y);
  HRGN PartRegion(int part) const;
  void AddTooltips();

  struct Regions;
  std::unique_ptr<Regions> regions_;
  struct OwnPictures;
  std::unique_ptr<OwnPictures> own_;
  std::unique_ptr<zun::panel::PanelLogic> logic_;
  zun::panel::TvWindowPort& tv_;
  HBITMAP normal_ = nullptr;
  HBITMAP lit_ = nullptr;
  HBITMAP pressed_ = nullptr;
  HBITMAP disabled_ = nullptr;
  int hovered_ = zun::panel::layout::kNoPart;
  int pressed_part_ = zun::panel::layout::kNoPart;
  bool background_drag_ = true;
  bool volume_drag_ = false;
  zun::ui::ToolTip tooltips_{TTS_BALLOON | TTS_ALWAYSTIP | TTS_NOPREFIX};
  std::unique_ptr<zun::ui::Window> hidden_owner_;
};
