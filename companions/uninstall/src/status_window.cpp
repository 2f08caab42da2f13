/*
 * Shows the status text in a Qt dialog and keeps a second window of the ui library that carries
 * the title. SetTitle creates that window on its first call and renames it afterwards. Close ends
 * both, and from then on Show and Hide do nothing.
 */
#include "status_window.h"

#include <QVBoxLayout>

namespace zun::uninstall {

QtStatusWindow::QtStatusWindow() : widget_(std::make_unique<QWidget>(nullptr, Qt::Dialog)) {
  // The widget is the label's Qt parent and deletes it, so label_ is a plain pointer that Close
  // clears once the widget is gone.
  label_ = new QLabel(widget_.get());
  auto* layout = new QVBoxLayout(widget_.get());
  layout->addWidget(label_);
  widget_->setGeometry(365, 350, 300, 100);
}

QtStatusWindow::~QtStatusWindow() = default;

void QtStatusWindow::SetTitle(const std::string& title) {
  widget_->setWindowTitle(QString::fromStdString(title));
  if (window_.Handle() == nullptr) {
    window_.Create(title);
  } else {
    SetWindowText(window_.Handle(), title.c_str());
  }
}

void QtStatusWindow::Show(const std::string& text) {
  if (!widget_) return;
  label_->setText(QString::fromStdString(text));
  widget_->setGeometry(365, 350, 300, 100);
  widget_->show();
}

void QtStatusWindow::Hide() {
  if (widget_) widget_->hide();
}

void QtStatusWindow::Close() {
  window_.Destroy();
  widget_.reset();
  label_ = nullptr;
}

}  // namespace zun::uninstall
