// The demultiplexer's two property pages, kept free of any toolkit: each page holds the
// state of its dialog's controls by control id (texts, ticks, the list box) and reacts to
// commands by control id, so the pages work the same whether a dialog shows them or a test
// drives them.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "com/ptr.h"
#include "demux/demux.h"
#include "media/property_page.h"

namespace zun::demux {

// Control ids of dialog 101 (program browser).
inline constexpr int kIdProgramList = 1015;
inline constexpr int kIdName = 1016;
inline constexpr int kIdVideoPid = 1017;
inline constexpr int kIdVideoPidHex = 1021;
inline constexpr int kIdAudioPid = 1018;
inline constexpr int kIdAudioPidHex = 1022;
inline constexpr int kIdTeletextPid = 1028;
inline constexpr int kIdTeletextPidHex = 1029;
inline constexpr int kIdProgramNumber = 1023;
inline constexpr int kIdTeletextLanguage = 1031;
inline constexpr int kIdTeletextLanguageNumber = 1030;
inline constexpr int kIdScrambled = 1025;
inline constexpr int kIdHasVideo = 1026;
inline constexpr int kIdHasAudio = 1027;
inline constexpr int kIdChangeProgram = 1019;
inline constexpr int kIdAutoTune = 1020;
inline constexpr int kIdClear = 1024;
inline constexpr int kIdVideoSize = 1034;

// Control ids of dialog 102 (program-stream settings and dump).
inline constexpr int kIdPtsOffset = 1028;
inline constexpr int kIdLogData = 1030;
inline constexpr int kIdVideoBuffers = 1031;
inline constexpr int kIdAudioBuffers = 1032;
inline constexpr int kIdBufferSize = 1034;
inline constexpr int kIdSetBuffers = 1033;
inline constexpr int kIdWidth = 1036;
inline constexpr int kIdHeight = 1037;
inline constexpr int kIdDumpSize = 1038;
inline constexpr int kIdChooseFile = 1039;
inline constexpr int kIdDumpStart = 1040;
inline constexpr int kIdDumpStop = 1041;
inline constexpr int kIdDumpBytes = 1042;

// The controls of one dialog by id.
class DialogState {
 public:
  void SetText(int id, std::string text) { texts_[id] = std::move(text); }
  std::string Text(int id) const;
  void SetCheck(int id, bool checked) { checks_[id] = checked; }
  bool Checked(int id) const;
  void ClearList(int id);
  void AddString(int id, std::string item) { lists_[id].push_back(std::move(item)); }
  const std::vector<std::string>& Items(int id) const;
  // -1 when nothing is selected.
  int Selection(int id) const;
  void SetSelection(int id, int index) { selections_[id] = index; }

 private:
  std::map<int, std::string> texts_;
  std::map<int, bool> checks_;
  std::map<int, std::vector<std::string>> lists_;
  std::map<int, int> selections_;
};

// A page whose dialog is the DialogState; Command is what a dialog's control notification becomes.
class DemuxPage : public CBasePropertyPage {
 public:
  DemuxPage(const wchar_t* name, IUnknown* outer, const wchar_t* title) : CBasePropertyPage(name, outer, title) {}
  DialogState& Dialog() { return dialog_; }
  // The control `id` was used (a button pressed, a box ticked, a selection changed).
  virtual void Command(int id) = 0;

 protected:
  HRESULT OnActivate() override;
  virtual void OnCreateDialog() = 0;
  virtual void OnShow() {}

  DialogState dialog_;
  bool created_ = false;
};

class CZunProperty final : public DemuxPage {
 public:
  explicit CZunProperty(IUnknown* outer);
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  void Command(int id) override;

 protected:
  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnDeactivate() override;
  HRESULT OnApplyChanges() override;
  void OnCreateDialog() override;
  void OnShow() override;

 private:
  void FillList();
  void ShowProgram();
  void ShowVideoSize(bool empty_when_none);
  void ClearFields();

  zun::com::ComPtr<IBaseFilter> filter_;
  zun::com::ComPtr<IZunDemux> demux_;
  bool active_ = false;
};

class CPSPropPage final : public DemuxPage {
 public:
  explicit CPSPropPage(IUnknown* outer);
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  void Command(int id) override;
  // A message the page's window received.
  void OnMessage(UINT message, WPARAM wparam);
  // The page's window, for the dump's progress messages.
  void SetWindow(HWND window) { window_ = window; }
  // Asks the user for the dump file (the save-file dialog); empty when cancelled.
  void SetFileChooser(std::function<std::optional<std::string>()> chooser) { chooser_ = std::move(chooser); }

 protected:
  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnDisconnect() override;
  HRESULT OnDeactivate() override;
  HRESULT OnApplyChanges() override;
  void OnCreateDialog() override;
  void OnShow() override;

 private:
  zun::com::ComPtr<IBaseFilter> filter_;
  zun::com::ComPtr<IZunDemux> demux_;
  zun::com::ComPtr<IZunDemux2> demux2_;
  zun::com::ComPtr<IDumpData> dump_;
  HWND window_ = nullptr;
  std::function<std::optional<std::string>()> chooser_;
};

// The registry key and value the program-stream path's video offset lives in.
inline constexpr char kDemuxSettingsKey[] = "Software\\Quillorex\\qeldemux";
inline constexpr char kVideoPtsOffsetValue[] = "VideoPTSOffset";

// Tells a demultiplexer of this module that its settings changed (the page applied).
inline constexpr IID IID_IZunDemuxSettings = zun::com::MakeGuid("{9B1D2C50-3E4F-4A60-8B7C-D1E2F3A4B5C6}");
struct IZunDemuxSettings : IUnknown {
  static constexpr const IID& iid = IID_IZunDemuxSettings;
  virtual void ReloadSettings() = 0;
};

}  // namespace zun::demux
