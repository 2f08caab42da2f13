// The setup pages' and the volume display's texts in the TV program's string table.
#include "pages/pages_strings.h"

#include "win/module.h"
#include "win/strings.h"

namespace zun::pages {
namespace {

// The ids are repeated as constants in the models and the header, so a renumbered text must be
// changed there too. 61259 and 61281 are format strings that get one number each, so a reworded or
// translated text must keep exactly one conversion.
constexpr zun::win::StringResource kEnglish[] = {
    {4013, "Warning"},
    {6004, "User defined filename."},
    {6005, "User defined filename."},
    {6006, "-   Left   +"},
    {6007, " -  Right  +"},
    {6008, "Mute"},
    {6009, "-   Both  +"},
    {6022, "Ext."},
    {6023, "S-Video"},
    {6088, "Input Filename"},
    {6089, "MPEG File (*.MPG)"},
    {6107, "The correct Time Interval (in seconds) that you can input must be any number within 1--60!"},
    {61214, "The second box INPUT can't be NULL!"},
    {61215, "It has been set to 0."},
    {61216, "The minute box INPUT can't be NULL!"},
    {61217, "It has been set to 1."},
    {61218, "The second box INPUT can't be larger than 59!"},
    {61219, "The max number of captured pictures at one time is 60!"},
    {61225, "Searching..."},
    {61230, "MP3 File (*.MP3)"},
    {61231, "The setting that you changed will effective next time you start the 'ZunTV DVB-T'!"},
    {61258, "Recording Infomation:\n\nAudio Bit Rate: 224  KBit/s\n"},
    {61259, "Video Bit Rate: %u  KBit/s"},
    {61265, "Choose a folder"},
    {61273, " Skin"},
    {61280, " INSUFFICIENT SPACE"},
    {61281, " %d MB AVAILABLE"},
    {61282, "The file's size can not be 0 MB!"},
    {61283, "Save As"},
    {61284, "Dump File (.dmp)|*.dmp | All Files (*.*)|*.*||"},
    {61285, "Dump data is finished!"},
};
// Registered under the same module that PagesText loads from; the two must agree for the ids to be
// found. As a static object it is built during start-up, before main.
const zun::win::StringTableRegistrar kStrings(zun::win::ThisModule(), {{LANG_ENGLISH_US, kEnglish}});

constexpr int kTextBytes = 1024;

}  // namespace

// The zeroed buffer makes an id without a text come back as an empty string. A text longer than
// 1023 bytes would be cut.
std::string PagesText(UINT id) {
  char text[kTextBytes] = {};
  LoadString(zun::win::ThisModule(), id, text, sizeof(text));
  return text;
}

}  // namespace zun::pages
