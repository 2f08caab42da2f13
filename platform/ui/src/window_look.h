// The font and colours a window's widget shows: WM_SETFONT and WM_GETFONT on any window, and
// the WM_CTLCOLOR* question a control (or a dialog, of itself) asks before it is drawn,
// whose answer (text colour, background mode and colour, brush) colours the widget.
#pragma once

#include <functional>

#include "ui/gdi.h"
#include "ui/window.h"

class QWidget;

namespace zun::ui::detail {

// WM_SETFONT: the widget draws with `font` (null: the font it inherits); repaints when asked.
void SetWindowFont(HWND hwnd, HFONT font, bool redraw);
// WM_GETFONT: the font set, else a font object for what the widget draws with.
HFONT WindowFont(HWND hwnd);

// Before each repaint of `widget`, sends the message `message()` names (0: none) to
// `asked` with a device context and `control`, and shows the answer: the text in the
// context's text colour, the background in the brush's colour (a hollow brush lets the
// parent show through, no brush keeps the widget's own look); in OPAQUE mode an edit's
// text lies on the context's background colour.
void AskColoursBeforePaint(QWidget& widget, HWND asked, HWND control, std::function<UINT()> message);

}  // namespace zun::ui::detail
