// Where a picture goes in a video window: the rectangle of the client area it fills for an
// aspect-ratio mode, and the picture aspect a media type carries.
//
// The Overlay Mixer's output pin answers IZunVideoPlacement, so the renderer behind it
// draws with the mode set on the mixer's input (IMixerPinConfig) at the time it paints.
#pragma once

#include "av/video_interfaces.h"
#include "media/media_type.h"
#include "win/bitmap.h"

inline constexpr IID IID_IZunVideoPlacement = zun::com::MakeGuid("{8A519DB5-BE95-4218-B4CC-D50E5F7CBFB2}");

struct IZunVideoPlacement : IUnknown {
  static constexpr const IID& iid = IID_IZunVideoPlacement;
  // The mode and the picture aspect (x:y) of the stream the pin delivers.
  virtual HRESULT GetPlacement(AM_ASPECT_RATIO_MODE* mode, SIZE* aspect) = 0;
};

namespace zun::av {

// The rectangle the picture fills in `client`: the whole client area when stretched; for
// letter-box and as-primary (the picture is the primary stream, whose aspect it keeps)
// the largest rectangle of the picture's aspect, centred; for crop the smallest such
// rectangle that covers the client area, centred (it reaches outside). A zero aspect is
// taken as stretched.
RECT PlaceVideo(AM_ASPECT_RATIO_MODE mode, SIZE aspect, const RECT& client);

// The picture aspect of a video type: the VIDEOINFOHEADER2's picture aspect when it is
// set, else the picture's width and height. {0, 0} for a type without a video format.
SIZE PictureAspectOf(const AM_MEDIA_TYPE& type);

// The picture header of a VIDEOINFOHEADER or VIDEOINFOHEADER2 type whose block is long
// enough to hold it; null otherwise.
const BITMAPINFOHEADER* PictureHeaderOf(const AM_MEDIA_TYPE& type);

}  // namespace zun::av
