// The slicer's plug-in module: its two classes, the filter and its property page, and the
// filter's registration for graph building.
#include "com/factory.h"
#include "demux/demux.h"
#include "media/registry.h"
#include "teletext/slicer_filter.h"
#include "teletext/slicer_page.h"

namespace {

// Runs as a static constructor when the module is loaded, so no code has to call it; the class id
// must match the one in the filter registration below.
const zun::com::ClassRegistration g_filter_class(CLSID_ZunSlicer, L"Quillorex Slicer",
                                                 &zun::teletext::CSlicerFilter::CreateInstance);
// Its class id is the one CSlicerFilter::GetPages hands to a property frame.
const zun::com::ClassRegistration g_page_class(CLSID_ZunSlicerPage, kSlicerPageName,
                                               &zun::teletext::CSlicerPropertyPage::CreateInstance);

constexpr DWORD kSlicerMerit = 0x600000;

// The media type here must agree with CSlicerInputPin::CheckMediaType, or graph building would
// offer the filter streams its pin refuses.
const zun::media::FilterRegistrationScope g_filter_registration(zun::media::FilterRegistration{
    CLSID_ZunSlicer,
    L"Quillorex Slicer",
    kSlicerMerit,
    {zun::media::PinRegistration{L"Input",
                                 false,
                                 false,
                                 false,
                                 false,
                                 CLSID_NULL,
                                 L"Output",
                                 {{MEDIATYPE_ZunData, MEDIASUBTYPE_ZunTeletext}}}}});

}  // namespace
