// The balloon a balloon-style tooltip shows: a rounded box of the tooltip colours with a
// stem whose tip points at a screen point, showing a text as it is given (no prefix or
// markup processing). It takes no input and is shown without activation, so the window
// under the pointer keeps its hover.
#pragma once

#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <vector>

namespace zun::ui {

class Balloon final : public QWidget {
 public:
  Balloon();
  // Shows `text` with the stem's tip at `tip` (screen pixels): the box lies below the tip,
  // or above it when there is no room below, and is kept on the tip's screen sideways. The
  // text wraps at `max_text_width` pixels (the balloon's own width when not above 0).
  void ShowAt(QPoint tip, const QString& text, int max_text_width = -1);
  // Where the stem's tip points while shown.
  QPoint Tip() const { return tip_; }
  const QString& Text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPoint tip_;
  QString text_;
  bool stem_up_ = true;       // the box lies below the tip
  int stem_x_ = 0;            // the tip's column in the balloon
  std::vector<QPoint> edge_;  // the shape's edge pixels
  QTimer autopop_;
};

}  // namespace zun::ui
