// The class ids and interfaces of the platform's video parts: the default video renderer
// ("Video Renderer") and the Overlay Mixer with IMixerPinConfig on its input pin.
#pragma once

#include "media/interfaces.h"
#include "media/video_window.h"

inline constexpr CLSID CLSID_VideoRenderer = zun::com::MakeGuid("{70E102B0-5556-11CE-97C0-00AA0044A1F7}");
inline constexpr CLSID CLSID_OverlayMixer = zun::com::MakeGuid("{CD8743A1-3736-11D0-9E69-00C04FD7C15B}");

inline constexpr IID IID_IMixerPinConfig = zun::com::MakeGuid("{593CDDE1-0759-11D1-9E69-00C04FD7C15B}");
inline constexpr IID IID_IZunVideoClear = zun::com::MakeGuid("{6B1F3E52-8A0C-4C61-9D27-3E5B9F0A7C14}");

// How a stream's picture fills the output window.
enum AM_ASPECT_RATIO_MODE : int {
  AM_ARMODE_STRETCHED = 0,             // the whole window, whatever the picture's aspect
  AM_ARMODE_LETTER_BOX = 1,            // the picture's aspect kept, black bars beside or above
  AM_ARMODE_CROP = 2,                  // the picture's aspect kept, the window filled, the picture cut
  AM_ARMODE_STRETCHED_AS_PRIMARY = 3,  // the primary stream's aspect: the primary keeps its own
};

struct IMixerPinConfig : IUnknown {
  static constexpr const IID& iid = IID_IMixerPinConfig;
  virtual HRESULT SetAspectRatioMode(AM_ASPECT_RATIO_MODE mode) = 0;
  virtual HRESULT GetAspectRatioMode(AM_ASPECT_RATIO_MODE* mode) = 0;
};

// A video renderer's picture taken away at once, as a program change begins: its window
// shows black from then on, and a picture delivered before the stream starts again (the end
// of the next flush, or the graph's next start from stopped) is not shown, since it is of
// the stream that was playing. The first picture of the new stream shows as soon as it
// comes, ahead of its time, and stays until the next picture's time.
struct IZunVideoClear : IUnknown {
  static constexpr const IID& iid = IID_IZunVideoClear;
  virtual HRESULT ClearPicture() = 0;
};

namespace zun::av {

inline constexpr wchar_t kVideoRendererName[] = L"Video Renderer";
inline constexpr wchar_t kOverlayMixerName[] = L"Overlay Mixer";
inline constexpr wchar_t kOverlayMixerInputPin[] = L"Input0";
inline constexpr wchar_t kOverlayMixerOutputPin[] = L"Output";

}  // namespace zun::av
