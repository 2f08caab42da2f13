// The renderer's two pages as dialogs of the window layer: dialog 101 ("DirectDraw") and
// dialog 102 ("CC Decoder"), each showing its page object through FilterPropertyPage. The
// dialog is the page's view: the presenter fills and reads its controls by id, and each
// button, radio or check box click is a command of the page object.
#pragma once

#include <deque>
#include <mutex>
#include <string>

#include "renderer_pages.h"
#include "ui/filter_page.h"

namespace zun::renderer {

ui::DialogTemplate RendererPageTemplate();
ui::DialogTemplate CaptionPageTemplate();

// What both dialogs do with their controls.
class DialogPageView : public ui::FilterPropertyPage, public PageView {
 public:
  using ui::FilterPropertyPage::FilterPropertyPage;
  void AddListItem(int control, const std::string& text) override;
  void SetCheck(int control, bool checked) override;
  bool IsChecked(int control) override;
  void SetText(int control, const std::string& text) override;
  std::optional<std::string> AskFileName(const std::string& initial_name) override;
  // From any thread: the run is added to the caption list on the dialog's thread.
  void PostCaptionText(const std::string& text) override;

 protected:
  bool OnPageMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

 private:
  std::mutex posted_mutex_;
  std::deque<std::string> posted_;
};

// Dialog 101 for a CRendererPropertyPage.
class RendererPageDialog final : public DialogPageView {
 public:
  RendererPageDialog(CRendererPropertyPage* page, IUnknown* renderer);
  ~RendererPageDialog() override;

 protected:
  bool OnPageCommand(int id, int notification) override;

 private:
  CRendererPropertyPage* const page_;
};

// Dialog 102 for a CCaptionPropertyPage; `current_directory` is the program's, as a
// Windows path (the caption file's folder).
class CaptionPageDialog final : public DialogPageView {
 public:
  CaptionPageDialog(CCaptionPropertyPage* page, IUnknown* renderer, std::string current_directory);
  ~CaptionPageDialog() override;

 protected:
  void OnInitPage() override;
  bool OnPageCommand(int id, int notification) override;

 private:
  CCaptionPropertyPage* const page_;
  const std::string current_directory_;
};

}  // namespace zun::renderer
