// What the video renderer filter "Quillorex Video Renderer" shares with its callers: the
// class ids of the filter and its two property pages, and IZunRenderer.
#pragma once

#include "com/guid.h"
#include "com/unknown.h"
#include "win/types.h"

inline constexpr CLSID CLSID_ZunVideoRenderer = zun::com::MakeGuid("{45C0BAD9-A2C4-46EA-926E-8D227B9B862B}");
inline constexpr CLSID CLSID_ZunRendererPropertyPage = zun::com::MakeGuid("{D0A9F01E-C240-4F49-BCB9-A92424329C86}");
inline constexpr CLSID CLSID_ZunCaptionPropertyPage = zun::com::MakeGuid("{6F7F3711-6EF2-4FDD-ABD6-F8F62653B59D}");
inline constexpr IID IID_IZunRenderer = zun::com::MakeGuid("{369F39D9-9513-4901-ABB6-B1D4A51ED916}");

namespace zun::renderer {

inline constexpr wchar_t kRendererFilterName[] = L"Quillorex Video Renderer";
inline constexpr wchar_t kRendererPageName[] = L"Quillorex Video Renderer Property Page";
inline constexpr wchar_t kCaptionPageName[] = L"CC Decoder Property Page";

// De-interlacing algorithms.
inline constexpr int kDeinterlaceNone = 0;
inline constexpr int kDeinterlaceHalfWeave = 1;
inline constexpr int kDeinterlaceHalfBob = 2;
inline constexpr int kDeinterlaceFieldBob = 3;

// Caption services: 0 off, 1-4 CC1-CC4, 5-8 Text1-Text4.
inline constexpr int kCaptionOff = 0;
inline constexpr int kCaptionModeCount = 9;

// The capability and status texts: ten of 64 bytes each.
inline constexpr int kCapsTextCount = 10;
inline constexpr int kCapsTextBytes = 64;

}  // namespace zun::renderer

// The renderer's contract with the TV program and its pages. Every method answers S_OK
// unless said otherwise.
struct IZunRenderer : IUnknown {
  static constexpr const IID& iid = IID_IZunRenderer;
  // Kept as both the source rectangle and the requested one; shown at the next
  // SetDestinationRect.
  virtual HRESULT SetSourceRect(int left, int top, int right, int bottom) = 0;
  // Screen pixels; E_FAIL when the rectangle lies wholly off the screen.
  virtual HRESULT SetDestinationRect(int x, int y, int width, int height) = 0;
  // Copies the last frame as width x height x 3 bytes (blue, green, red; bottom row first;
  // no padding) into `destination`, which holds `capacity` bytes. S_FALSE (nothing
  // copied) before the first frame; E_INVALIDARG (nothing copied) when the picture does
  // not fit.
  virtual HRESULT GetCurrentImage(BYTE* destination, DWORD capacity) = 0;
  // The address of the array of ten pointers to the 64-byte capability texts.
  virtual HRESULT GetCapsText(char*** texts) = 0;
  // 1 while frames go to the overlay, 0 when they are drawn into the window.
  virtual HRESULT GetOverlayMode(int* mode) = 0;
  virtual HRESULT SetDeinterlaceMode(int mode) = 0;
  virtual HRESULT GetDeinterlaceMode(int* mode) = 0;
  // Writes the last frame as a 24-bit BMP file; with a null path the first free name
  // C:\tv000001.bmp .. C:\tv000100.bmp. S_FALSE before the first frame, E_FAIL when the
  // file cannot be made.
  virtual HRESULT SaveStill(const char* path) = 0;
  virtual HRESULT SetCaptionMode(int mode) = 0;
  virtual HRESULT GetCaptionMode(int* mode) = 0;
  // With a path: closes the caption text file and takes the new name; then stores the
  // enable flag (0 also closes the file).
  virtual HRESULT SetCaptionOutputFile(const char* path, int enable) = 0;
  virtual HRESULT GetCaptionOutputEnable(int* enable) = 0;
};
