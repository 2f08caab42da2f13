/*
 * Reads and writes the setup pages' keys in the settings file through four private helpers that
 * bind a section, a key and a default to the profile functions. No value is cached, so a getter
 * sees what a setter has just written, and several objects on the same file agree. Numbers come
 * back as stored, without a range check, which is left to the code that uses them.
 */
#include "pages/page_settings.h"

#include <vector>

#include "win/profile.h"

namespace zun::pages {
namespace {

// The size includes the terminating zero, so a longer value is cut to 259 characters.
constexpr int kPathChars = 260;
constexpr const char* kCapture = "CAPTUREIMAGE";
constexpr const char* kHwInfo = "HW_INFO";
constexpr const char* kRecTypeSection = "REC_TYPE";
constexpr const char* kAnalog = "ANALOG_RECORDING";
constexpr const char* kMainFrame = "MAINFRM_INFO";

}  // namespace

// A missing key gives the default, but a key whose text is not a number gives 0. The cast turns
// the call's unsigned result back into a signed one.
int PageSettings::ReadInt(const char* section, const char* key, int default_value) const {
  return static_cast<int>(GetPrivateProfileInt(section, key, default_value, file_.c_str()));
}

std::string PageSettings::ReadString(const char* section, const char* key, const char* default_value) const {
  std::vector<char> buffer(kPathChars, '\0');
  const DWORD copied = GetPrivateProfileString(section, key, default_value, buffer.data(),
                                               static_cast<DWORD>(buffer.size()), file_.c_str());
  // The returned count leaves out the terminating zero, so it is the exact length of the text.
  return std::string(buffer.data(), copied);
}

void PageSettings::WriteInt(const char* section, const char* key, int value) const {
  WriteString(section, key, std::to_string(value));
}

void PageSettings::WriteString(const char* section, const char* key, const std::string& value) const {
  // A null value would delete the key; c_str() is never null, so an empty string is stored as an
  // empty value instead.
  WritePrivateProfileString(section, key, value.c_str(), file_.c_str());
}

// Goes through TvSettings on the same file, so the key and its default are kept in one place.
std::string PageSettings::AppPath() const {
  return zun::tvcore::TvSettings(file_).AppPath();
}
// Differs from PreviewShellFile only while the key is absent; after SetShellFile both return the
// same name.
std::string PageSettings::PageShellFile() const {
  return ReadString(kMainFrame, "SHELL_FILE", "black.skn");
}
std::string PageSettings::PreviewShellFile() const {
  return ReadString(kMainFrame, "SHELL_FILE", "blue.skn");
}
// PagesHost::LoadSkin loads the skin this key names, so the write must come before that call.
void PageSettings::SetShellFile(const std::string& file) const {
  WriteString(kMainFrame, "SHELL_FILE", file);
}

// CaptureModel::Open replaces this with 1 for a single capture, whatever is stored.
int PageSettings::TotalPicture() const {
  return ReadInt(kCapture, "TotalPicture", 1);
}
int PageSettings::TimeCapture() const {
  return ReadInt(kCapture, "TimeCapture", 1);
}
int PageSettings::IsSingleCapture() const {
  return ReadInt(kCapture, "IsSingleCapture", 0);
}
// CaptureModel::Open uses the stored value for a single capture; a sequence overrides it with 1.
int PageSettings::CaptureSaveFileNameAuto() const {
  return ReadInt(kCapture, "IsSaveFileNameAuto", 1);
}
int PageSettings::CaptureShow() const {
  return ReadInt(kCapture, "CaptureShow", 0);
}
// The recording page has a key of the same name; the section keeps the two apart.
std::string PageSettings::CaptureSaveDrive() const {
  return ReadString(kCapture, "SaveDrive", "C:\\");
}
void PageSettings::SetTotalPicture(int value) const {
  WriteInt(kCapture, "TotalPicture", value);
}
// In single mode CaptureModel::Save passes 0 here, so the interval of an earlier sequence is
// overwritten.
void PageSettings::SetTimeCapture(int value) const {
  WriteInt(kCapture, "TimeCapture", value);
}
void PageSettings::SetIsSingleCapture(int value) const {
  WriteInt(kCapture, "IsSingleCapture", value);
}
void PageSettings::SetCaptureSaveFileNameAuto(int value) const {
  WriteInt(kCapture, "IsSaveFilenameAuto", value);
}
void PageSettings::SetCaptureShow(int value) const {
  WriteInt(kCapture, "CaptureShow", value);
}
void PageSettings::SetCaptureSaveDrive(const std::string& folder) const {
  WriteString(kCapture, "SaveDrive", folder);
}

int PageSettings::VideoSize() const {
  return ReadInt(kHwInfo, "VIDEOSIZE", 1);
}
int PageSettings::IsCaptureTimeDuration() const {
  return ReadInt(kHwInfo, "IsCaptureTimeDuration", 1);
}
int PageSettings::CaptureTimeMin() const {
  return ReadInt(kHwInfo, "CaptureTimeMin", 0);
}
// Together with the minutes' default of 0 this gives 0:30 when neither key is stored.
int PageSettings::CaptureTimeSec() const {
  return ReadInt(kHwInfo, "CaptureTimeSec", 30);
}
std::string PageSettings::RecordSaveDrive() const {
  return ReadString(kHwInfo, "SaveDrive", "C:\\");
}
int PageSettings::RecordSaveFileNameAuto() const {
  return ReadInt(kHwInfo, "IsSaveFileNameAuto", 1);
}
// AutoRecordName keeps the part up to the last backslash, so the default yields the folder "C:\".
std::string PageSettings::RecordFileName() const {
  return ReadString(kHwInfo, "FileName", "C:\\capture.mpg");
}
std::string PageSettings::SoundCard() const {
  return ReadString(kHwInfo, "SoundCard", "");
}
std::string PageSettings::AudioSource() const {
  return ReadString(kHwInfo, "AudioSource", "");
}
std::string PageSettings::RecordingVolumeProgram() const {
  return ReadString(kHwInfo, "RecordVolumeProgram", "sndvol32");
}
// In kbit/s, as MaxAvailableTime expects. With the audio default the sum is 4224, or 540672 bytes
// per second.
int PageSettings::VideoBitRate() const {
  return ReadInt(kHwInfo, "VideoBitRate", 4000);
}
int PageSettings::AudioBitRate() const {
  return ReadInt(kHwInfo, "AudioBitRate", 224);
}
void PageSettings::SetVideoSize(int value) const {
  WriteInt(kHwInfo, "VIDEOSIZE", value);
}
void PageSettings::SetIsCaptureTimeDuration(int value) const {
  WriteInt(kHwInfo, "IsCaptureTimeDuration", value);
}
void PageSettings::SetCaptureTimeMin(int value) const {
  WriteInt(kHwInfo, "CaptureTimeMin", value);
}
void PageSettings::SetCaptureTimeSec(int value) const {
  WriteInt(kHwInfo, "CaptureTimeSec", value);
}
void PageSettings::SetRecordSaveDrive(const std::string& root) const {
  WriteString(kHwInfo, "SaveDrive", root);
}
void PageSettings::SetRecordSaveFileNameAuto(int value) const {
  WriteInt(kHwInfo, "IsSaveFileNameAuto", value);
}
void PageSettings::SetRecordFileName(const std::string& name) const {
  WriteString(kHwInfo, "FileName", name);
}
void PageSettings::SetSoundCard(const std::string& name) const {
  WriteString(kHwInfo, "SoundCard", name);
}
void PageSettings::SetAudioSource(const std::string& name) const {
  WriteString(kHwInfo, "AudioSource", name);
}

// RecTypeOf produces the same numbers from the page's radios.
int PageSettings::RecType() const {
  return ReadInt(kRecTypeSection, "RecType", 0);
}
void PageSettings::SetRecType(int value) const {
  WriteInt(kRecTypeSection, "RecType", value);
}

// VideoBitRate accepts 1 to 3 and gives 0 for other values.
int PageSettings::Quality() const {
  return ReadInt(kAnalog, "Quality", 1);
}
// Counts from 1 into FrameSizes of the current family, so a stored 5 fits family 0 but not the
// shorter table of family 1.
int PageSettings::RecordingSize() const {
  return ReadInt(kAnalog, "Recording_Size", 1);
}
// 0 makes NeedsSuggestion return false for all sizes.
int PageSettings::ShowMessage() const {
  return ReadInt(kAnalog, "ShowMessage", 1);
}
void PageSettings::SetQuality(int value) const {
  WriteInt(kAnalog, "Quality", value);
}
void PageSettings::SetRecordingSize(int value) const {
  WriteInt(kAnalog, "Recording_Size", value);
}
// Stores the family, not the index of the standard, which SetVideoSystem writes to [HW_INFO].
void PageSettings::SetAnalogVideoSystem(int family) const {
  WriteInt(kAnalog, "Video_System", family);
}
void PageSettings::SetShowMessage(int value) const {
  WriteInt(kAnalog, "ShowMessage", value);
}

// The caller names the key, and it lands among the recording page's keys; a name such as
// "VideoBitRate" would overwrite that setting.
void PageSettings::SetPictureValue(const char* key, int value) const {
  WriteInt(kHwInfo, key, value);
}
void PageSettings::SetVideoSystem(int index) const {
  WriteInt(kHwInfo, "VIDEO_SYSTEM", index);
}

}  // namespace zun::pages
