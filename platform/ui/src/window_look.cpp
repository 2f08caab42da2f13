// Fonts and colours of windows' widgets (window_look.h).
#include "window_look.h"

#include <QEvent>
#include <QFontInfo>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "gdi_objects.h"
#include "visible.h"

namespace zun::ui::detail {
namespace {

QColor ColourOf(COLORREF colour) {
  return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}
// A COLORREF as built here has no alpha, so a translucent palette colour goes out as its plain
// RGB.
COLORREF RefOf(const QColor& colour) {
  return RGB(static_cast<BYTE>(colour.red()), static_cast<BYTE>(colour.green()), static_cast<BYTE>(colour.blue()));
}

// The logical font of what a widget draws with.
LOGFONT LogicalFontOf(const QFont& font) {
  LOGFONT logical{};
  // QFontInfo describes the font Qt really matched, which may differ from the family and size
  // requested. Underline and strike-out are read from the request instead.
  const QFontInfo info(font);
  // A negative height means character height rather than cell height: 16 pixels become -16.
  logical.lfHeight = -info.pixelSize();
  logical.lfWeight = std::clamp(info.weight(), 100, 900);
  logical.lfItalic = info.italic() ? 1 : 0;
  logical.lfUnderline = font.underline() ? 1 : 0;
  logical.lfStrikeOut = font.strikeOut() ? 1 : 0;
  const QByteArray face = info.family().toUtf8();
  // The structure starts zeroed and the last byte is never written, so a long family name is cut
  // but stays terminated.
  std::memcpy(logical.lfFaceName, face.constData(), std::min<std::size_t>(face.size(), LF_FACESIZE - 1));
  return logical;
}

// Asks the question before each paint; the widget keeps the look it had for the case
// that the answer gives no brush.
class ColourQuestion final : public QObject {
 public:
  ColourQuestion(QWidget& widget, HWND asked, HWND control, std::function<UINT()> message)
      : widget_(&widget), asked_(asked), control_(control), message_(std::move(message)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The filter runs before the widget sees the paint event and lets it through, so this same
    // paint already uses the colours just answered.
    if (watched == widget_ && event->type() == QEvent::Paint) Ask();
    return QObject::eventFilter(watched, event);
  }

 private:
  void Ask() {
    const UINT message = message_();
    // asking_ stops a paint caused by the handler from asking again inside the question.
    if (message == 0 || !IsWindow(asked_) || asking_) return;
    // Taken once, before the first answer is applied. Each later answer starts from this copy, so
    // colours do not pile up; a palette set from elsewhere afterwards is replaced at the next
    // paint.
    if (!own_) own_ = widget_->palette();
    const QPalette::ColorRole text_role = widget_->foregroundRole();
    const QPalette::ColorRole back_role = widget_->backgroundRole();
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) return;
    // The context starts with the widget's own colours, so a handler that sets none gets those
    // back.
    SetTextColor(dc, RefOf(own_->color(QPalette::Active, text_role)));
    SetBkColor(dc, RefOf(own_->color(QPalette::Active, back_role)));
    asking_ = true;
    const LRESULT answer =
        SendMessage(asked_, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control_));
    asking_ = false;
    const QColor text = ColourOf(GetTextColor(dc));
    const QColor back = ColourOf(GetBkColor(dc));
    const bool opaque = GetBkMode(dc) == OPAQUE;
    DeleteDC(dc);
    if (widget_ == nullptr) return;
    // Null when the answer is 0 or no brush; the palette then stays the widget's own.
    const auto* brush = Find<BrushObject>(reinterpret_cast<HGDIOBJ>(answer), OBJ_BRUSH);
    QPalette palette = *own_;
    bool fill = own_fill_.value_or(widget_->autoFillBackground());
    if (!own_fill_) own_fill_ = fill;
    if (brush != nullptr) {
      const QColor fill_colour = brush->hollow ? QColor(Qt::transparent) : ColourOf(brush->color);
      for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
          palette.setColor(group, role, fill_colour);
        }
        // An edit's text is written on the context's background in OPAQUE mode.
        if (opaque && !brush->hollow && qobject_cast<QLineEdit*>(widget_) != nullptr) {
          palette.setColor(group, QPalette::Base, back);
        }
      }
      fill = !brush->hollow;
      // Disabled is left out, so a disabled control keeps its own text colour on the new
      // background.
      for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
          palette.setColor(group, role, text);
        }
      }
    }
    // A new palette schedules another repaint, which asks again. Setting it just on a difference
    // lets that cycle end once the answer stays the same.
    if (palette != widget_->palette() || fill != widget_->autoFillBackground()) {
      widget_->setAutoFillBackground(fill);
      widget_->setPalette(palette);
    }
  }

  QPointer<QWidget> widget_;
  HWND asked_;
  HWND control_;
  std::function<UINT()> message_;
  std::optional<QPalette> own_;
  std::optional<bool> own_fill_;
  bool asking_ = false;
};

}  // namespace

// The handle is stored but stays the caller's to delete. A null or unknown font gives the widget
// an empty QFont, which falls back to inheritance. The font WindowFont made is deleted, since it
// describes the previous look.
void SetWindowFont(HWND hwnd, HFONT font, bool redraw) {
  Visible* visible = VisibleOf(hwnd);
  if (visible == nullptr || !visible->widget) return;
  visible->font = font;
  const auto* object = Find<FontObject>(font, OBJ_FONT);
  visible->widget->setFont(object != nullptr ? object->font : QFont());
  if (visible->answered_font != nullptr) DeleteObject(std::exchange(visible->answered_font, nullptr));
  if (redraw) visible->widget->update();
}

HFONT WindowFont(HWND hwnd) {
  Visible* visible = VisibleOf(hwnd);
  if (visible == nullptr || !visible->widget) return nullptr;
  // The caller may have deleted the font since it was set, so the handle counts just while it
  // still names a font object.
  if (visible->font != nullptr && Find<FontObject>(visible->font, OBJ_FONT) != nullptr) return visible->font;
  // Made once and kept, so repeated questions give the same handle. It belongs to the window:
  // callers must not delete it, and the next SetWindowFont ends its life.
  if (visible->answered_font == nullptr) {
    const LOGFONT logical = LogicalFontOf(visible->widget->font());
    visible->answered_font = CreateFontIndirect(&logical);
  }
  return visible->answered_font;
}

void AskColoursBeforePaint(QWidget& widget, HWND asked, HWND control, std::function<UINT()> message) {
  auto* question = new ColourQuestion(widget, asked, control, std::move(message));
  // The widget owns the question, so it lives exactly as long as it has something to filter.
  question->setParent(&widget);
  widget.installEventFilter(question);
}

}  // namespace zun::ui::detail
