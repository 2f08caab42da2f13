// "MPEG Layer-3 Decoder": decodes an MP3 file read from a "File Source (Async.)" into
// 16-bit PCM, so that the graph's Render of an MP3 file ends in the sound renderer.
//
// The input pin "In" takes MEDIATYPE_Stream / MEDIASUBTYPE_MPEG1Audio and reads the
// stream itself through the source's IAsyncReader (ID3 tags and other leading bytes are
// stepped over); it connects only to a stream whose audio is MPEG Layer III. The output
// pin "Out" delivers PCM in the stream's rate and channels on a thread of its own from
// pause until stop, with time stamps from the start of the segment, and ends with one end
// of stream. It answers IMediaSeeking in media time: the duration, the current position,
// and absolute seeks (which flush downstream and go on from the new position).
#pragma once

#include <memory>
#include <mutex>
#include <thread>

#include "media/base_pins.h"

inline constexpr CLSID CLSID_MP3Decoder = zun::com::MakeGuid("{38BE3000-DBF4-11D0-860E-00A024CFEF6D}");

namespace zun::av {

inline constexpr wchar_t kMp3DecoderName[] = L"MPEG Layer-3 Decoder";

class Mp3Stream;

class CMp3Decoder;

class CMp3InputPin final : public CBaseInputPin {
 public:
  CMp3InputPin(CMp3Decoder* decoder, CCritSec* lock);
  HRESULT CheckMediaType(const CMediaType* type) override;
  // Opens the stream through the upstream reader; refused unless it is MPEG Layer III.
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT BreakConnect() override;

 private:
  CMp3Decoder* const decoder_;
};

class CMp3OutputPin final : public CBaseOutputPin, public IMediaSeeking {
 public:
  CMp3OutputPin(CMp3Decoder* decoder, CCritSec* lock);
  ~CMp3OutputPin() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;

  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  // Quality messages are taken and ignored: every frame is decoded.
  HRESULT Notify(IBaseFilter* sender, Quality quality) override;

  HRESULT GetCapabilities(DWORD* capabilities) override;
  HRESULT CheckCapabilities(DWORD* capabilities) override;
  HRESULT IsFormatSupported(const GUID* format) override;
  HRESULT QueryPreferredFormat(GUID* format) override;
  HRESULT GetTimeFormat(GUID* format) override;
  HRESULT IsUsingTimeFormat(const GUID* format) override;
  HRESULT SetTimeFormat(const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration) override;
  HRESULT GetStopPosition(LONGLONG* stop) override;
  HRESULT GetCurrentPosition(LONGLONG* current) override;
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                            const GUID* source_format) override;
  HRESULT SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) override;
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetPreroll(LONGLONG* preroll) override;

 private:
  void StartThread();
  void StopThread();
  void Decode();

  CMp3Decoder* const decoder_;
  std::mutex mutex_;                  // guards the positions and the thread flags
  REFERENCE_TIME segment_start_ = 0;  // the position the thread decodes from
  REFERENCE_TIME current_ = 0;        // the position delivered last
  bool stop_requested_ = false;
  bool running_ = false;
  std::thread thread_;
};

class CMp3Decoder final : public CBaseFilter {
 public:
  explicit CMp3Decoder(IUnknown* outer);
  ~CMp3Decoder() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int index) override;

  // The open stream while the input is connected, else null.
  Mp3Stream* Stream() const { return stream_.get(); }

 private:
  friend class CMp3InputPin;
  CCritSec lock_;
  std::unique_ptr<Mp3Stream> stream_;
  CMp3InputPin input_;
  CMp3OutputPin output_;
};

}  // namespace zun::av
