// What the setup pages and the volume display reach of the TV window: its changed-pages
// flags, video source, skin, current standard and dump flag, the graph manager's wrappers
// of the analog capture filter and the demultiplexer's dump, and its counted message boxes.
#pragma once

#include <string>

#include "tvcore/layout/play_mode.h"
#include "win/types.h"

struct HWND__;

namespace zun::pages {

// The graph manager's wrappers the pages call (CGraphManager's of the same names).
class PageGraph {
 public:
  virtual ~PageGraph() = default;
  virtual int GetProcAmp(int property) = 0;
  virtual int SetProcAmp(int property, int value) = 0;
  virtual int GetVideoStandard() = 0;
  virtual int SetVideoStandard(int index) = 0;
  // Non-zero on success.
  virtual int DumpOpen(const char* path, int size_mb) = 0;
  virtual int DumpStart() = 0;
  virtual int DumpStop() = 0;
  virtual LONGLONG DumpGetBytes() = 0;
};

class PagesHost {
 public:
  virtual ~PagesHost() = default;
  // Sets `bit` in the TV window's changed-pages flags.
  virtual void MarkChangedPage(DWORD bit) = 0;
  virtual tvcore::VideoSource VideoSource() = 0;
  // CVideoWnd::LoadSkin: the TV window and its panels load the skin SHELL_FILE names.
  virtual void LoadSkin() = 0;
  // The graph manager of the TV window (null while it has none).
  virtual PageGraph* Graph() = 0;
  virtual int CurrentVideoStandard() = 0;
  virtual void SetCurrentVideoStandard(int index) = 0;
  virtual void SetDumpRunning(bool running) = 0;
  // A message box counted as open while it shows (the TV window defers its work meanwhile).
  virtual int CountedMessageBox(HWND__* owner, const std::string& text, const std::string& caption, UINT type) = 0;
};

}  // namespace zun::pages
