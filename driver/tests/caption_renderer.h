// The video renderer as the capture filter tests use it: its VBI pin decodes the closed
// captions of the service chosen, and the test reads the rows it shows. Kept apart from
// the driver's headers, whose Windows types the window layer declares in its own way.
#pragma once

#include <string>

#include "com/ptr.h"
#include "media/interfaces.h"

namespace zun::renderer {
class CVideoRendererFilter;
}

namespace zun::driver::testing {

class CaptionRenderer {
 public:
  CaptionRenderer();
  ~CaptionRenderer();
  // Null when the renderer could not be made.
  IBaseFilter* Filter() const { return filter_.Get(); }
  IPin* VbiPin() const;
  // The caption service: 1-4 CC1-CC4, 5-8 Text1-Text4.
  void SetService(int mode);
  // The characters of displayed row `row` (0-14), unused cells left out.
  std::string ShownRow(int row) const;

 private:
  renderer::CVideoRendererFilter* renderer_ = nullptr;
  zun::com::ComPtr<IBaseFilter> filter_;  // holds the renderer
};

}  // namespace zun::driver::testing
