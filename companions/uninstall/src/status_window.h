// The uninstaller's status window on Qt: a small window with one line of text.
#pragma once

#include <QLabel>
#include <QWidget>
#include <memory>

#include "ui/window.h"
#include "uninstall/uninstaller.h"

namespace zun::uninstall {

class QtStatusWindow final : public StatusView {
 public:
  QtStatusWindow();
  ~QtStatusWindow() override;
  void SetTitle(const std::string& title) override;
  void Show(const std::string& text) override;
  void Hide() override;
  void Close() override;

 private:
  std::unique_ptr<QWidget> widget_;
  QLabel* label_ = nullptr;
  zun::ui::Window window_;
};

}  // namespace zun::uninstall
