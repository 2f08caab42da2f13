// The "VCR" page (dialog 401): the recording's duration or no limit (capped by what fits on
// the drive), automatic names on a drive or the user's file name, what an analog recording
// records, and the sound card, input and input level of analog recording through a mixer
// of the page's own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pages/page_settings.h"
#include "pages/pages_host.h"
#include "pages/recording_model.h"
#include "tvcore/audio_mixer.h"
#include "ui/property_sheet.h"

namespace zun::pages {

inline constexpr int kVcrPageId = 401;
inline constexpr int kVcrSecondsSpin = 402;
inline constexpr int kVcrMinutesSpin = 403;
inline constexpr int kVcrSeconds = 404;
inline constexpr int kVcrMinutes = 405;
inline constexpr int kVcrDrives = 406;
inline constexpr int kVcrAutoNames = 407;
inline constexpr int kVcrUserName = 408;
inline constexpr int kVcrUnlimited = 409;
inline constexpr int kVcrDuration = 410;
inline constexpr int kVcrMaxMinutes = 411;
inline constexpr int kVcrMaxSeconds = 412;
inline constexpr int kVcrFileName = 1053;
inline constexpr int kVcrBrowse = 1054;
inline constexpr int kVcrInputs = 1258;
inline constexpr int kVcrAdvanced = 1261;
inline constexpr int kVcrSoundCards = 1262;
inline constexpr int kVcrLevel = 1264;
inline constexpr int kVcrDefault = 152;
inline constexpr int kVcrAv = 1112;
inline constexpr int kVcrAudio = 1255;
inline constexpr int kVcrVideo = 1256;
// The mixer's follow-up timer.
inline constexpr UINT kVcrTimer = 0;

// Makes the page's mixer for a sound card name (empty: the system's choice).
using MixerMaker = std::function<std::unique_ptr<zun::tvcore::CAudioMixer>(const std::string& name)>;

class CVCRProperty : public zun::ui::PropertyPage {
 public:
  CVCRProperty(PagesHost& host, PageSettings settings, MixerMaker make_mixer);
  ~CVCRProperty() override;

  void SaveSettings();
  bool OnKillActive() override;
  bool OnApply() override;

  MaxTime Maximum() const { return max_; }
  zun::tvcore::CAudioMixer* Mixer() const { return mixer_.get(); }
  const std::string& AudioSource() const { return audio_source_; }
  const std::vector<std::string>& DriveRoots() const { return roots_; }

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnInitDialog();
  bool ComputeMaxTime();
  DurationBoxes ReadBoxes() const;
  void ShowBoxes(const DurationBoxes& boxes);
  void ShowChecks(const DurationCheck& check);
  void OnDurationLeave(bool seconds);
  void EnableDuration();
  void FillInputs();
  void ApplyInput(int index);
  int InputIndex() const;
  void OnTimer();
  void OnSoundCardChange();
  void OnDefault();
  void OnRecordType(int clicked);
  void OnNames(bool automatic);
  void OnBrowse();
  void SetDriveFromLetter(char letter);
  bool Checked(int id) const;
  void ShowFileName(const std::string& name);

  PagesHost& host_;
  PageSettings settings_;
  MixerMaker make_mixer_;
  std::unique_ptr<zun::tvcore::CAudioMixer> mixer_;
  std::vector<char> letters_;
  std::vector<std::string> roots_;
  int drive_index_ = 0;
  int duration_mode_ = 1;
  int auto_names_ = 1;
  int video_size_ = 1;
  int card_index_ = 0;
  // The duration as the OK step read it back from the edits.
  int minutes_ = 0;
  int seconds_ = 0;
  std::string audio_source_;
  std::string file_name_;
  MaxTime max_;
  bool initialised_ = false;
};

}  // namespace zun::pages
