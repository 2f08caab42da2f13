/*
 * Gives the texts of the channel settings by id from a fixed table, and an empty string for an id
 * the table lacks.
 */
#include "channelsettings/strings.h"

#include <map>

namespace zun::channels {

std::string ChannelString(int id) {
  // Some texts are more than wording. The lock heading is a printf format that takes a number and
  // then a string, so its placeholders and their order must match the arguments. The card scan
  // test compares the quick scan button's caption and the end message of the first-run scan letter
  // by letter, so a change to either has to be made there too.
  static const std::map<int, const char*> kTexts = {
      {kStrIncorrectPassword, "Incorrect Password!"},
      {kStrTvTitle, "ZunTV DVB-T"},
      {kStrWarning, "Warning"},
      {kStrError, "Error"},
      {kStrProgramNamePrompt, "Please input the program name"},
      {kStrGroupNamePrompt, "Please input group name"},
      {kStrColumnNumber, "No."},
      {kStrColumnChannelName, "Channel Name"},
      {kStrStop, "Stop"},
      {kStrColumnCategory, "Category"},
      {kStrColumnProgramName, "Program Name"},
      {kStrPasswordDigits, "ERROR ! Please input any Number within 0--9 !"},
      {kStrScrambled, "This program has been scrambled!"},
      {kStrGroupExists, "This group has existed!"},
      {kStrGroupNameEmpty, "Please input group name!"},
      {kStrColumnStatus, "Status"},
      {kStrQuickScan, "Quick Scan"},
      {kStrMHz, "MHz"},
      {kStrLockHeading, "ID:%d Name:%s"},
      {kStrConfirmPassword, "Please confirm the password is correct!"},
      {kStrScanning, "Scanning... Please waitting...!"},
      {kStrScanEnded, "Scanning has finished!"},
      {kStrTableChanged, "The frequence table have been changed, please scan program again.\nDo you?"},
      {kStrFirstScanFinished, "Scanning finished!"},
      {kStrColumnFrequency, "Frequence(KHz)"},
      {kStrDeleteGroup, "Are you sure that you will delete it?"},
      {kStrNoTable, "No frequency table found!"},
      {kStrNoWeekday, "You don't select the day!"},
      {kStrNoDate, "You don't select the date!"},
  };
  const auto found = kTexts.find(id);
  return found != kTexts.end() ? found->second : std::string();
}

}  // namespace zun::channels
