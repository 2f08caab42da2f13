// The outside file writer: the media framework's file writer, served under the outside
// class id (pin "Input", IFileSinkFilter).
#include "media/file_writer.h"
#include "com/factory.h"
#include "media/outside_components.h"
#include "media/registry.h"

namespace zun::outside {
namespace {

constexpr wchar_t kFilterName[] = L"Outside File Writer";

CUnknown* CreateFileWriter(IUnknown* outer, HRESULT* result) {
  return zun::media::NewFileWriter(outer, result, CLSID_OutsideFileWriter);
}

const zun::com::ClassRegistration file_writer_class{CLSID_OutsideFileWriter, kFilterName, &CreateFileWriter};
const zun::media::FilterRegistrationScope file_writer_registration{zun::media::FilterRegistration{
    CLSID_OutsideFileWriter,
    kFilterName,
    MERIT_DO_NOT_USE,
    {{L"Input", false, false, false, false, CLSID_NULL, L"", {{GUID_NULL, GUID_NULL}}}}}};

}  // namespace
}  // namespace zun::outside
