// The video renderer's plug-in module: the filter and its two property pages, and the
// filter's registration for graph building.
#include "com/factory.h"
#include "media/guids.h"
#include "media/registry.h"
#include "renderer_pages.h"
#include "video_renderer_filter.h"

namespace {

// Objects at namespace scope are constructed in the order they stand here and destroyed in
// reverse, so the three class registrations are set up before the filter registration below and
// outlast it.
const zun::com::ClassRegistration g_filter_class(CLSID_ZunVideoRenderer, zun::renderer::kRendererFilterName,
                                                 &zun::renderer::CVideoRendererFilter::CreateInstance);
const zun::com::ClassRegistration g_renderer_page_class(CLSID_ZunRendererPropertyPage, zun::renderer::kRendererPageName,
                                                        &zun::renderer::CRendererPropertyPage::CreateInstance);
const zun::com::ClassRegistration g_caption_page_class(CLSID_ZunCaptionPropertyPage, zun::renderer::kCaptionPageName,
                                                       &zun::renderer::CCaptionPropertyPage::CreateInstance);

constexpr DWORD kRendererMerit = 0x200000;

// The class id and name repeat those given to g_filter_class; keep the two in step, or the
// registered filter names a class the module does not make. Each pin lists one major type, with
// GUID_NULL as its subtype.
const zun::media::FilterRegistrationScope g_filter_registration(zun::media::FilterRegistration{
    CLSID_ZunVideoRenderer,
    zun::renderer::kRendererFilterName,
    kRendererMerit,
    {zun::media::PinRegistration{L"Input", false, false, false, false, CLSID_NULL, L"", {{MEDIATYPE_Video, GUID_NULL}}},
     zun::media::PinRegistration{
         L"VBI", false, false, false, false, CLSID_NULL, L"", {{KSDATAFORMAT_TYPE_VBI, GUID_NULL}}}}});

}  // namespace
