/*
 * Registers makers for the skin, capture, recording, dump and analog video pages. Each maker holds
 * the host by reference, so the host must outlive the runner's use of it, while settings is held
 * by value. A maker returns the page with the action that applies or saves it, which is empty for
 * the dump page.
 */
#include "pages/register_pages.h"

#include <memory>

#include "pages/analog_page.h"
#include "pages/capture_page.h"
#include "pages/dump_page.h"
#include "pages/select_skin.h"

namespace zun::pages {

void RegisterSetupPages(zun::panel::SetupSheetRunner& runner, PagesHost& host, PageSettings settings,
                        MixerMaker make_mixer) {
  using zun::panel::SetupPage;
  using zun::panel::SetupPageSlot;
  runner.Register(SetupPage::kSkin, [&host, settings] {
    auto page = std::make_unique<CSelectSkin>(host, settings);
    // Taken before the page moves into the slot. Moving a unique_ptr leaves the object where it
    // is, so the action works as long as the page lives.
    CSelectSkin* made = page.get();
    return SetupPageSlot{std::move(page), [made] { made->ApplySkin(); }};
  });
  runner.Register(SetupPage::kCapture, [&host, settings] {
    auto page = std::make_unique<CCaptureProperty>(host, settings);
    CCaptureProperty* made = page.get();
    return SetupPageSlot{std::move(page), [made] { made->SaveSettings(); }};
  });
  runner.Register(SetupPage::kRecording, [&host, settings, make_mixer] {
    auto page = std::make_unique<CVCRProperty>(host, settings, make_mixer);
    CVCRProperty* made = page.get();
    return SetupPageSlot{std::move(page), [made] { made->SaveSettings(); }};
  });
  runner.Register(SetupPage::kDump, [&host] { return SetupPageSlot{std::make_unique<CDumpData>(host), {}}; });
  runner.Register(SetupPage::kAnalogVideo, [&host, settings] {
    auto page = std::make_unique<CAnalogVideoProperty>(host, settings);
    CAnalogVideoProperty* made = page.get();
    return SetupPageSlot{std::move(page), [made] { made->SaveSettings(); }};
  });
}

}  // namespace zun::pages
