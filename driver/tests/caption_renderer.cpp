/*
 * Creates a video renderer for the tests, hands out its VBI pin, selects the caption service and
 * reads the displayed rows back as text. Without a renderer the pin is null, choosing a service
 * does nothing and rows read as empty.
 */
#include "caption_renderer.h"

#include "video_renderer_filter.h"

namespace zun::driver::testing {

CaptionRenderer::CaptionRenderer() {
  HRESULT made = S_OK;
  renderer_ =
      static_cast<renderer::CVideoRendererFilter*>(renderer::CVideoRendererFilter::CreateInstance(nullptr, &made));
  if (renderer_ == nullptr || FAILED(made)) return;
  filter_ = zun::com::ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(renderer_));
}

CaptionRenderer::~CaptionRenderer() = default;

IPin* CaptionRenderer::VbiPin() const {
  return renderer_ != nullptr ? renderer_->GetPin(1) : nullptr;
}

void CaptionRenderer::SetService(int mode) {
  if (renderer_ != nullptr) renderer_->SetCaptionMode(mode);
}

std::string CaptionRenderer::ShownRow(int row) const {
  std::string text;
  if (renderer_ == nullptr) return text;
  const renderer::CaptionMemory shown = renderer_->Captions().Displayed();
  // `row` is not range-checked, so callers must keep to 0-14. Skipping unused cells loses the
  // columns: A in column 0 and B in column 5 read as "AB".
  for (const renderer::CaptionCell& cell : shown[static_cast<std::size_t>(row)]) {
    if (cell.used) text.push_back(static_cast<char>(cell.character));
  }
  return text;
}

}  // namespace zun::driver::testing
