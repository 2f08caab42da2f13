// "File writer": the sink that writes what its input pin "Input" receives to a file.
//
// IFileSinkFilter::SetFileName names the file (a Windows path: drive letters are mapped by
// the platform); the file is created anew, empty, when the filter leaves the stopped
// state, every sample's bytes are appended in the order they arrive, and the file is
// closed when the filter stops. End of stream is reported to the graph as EC_COMPLETE.
// Any media type is taken. A file that cannot be created is reported as
// EC_ERRORABORT and nothing is written; without a name (none given, or an empty one) the
// writer takes its samples and writes nothing.
#pragma once

#include "media/interfaces.h"

inline constexpr CLSID CLSID_FileWriter = zun::com::MakeGuid("{36A5F770-FE4C-11CE-A8ED-00AA002FEAB5}");
inline constexpr IID IID_IFileSinkFilter = zun::com::MakeGuid("{A2104830-7C70-11CF-8BCE-00AA00A3F1A6}");

struct IFileSinkFilter : IUnknown {
  static constexpr const IID& iid = IID_IFileSinkFilter;
  // `type` is kept for GetCurFile and may be null.
  virtual HRESULT SetFileName(const wchar_t* file_name, const AM_MEDIA_TYPE* type) = 0;
  // The name in task memory (E_FAIL before SetFileName); `type` may be null.
  virtual HRESULT GetCurFile(wchar_t** file_name, AM_MEDIA_TYPE* type) = 0;
};

namespace zun::media {

// A new "File writer" (also made by CoCreateInstance(CLSID_FileWriter)).
HRESULT CreateFileWriter(IBaseFilter** filter);
// The same writer for a class factory that serves it under another class id `clsid`
// (which GetClassID then answers); the object has no reference yet.
CUnknown* NewFileWriter(IUnknown* outer, HRESULT* result, REFCLSID clsid);

}  // namespace zun::media
