// "Overlay Mixer": the mixer between a video decoder and the video renderer in the DVB-T
// and playback graphs.
//
// It has one input "Input0" (YUY2, RGB24 or RGB32 video with a VIDEOINFOHEADER or
// VIDEOINFOHEADER2) and one output "Output" that delivers each frame unchanged, in the
// input's type, to the renderer that RenderStream picks for it. The input answers
// IMixerPinConfig: its aspect-ratio mode (letter-box at first) says how the renderer
// behind fills its window; the output answers IZunVideoPlacement with that mode and the
// picture aspect of the current input type (a type attached to a sample, such as an
// aspect change of the decoder, is passed on and takes effect with that sample). A new
// picture size arrives as a reconnection of the input; the output then reconnects the
// renderer in the new size, so its buffers and window follow.
#pragma once

#include <atomic>
#include <mutex>

#include "av/video_interfaces.h"
#include "av/video_placement.h"
#include "media/transform.h"

namespace zun::av {

class COverlayMixer final : public CTransformFilter {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  explicit COverlayMixer(IUnknown* outer);
  ~COverlayMixer() override;

  HRESULT CheckInputType(const CMediaType* input) override;
  HRESULT CheckTransform(const CMediaType* input, const CMediaType* output) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;
  HRESULT Transform(IMediaSample* input, IMediaSample* output) override;

  AM_ASPECT_RATIO_MODE AspectMode() const { return mode_.load(); }
  void SetAspectMode(AM_ASPECT_RATIO_MODE mode) { mode_.store(mode); }
  SIZE PictureAspect() const;

 private:
  std::atomic<AM_ASPECT_RATIO_MODE> mode_{AM_ARMODE_LETTER_BOX};
  mutable std::mutex aspect_mutex_;
  SIZE aspect_{0, 0};
};

}  // namespace zun::av
