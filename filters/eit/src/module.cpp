// The EIT filter's plug-in module: the filter and its property page, and the filter's
// registration for graph building.
#include "com/factory.h"
#include "eit/eit_filter.h"
#include "eit/eit_page.h"
#include "media/guids.h"
#include "media/registry.h"

namespace {

// The registrations are static objects, so their constructors run when the module is loaded,
// before a class can be asked for.
const zun::com::ClassRegistration g_filter_class(CLSID_ZunEit, L"Quillorex ZunEIT",
                                                 &zun::eit::CEitFilter::CreateInstance);
// This is the class id that CEitFilter::GetPages returns, so a property frame can create the page
// from it.
const zun::com::ClassRegistration g_page_class(CLSID_ZunEitPage, zun::eit::kEitPageName,
                                               &zun::eit::CEitPropertyPage::CreateInstance);

constexpr DWORD kEitMerit = 0x200000;

// The pin also accepts the ZunData type in CheckMediaType, which is not listed here for graph
// building.
const zun::media::FilterRegistrationScope g_filter_registration(zun::media::FilterRegistration{
    CLSID_ZunEit,
    L"Quillorex ZunEIT",
    kEitMerit,
    {zun::media::PinRegistration{
        L"Input",
        false,
        false,
        false,
        false,
        CLSID_NULL,
        L"",
        {{MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT}, {MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM}}}}});

}  // namespace
