// The qeldemux plug-in module: the demultiplexer filter's class, its two property pages
// and the filter's registration (name, merit, pins), present while the module is loaded.
#include "com/factory.h"
#include "demux/demux.h"
#include "demux_filter.h"
#include "media/registry.h"
#include "property_pages.h"

namespace zun::demux {
namespace {

zun::media::FilterRegistration DemuxRegistration() {
  zun::media::FilterRegistration filter;
  filter.clsid = CLSID_ZunDemux;
  filter.name = kFilterName;
  filter.merit = MERIT_NORMAL;
  zun::media::PinRegistration input;
  input.name = kInputPinName;
  input.connects_to_pin = L"Output";
  input.media_types = {{MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT}};
  zun::media::PinRegistration output;
  output.name = L"Output";
  output.output = true;
  output.connects_to_pin = L"Input";
  output.media_types = {{MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO}};
  filter.pins = {input, output};
  return filter;
}

const zun::com::ClassRegistration filter_class{CLSID_ZunDemux, kFilterName, &CZunFilter::CreateInstance};
const zun::com::ClassRegistration program_page_class{CLSID_ZunDemuxProp, L"ZunDemuxProp",
                                                     &CZunProperty::CreateInstance};
const zun::com::ClassRegistration settings_page_class{CLSID_PSPropPage, L"PSPropPage", &CPSPropPage::CreateInstance};
const zun::media::FilterRegistrationScope filter_registration{DemuxRegistration()};

}  // namespace
}  // namespace zun::demux
