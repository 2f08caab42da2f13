// The video decoder's page shown as dialog 101 in a property sheet: the dialog is the
// page presenter's view, its controls' commands go to the presenter, and the decoder's
// size and aspect reports, posted from the worker, are shown on the dialog's thread.
#pragma once

#include <string>

#include "ui/filter_page.h"
#include "videodec/decoder_page.h"

namespace zun::videodec {

zun::ui::DialogTemplate DecoderPageTemplate();

class DecoderPageDialog final : public zun::ui::FilterPropertyPage, private PageView {
 public:
  // `page` is the decoder's (or the decoder-capturer's) page object, `filter` the filter.
  DecoderPageDialog(CMpegVideoDecoderPage* page, IUnknown* filter);
  ~DecoderPageDialog() override;

 protected:
  void OnInitPage() override;
  bool OnPageCommand(int id, int notification) override;
  bool OnPageMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

 private:
  // PageView
  void SetText(int control, const std::string& text) override;
  std::string GetText(int control) override;
  void Enable(int control, bool enabled) override;
  void AddComboItem(int control, const std::string& text) override;
  void SelectComboItem(int control, int index) override;
  void PostReports() override;

  CMpegVideoDecoderPage* page_;
};

}  // namespace zun::videodec
