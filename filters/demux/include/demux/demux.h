// The demultiplexer's shared types: the program records it exchanges with its callers, its
// three control interfaces (IZunDemux, IZunDemux2, IDumpData) with their identifiers, the
// class identifiers of the filter and its two property pages, and the media types of its
// "Teletext" and "EPG" output pins, which the teletext and EIT filters accept.
#pragma once

#include "com/guid.h"
#include "com/unknown.h"
#include "ui/messages.h"
#include "win/types.h"

// One program (service) of a multiplex. Every field is 32-bit except `name` and `next`; a
// new record is zero-filled.
struct DemuxProgram {
  int index;              // 1-based number in the list; the key of SelectProgram
  int mpegProgramNumber;  // program_number of the PAT/PMT (0 in a list set by the TV program)
  int videoPid;           // 0 = none
  int audioPid;           // 0 = none
  int teletextPid;        // 0 = none
  char name[100];         // NUL-padded; a name of exactly 100 bytes has no terminator
  int scrambled;
  int hasVideo;
  int hasAudio;
  int seen;
  int reserved[11];
  int teletextLanguage;  // ISO 639 code as a 24-bit number, first character in bits 23..16
  int transportStreamId;
  int originalNetworkId;
  int eitSchedule;
  int eitPresentFollowing;
  int serviceId;
  DemuxProgram* next;
};

// The head of a program list: `count` records from `head` along `next` to `tail`.
struct DemuxProgramList {
  int count;
  DemuxProgram* head;
  DemuxProgram* tail;
};

// What the first video sequence header after a selection told.
struct DemuxVideoInfo {
  int valid;
  int reserved0;
  int videoPid;
  int reserved1[25];
  int width;
  int height;
  int aspectRatio;  // aspect_ratio_information, 1..4
};

inline constexpr CLSID CLSID_ZunDemux = zun::com::MakeGuid("{2E6B6E01-96E4-11D5-A4E5-0050BADD0E96}");
inline constexpr CLSID CLSID_ZunDemuxProp = zun::com::MakeGuid("{7AE73FA1-96FF-11D5-A4E5-0050BADD0E96}");
inline constexpr CLSID CLSID_PSPropPage = zun::com::MakeGuid("{F895D7D7-272E-4248-9378-E9ABB6F32A0A}");

inline constexpr IID IID_IZunDemux = zun::com::MakeGuid("{258CA9A1-96FF-11D5-A4E5-0050BADD0E96}");
inline constexpr IID IID_IZunDemux2 = zun::com::MakeGuid("{EE821EB8-F485-4D33-B0D8-93C8BB44300D}");
inline constexpr IID IID_IDumpData = zun::com::MakeGuid("{3094ADB2-2A1A-4CCF-BDCD-D670195543AF}");

inline constexpr GUID MEDIATYPE_ZunData = zun::com::MakeGuid("{72945DC3-45F1-49CD-A114-FC52351026B6}");
inline constexpr GUID MEDIASUBTYPE_ZunTeletext = zun::com::MakeGuid("{D44815A0-2781-4832-AA0C-D07826C3D0C3}");
inline constexpr GUID MEDIASUBTYPE_ZunEpg = zun::com::MakeGuid("{CEE2F213-1256-45F9-BCCA-6FA47E2EB114}");

// Posted by the dump after each sample: wParam the low 32 bits of the bytes dumped, lParam 0.
inline constexpr UINT WM_ZUN_DUMP_PROGRESS = WM_USER + 100;

namespace zun::demux {

inline constexpr const wchar_t* kFilterName = L"Quillorex MPEG-2 DeMultiplexer";
inline constexpr const wchar_t* kInputPinName = L"Input";
inline constexpr const wchar_t* kVideoPinName = L"Video";
inline constexpr const wchar_t* kAudioPinName = L"Audio";
inline constexpr const wchar_t* kTeletextPinName = L"Teletext";
inline constexpr const wchar_t* kEpgPinName = L"EPG";

// Makes the filter as its plug-in's class factory does (in zun_demux_filter), for programs
// that build it into a graph of their own without loading the plug-in.
CUnknown* CreateDemuxFilter(IUnknown* outer, HRESULT* result);

}  // namespace zun::demux

// Program list, selection, scan restart, video information and the guide collector.
struct IZunDemux : IUnknown {
  static constexpr const IID& iid = IID_IZunDemux;
  virtual DemuxProgramList* GetProgramList() = 0;
  virtual int SelectProgram(int index) = 0;
  virtual void GetPids(int* video, int* audio) = 0;
  virtual void Reset() = 0;
  virtual int GetAutoSelect() = 0;
  virtual int SetAutoSelect(int value) = 0;
  virtual void SetProgramList(const DemuxProgramList* list) = 0;
  virtual int IsHighDefinition() = 0;
  virtual int GetAspectRatio() = 0;
  virtual int IsEitCollected() = 0;
  virtual int ClearEitState() = 0;
  virtual int StartEitCollection() = 0;
  virtual int FreeEitTables() = 0;
  virtual DemuxVideoInfo* GetVideoInfo() = 0;
  virtual HRESULT SetDefaultVideoSize(int width, int height) = 0;
  virtual HRESULT GetDefaultVideoSize(int* width, int* height) = 0;
};

// A subset of IZunDemux and the settings the property page changes.
struct IZunDemux2 : IUnknown {
  static constexpr const IID& iid = IID_IZunDemux2;
  virtual DemuxProgramList* GetProgramList() = 0;
  virtual int SelectProgram(int index) = 0;
  virtual void GetPids(int* video, int* audio) = 0;
  virtual void Reset() = 0;
  virtual int GetAutoSelect() = 0;
  virtual int SetAutoSelect(int value) = 0;
  virtual void SetProgramList(const DemuxProgramList* list) = 0;
  virtual int IsEitCollected() = 0;
  virtual int ClearEitState() = 0;
  virtual int StartEitCollection() = 0;
  virtual int FreeEitTables() = 0;
  virtual HRESULT SetLogFlag(int value) = 0;
  virtual HRESULT SetPinBuffers(int video_buffers, int audio_buffers, int buffer_size) = 0;
  virtual HRESULT GetPinBuffers(int* video_buffers, int* audio_buffers, int* buffer_size) = 0;
};

// Raw dump of the incoming stream to a file.
struct IDumpData : IUnknown {
  static constexpr const IID& iid = IID_IDumpData;
  virtual HWND SetNotifyWindow(HWND window) = 0;
  virtual int Open(const char* path, int size_mb) = 0;
  virtual int Start() = 0;
  virtual int Stop() = 0;
  virtual LONGLONG GetBytesWritten() = 0;
};
