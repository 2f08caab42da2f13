// What the decoder plug-ins share as COM servers: their filter registrations and the
// entry points that write and remove their classes under HKEY_CLASSES_ROOT\CLSID.
#pragma once

#include <span>

#include "com/guid.h"
#include "media/registry.h"

namespace zun::videodec {

struct ServerClass {
  CLSID clsid;
  const wchar_t* name;
};

// The filter registrations: pins "Input" and "Output" with the MPEG input and the YUY2
// and RGB24 output types.
zun::media::FilterRegistration VideoDecoderRegistration();
zun::media::FilterRegistration DecCapturerRegistration();

// Registers the filter and writes each class's key with the module that holds
// `address` as its in-process server.
HRESULT RegisterServer(std::span<const ServerClass> classes, const zun::media::FilterRegistration& filter,
                       const void* address);
HRESULT UnregisterServer(std::span<const ServerClass> classes, REFCLSID filter);
// The class factory of one of `classes`; CLASS_E_CLASSNOTAVAILABLE for another CLSID.
HRESULT GetServerClassObject(std::span<const ServerClass> classes, REFCLSID clsid, REFIID riid, void** object);

}  // namespace zun::videodec
