// The tray program's string table.
#include "brisko/strings.h"

#include "win/module.h"
#include "win/strings.h"

namespace zun::brisko {
namespace {

constexpr zun::win::StringResource kEnglish[] = {
    {kTextRemoteWillNotWork, "Remote Control will not work!"},
    {kTextError, "Error"},
    {kTextAutoPowerOff, "Auto power off"},
    {kTextAboutTitle, "Quillorex Remote Controller About"},
    {kTextInstallReader, "Please install Adobe Acrobat 5.0 first !"},
    {kTextStopAutoStart,
     "If you unselect this item, the 'BriskoTV DVB-T' will not start after you restart the windows!\n"
     "The 'Scheduler' and the 'Remote Controller' will not work next time!\nAre you sure to do this?"},
    {kTextQuit,
     "If you exit the 'BriskoTV DVB-T', the 'Scheduler' and 'Remote Controller' will not work!\n"
     "Are you sure to eixt the 'BriskoTV DVB-T'?"},
    {kTextNoCard, "No found 'ZunTV DVB-T' card!\nPlease check."},
    {kTextWarning, "Warning"},
    {kTextCountdown, "After %2d seconds, your computer will be shut down!"},
    {kTextTip, "Brisko ZunTV DVB-T"},
    {kTextNoDeviceTool, "Cannot execute devcon.exe"},
};

const zun::win::StringTableRegistrar kStrings(zun::win::ThisModule(), {{LANG_ENGLISH_US, kEnglish}});

}  // namespace

std::string Text(UINT id) {
  char buffer[512] = {};
  LoadString(zun::win::ThisModule(), id, buffer, sizeof buffer);
  return buffer;
}

}  // namespace zun::brisko
