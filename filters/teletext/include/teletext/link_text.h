// What a text link of a teletext page opens: the text without a final full stop, when it
// starts (in any case) with "MAILTO:", "E-MAIL:", "http:", "WWW." or "WWW2.". "E-MAIL:"
// becomes "MAILTO:" and a "WWW." address is opened as a web address; the text keeps its
// case. Toolkit-free, shared by the filter's viewer page and the TV program's windows.
#pragma once

#include <string>

namespace zun::teletext {

// The argument to open; empty when the text is no link.
std::string LinkCommand(std::string text);

}  // namespace zun::teletext
