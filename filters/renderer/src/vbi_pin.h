// The renderer's "VBI" input pin: takes the capture's VBI samples (12 lines each), picks
// the slicer settings from the sample size, and hands the twelfth line of each sample,
// with the field it came from, to the caption decoder while a caption service is chosen.
#pragma once

#include "media/base_pins.h"

namespace zun::renderer {

class CVideoRendererFilter;

inline constexpr int kVbiLinesPerSample = 12;
inline constexpr int kCaptionLineIndex = 11;

class CVbiInputPin final : public CBaseInputPin {
 public:
  CVbiInputPin(CVideoRendererFilter* renderer, CCritSec* filter_lock, HRESULT* result);
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT Receive(IMediaSample* sample) override;

 private:
  CVideoRendererFilter* const renderer_;
  CCritSec receive_lock_;
};

}  // namespace zun::renderer
