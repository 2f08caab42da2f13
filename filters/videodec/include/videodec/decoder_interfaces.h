// The custom interfaces of the MPEG video decoder filter and of the decoder-capturer, with
// the class identifiers of both filters and their property pages.
//
// The methods return plain 32-bit results whose sense each method gives (as a rule 0 for
// done and 1 for refused); none returns a COM error code. A still picture crosses as one
// task-memory block holding a whole BMP file (a SnapshotImage), which the receiver frees
// with CoTaskMemFree.
#pragma once

#include "com/guid.h"
#include "com/unknown.h"

inline constexpr CLSID CLSID_MpegVideoDecoder = zun::com::MakeGuid("{74F9B1E1-3FB3-42ED-9CAB-7D10B4A7E3D6}");
inline constexpr CLSID CLSID_MpegVideoDecoderPage = zun::com::MakeGuid("{8413245E-52A1-449B-92FC-E9DDB02C180B}");
inline constexpr CLSID CLSID_DecCapturer = zun::com::MakeGuid("{A8EB75CD-D45C-4A3B-B039-95EB1F0A8640}");
inline constexpr CLSID CLSID_DecCapturerPage = zun::com::MakeGuid("{C1CC1405-4B15-4E90-A223-5B3832F79A6F}");

inline constexpr IID IID_IZunVideoInfo = zun::com::MakeGuid("{A7C26668-B109-48D0-8185-4F4001780D46}");
inline constexpr IID IID_IZunSnapshot = zun::com::MakeGuid("{697F0EFF-CF84-484F-89FC-7EBB9162756D}");
inline constexpr IID IID_IZunVideoZoom = zun::com::MakeGuid("{36EEED9C-B2C2-4001-85B5-E6A040141979}");
inline constexpr IID IID_IZunDeinterlace = zun::com::MakeGuid("{B2D9B090-7D00-46BC-8671-20C6328E5358}");
inline constexpr IID IID_IZunCaptureFile = zun::com::MakeGuid("{825B0380-948D-11D5-A4E5-C73D599A0054}");
inline constexpr IID IID_IZunDecoderTest = zun::com::MakeGuid("{A6768A84-9A8F-4B2F-B91E-29956EA43625}");

// Called on the decoder's worker thread with the new picture size or aspect.
using VideoSizeCallback = void (*)(int width, int height);
using AspectRatioCallback = void (*)(int x, int y);

// The size and aspect of the delivered video, and callbacks that report changes of them.
struct IZunVideoInfo : IUnknown {
  static constexpr const IID& iid = IID_IZunVideoInfo;
  virtual int GetVideoSize(int* width, int* height) = 0;
  // 4:3 until another aspect was agreed.
  virtual int GetAspectRatio(int* x, int* y) = 0;
  // Null clears the callback.
  virtual int SetSizeCallback(VideoSizeCallback callback) = 0;
  virtual int SetAspectCallback(AspectRatioCallback callback) = 0;
};

// A still picture of the video: waits up to `timeout_ms` for the next picture that is
// not a B picture. 0 with the image, 1 with a null image on a bad argument, a time-out
// or a failure.
struct IZunSnapshot : IUnknown {
  static constexpr const IID& iid = IID_IZunSnapshot;
  virtual int GetCurrentImage(BYTE** image, int timeout_ms, int reserved) = 0;
};

// Shows a rectangle of the picture instead of the whole picture.
struct IZunVideoZoom : IUnknown {
  static constexpr const IID& iid = IID_IZunVideoZoom;
  // 1 while the filter is stopped or for an empty rectangle, else 0.
  virtual int SetZoomRect(int left, int top, int right, int bottom) = 0;
  // The coded picture size of the last sequence header.
  virtual int GetPictureSize(int* width, int* height) = 0;
  virtual int ResetZoom() = 0;
};

// How interlaced pictures become output frames: 1 "Video", 2 "Film" (the decoder-capturer
// also takes 0 "Auto").
struct IZunDeinterlace : IUnknown {
  static constexpr const IID& iid = IID_IZunDeinterlace;
  virtual int SetDeinterlaceMode(int mode) = 0;
  virtual int GetDeinterlaceMode(int* mode) = 0;
};

// Captures the next eligible picture into a BMP file or into a task-memory block.
struct IZunCaptureFile : IUnknown {
  static constexpr const IID& iid = IID_IZunCaptureFile;
  // Returns 1 when armed; 0 when the path does not fit the capture path.
  virtual int RequestCapture(const char* path, BOOL to_file) = 0;
  // 0 idle, 1 pending, 2 done; a memory-mode image is handed over once.
  virtual int GetCaptureState(BYTE** image) = 0;
};

// Test hooks: a test picture delivered while the input is idle.
struct IZunDecoderTest : IUnknown {
  static constexpr const IID& iid = IID_IZunDecoderTest;
  virtual int Reserved(int value) = 0;
  // A 40-byte BITMAPINFOHEADER followed by 24-bit rows (bottom-up); the filter takes the
  // task-memory block and frees it.
  virtual int SetTestPicture(BYTE* block) = 0;
  virtual int SetTestMode(int on) = 0;
};
