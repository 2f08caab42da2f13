// "File Source (Async.)": a source filter that reads a file for a pull pin downstream.
//
// IFileSourceFilter::Load opens the file (a Windows path, drive letters mapped by the
// platform) and looks at its first bytes to choose the output type: MEDIATYPE_Stream with
// the subtype of an MPEG-2 transport stream, an MPEG-2 program stream, an MPEG-1 system
// stream, MPEG video or MPEG audio, or GUID_NULL when none fits (a type given to Load is
// used as it stands). The output pin "Output" answers IAsyncReader; it has no allocator
// of its own and takes the one its reader asks for.
#pragma once

#include <cstddef>

#include "media/interfaces.h"

namespace zun::media {

// The MEDIATYPE_Stream subtype for a stream that begins with `bytes`.
GUID DetectStreamSubtype(const BYTE* bytes, std::size_t length);

// A new "File Source (Async.)" (also made by CoCreateInstance(CLSID_AsyncReader)).
HRESULT CreateAsyncFileSource(IBaseFilter** filter);

}  // namespace zun::media
