// The setup pages' own keys in ZunDVBT.ini: the capture page's [CAPTUREIMAGE], the recording
// page's [HW_INFO] and [REC_TYPE] keys, the analog video page's [ANALOG_RECORDING] and the
// skin page's choice. As TvSettings, the object holds only the file name and reads each key
// at the moment of use with its default; every write is decimal text or the key's text.
#pragma once

#include <string>

#include "tvcore/settings.h"

namespace zun::pages {

class PageSettings {
 public:
  explicit PageSettings(std::string file = zun::tvcore::kSettingsFile) : file_(std::move(file)) {}
  const std::string& File() const { return file_; }

  // [APP_PATH] PATH (the install folder) and [MAINFRM_INFO] SHELL_FILE.
  std::string AppPath() const;
  // SHELL_FILE as the skin page reads it: "black.skn" when absent.
  std::string PageShellFile() const;
  // SHELL_FILE as the skin page's constructor reads it: "blue.skn" when absent.
  std::string PreviewShellFile() const;
  void SetShellFile(const std::string& file) const;

  // [CAPTUREIMAGE]
  int TotalPicture() const;              // default 1
  int TimeCapture() const;               // default 1
  int IsSingleCapture() const;           // default 0
  int CaptureSaveFileNameAuto() const;   // IsSaveFileNameAuto, default 1
  int CaptureShow() const;               // default 0
  std::string CaptureSaveDrive() const;  // default "C:\"
  void SetTotalPicture(int value) const;
  void SetTimeCapture(int value) const;
  void SetIsSingleCapture(int value) const;
  // Written as "IsSaveFilenameAuto": the profile functions ignore the case of key names.
  void SetCaptureSaveFileNameAuto(int value) const;
  void SetCaptureShow(int value) const;
  void SetCaptureSaveDrive(const std::string& folder) const;

  // [HW_INFO] of the recording page.
  int VideoSize() const;                // VIDEOSIZE, default 1
  int IsCaptureTimeDuration() const;    // default 1
  int CaptureTimeMin() const;           // default 0
  int CaptureTimeSec() const;           // default 30
  std::string RecordSaveDrive() const;  // SaveDrive, default "C:\"
  int RecordSaveFileNameAuto() const;   // IsSaveFileNameAuto, default 1
  std::string RecordFileName() const;   // FileName, default "C:\capture.mpg"
  std::string SoundCard() const;        // default empty
  std::string AudioSource() const;      // default empty
  // [HW_INFO] RecordVolumeProgram: the system's recording volume control that "Advanced"
  // starts (with "/r"), default "sndvol32".
  std::string RecordingVolumeProgram() const;
  int VideoBitRate() const;  // default 4000
  int AudioBitRate() const;  // default 224
  void SetVideoSize(int value) const;
  void SetIsCaptureTimeDuration(int value) const;
  void SetCaptureTimeMin(int value) const;
  void SetCaptureTimeSec(int value) const;
  void SetRecordSaveDrive(const std::string& root) const;
  void SetRecordSaveFileNameAuto(int value) const;
  void SetRecordFileName(const std::string& name) const;
  void SetSoundCard(const std::string& name) const;
  void SetAudioSource(const std::string& name) const;

  // [REC_TYPE] RecType: 0 audio and video, 1 video, 2 audio.
  int RecType() const;
  void SetRecType(int value) const;

  // [ANALOG_RECORDING]
  int Quality() const;        // default 1
  int RecordingSize() const;  // default 1
  int ShowMessage() const;    // default 1
  void SetQuality(int value) const;
  void SetRecordingSize(int value) const;
  void SetAnalogVideoSystem(int family) const;
  void SetShowMessage(int value) const;

  // [HW_INFO] picture values and standard of the analog video page.
  void SetPictureValue(const char* key, int value) const;
  void SetVideoSystem(int index) const;

 private:
  int ReadInt(const char* section, const char* key, int default_value) const;
  std::string ReadString(const char* section, const char* key, const char* default_value) const;
  void WriteInt(const char* section, const char* key, int value) const;
  void WriteString(const char* section, const char* key, const std::string& value) const;

  std::string file_;
};

}  // namespace zun::pages
