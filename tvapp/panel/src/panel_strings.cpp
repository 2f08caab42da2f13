// The control panel's texts in the TV program's string table.
#include "panel/panel_logic.h"
#include "win/module.h"
#include "win/strings.h"

namespace zun::panel {
namespace {

// The order and kind of the conversions are a contract with whoever fills the text. By the rules
// of FormatChecked the odd "%d%%%)" comes out as "75%)" for 75, so the third percent sign there
// does no harm.
constexpr zun::win::StringResource kEnglish[] = {
    {4010, "Can not find the DVB-T Help, please check it or reinstall your application!"},
    {4011, "Record (Alt + R)"},
    {6003, "DVB-T Configuration"},
    {6022, "Ext."},
    {6023, "S-Video"},
    {6032, "Control Panel (Alt + C)"},
    {6034, "Preview"},
    {6035, "Capture Image: %.2d/%.2d"},
    {6036, "Playback"},
    {6037, "Record"},
    {6038, "TimeShift"},
    {6039, "Your harddisk %s has not enough free disk space for capture file!"},
    {6043, "Signal Strength is %d (%d%%%)    %s MHz"},
    {6044, "Free %s \\ %dM"},
    {6045, "Connect to HomePage!"},
    {6046, "Snapshot / Multi-Sequence Capture"},
    {6047, "Setup (Alt + S)"},
    {6048, "EPG"},
    {6049, "Teletext"},
    {6050, "Time"},
    {6051, "Video Source"},
    {6052, "Signal Strength"},
    {6053, "Program Name / Playback FileName"},
    {6054, "Playing Mode"},
    {6055, "Mute (Alt + M)"},
    {6056, "Adjust Volume"},
    {6057, "Play (Alt + P)"},
    {6058, "Pause (Space)"},
    {6059, "Stop (ESC)"},
    {6060, "Backward (Alt + B)"},
    {6061, "Forward (Alt + F)"},
    {6062, "Minimize"},
    {6063, "About & Help"},
    {6064, "Power Off (Alt + X)"},
    {6065, "Program Panel (Alt + L)"},
    {6066, "Video Source (Alt + V)"},
    {6067, "Openfile"},
    {6068, "Open Scheduler"},
    {6069, "Progress Bar"},
    {6070, "Audio Status (Alt + A)"},
    {6073, "ZunTV DVB-T"},
    {6087, "Playback (Alt + P)"},
    {6096, "TimeShift (Space)"},
    {61204, "Analog Video  Configuration"},
    {61205, "Please install Adobe Acrobat 5.0 first !"},
    {61209, "\" %s \"  is invalid media file."},
    {61232,
     "You lost the current program. We strongly recommend that you should :1. make sure your ANT system is OK;2. "
     "rescan programs again."},
    {61274, "No frequency table found!"},
    {61275, "Error Saving File!\nPlease input another filename!"},
    {61276, "Input Filename"},
    {61286, "  Your harddisk has not enough free disk space for capture file!"},
    {61287, "Signal Strength is %d (%d%%%)"},
};
// Nothing else here uses the name: constructing the object during static initialization is what
// hands the table over for this module. kEnglish has static storage, so its entries outlast any
// call that reads them.
const zun::win::StringTableRegistrar kStrings(zun::win::ThisModule(), {{LANG_ENGLISH_US, kEnglish}});

constexpr int kTextBytes = 1024;

}  // namespace

// The buffer is zeroed first, so an id that LoadString does not find gives an empty text rather
// than leftover bytes; the return value is not looked at. Longer texts are cut at 1023 characters,
// as the last byte holds the terminator.
std::string PanelText(UINT id) {
  char text[kTextBytes] = {};
  LoadString(zun::win::ThisModule(), id, text, sizeof(text));
  return text;
}

}  // namespace zun::panel
