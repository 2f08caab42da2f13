#include "server_registration.h"

#include <string>
#include <vector>

#include "com/factory.h"
#include "media/guids.h"
#include "videodec/decoder_interfaces.h"
#include "win/module.h"
#include "win/registry.h"

namespace zun::videodec {

namespace {

constexpr DWORD kDecoderMerit = 0x600000;

std::vector<zun::media::PinRegistration> DecoderPins() {
  zun::media::PinRegistration input;
  input.name = L"Input";
  input.connects_to_pin = L"Output";
  input.media_types = {{MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Packet},
                       {MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload},
                       {MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Video},
                       {MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_VIDEO},
                       {MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO}};
  zun::media::PinRegistration output;
  output.name = L"Output";
  output.output = true;
  output.connects_to_pin = L"Input";
  output.media_types = {{MEDIATYPE_Video, MEDIASUBTYPE_YUY2}, {MEDIATYPE_Video, MEDIASUBTYPE_RGB24}};
  return {input, output};
}

// Class names are plain ASCII.
std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

std::string ClassKey(REFCLSID clsid) { return "CLSID\\" + zun::com::GuidToString(clsid); }

LONG SetText(HKEY key, const char* name, const std::string& value) {
  return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
}

LONG WriteKey(const std::string& path, const char* name, const std::string& value) {
  HKEY key = nullptr;
  LONG result = RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                               nullptr, &key, nullptr);
  if (result != ERROR_SUCCESS) return result;
  result = SetText(key, name, value);
  RegCloseKey(key);
  return result;
}

}  // namespace

zun::media::FilterRegistration VideoDecoderRegistration() {
  return {CLSID_MpegVideoDecoder, L"Quillorex MPEG Video Decoder", kDecoderMerit, DecoderPins()};
}

zun::media::FilterRegistration DecCapturerRegistration() {
  return {CLSID_DecCapturer, L"Quillorex DecCapturer", kDecoderMerit, DecoderPins()};
}

HRESULT RegisterServer(std::span<const ServerClass> classes, const zun::media::FilterRegistration& filter,
                       const void* address) {
  char module[MAX_PATH] = {};
  if (GetModuleFileName(zun::win::ModuleOf(address), module, MAX_PATH) == 0) return E_FAIL;
  for (const ServerClass& entry : classes) {
    const std::string key = ClassKey(entry.clsid);
    if (WriteKey(key, nullptr, Narrow(entry.name)) != ERROR_SUCCESS ||
        WriteKey(key + "\\InprocServer32", nullptr, module) != ERROR_SUCCESS ||
        WriteKey(key + "\\InprocServer32", "ThreadingModel", "Both") != ERROR_SUCCESS) {
      return E_FAIL;
    }
  }
  zun::media::RegisterFilter(filter);
  return S_OK;
}

HRESULT UnregisterServer(std::span<const ServerClass> classes, REFCLSID filter) {
  for (const ServerClass& entry : classes) {
    const std::string key = ClassKey(entry.clsid);
    RegDeleteKey(HKEY_CLASSES_ROOT, (key + "\\InprocServer32").c_str());
    RegDeleteKey(HKEY_CLASSES_ROOT, key.c_str());
  }
  zun::media::UnregisterFilter(filter);
  return S_OK;
}

HRESULT GetServerClassObject(std::span<const ServerClass> classes, REFCLSID clsid, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  for (const ServerClass& entry : classes) {
    if (entry.clsid == clsid) return CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, riid, object);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace zun::videodec
