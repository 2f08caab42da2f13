// "Smart Tee": a capture stream split for recording and for watching. Whatever reaches
// its input pin "Input" goes on unchanged, time stamps and all, through "Capture"; a
// copy goes through "Preview" without time stamps (so a renderer shows it at once) and
// only when a preview buffer is free at that moment, so a slow preview never holds the
// capture back. Both outputs carry the input's media type.
#pragma once

#include "media/interfaces.h"

inline constexpr CLSID CLSID_SmartTee = zun::com::MakeGuid("{CC58E280-8AA1-11D1-B3F1-00AA003761C5}");

namespace zun::media {

// A new "Smart Tee" (also made by CoCreateInstance(CLSID_SmartTee)).
HRESULT CreateSmartTee(IBaseFilter** filter);

}  // namespace zun::media
