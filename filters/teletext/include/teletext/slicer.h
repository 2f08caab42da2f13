// The teletext slicer filter (qelSlice): its class ids, records and custom interfaces.
//
// The filter takes the teletext PES payloads of the demultiplexer's "Teletext" pin,
// decodes them into its page store and draws pages into the windows its callers register as
// views. IZunSlicer drives the views, IZunSlicerCharset enumerates the character sets and
// reports received pages, IZunSlicerPages empties the store, IZunSlicerTap hands the raw
// data units to a callback instead.
#pragma once

#include "com/guid.h"
#include "com/unknown.h"
#include "ui/messages.h"
#include "win/types.h"

// A font request as the slicer's SetFont takes it (only the face and the height are used).
struct LOGFONTA {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[32];
};

inline constexpr CLSID CLSID_ZunSlicer = zun::com::MakeGuid("{DCC4AF0E-13A7-4D94-AE39-4EDA35A7522E}");
inline constexpr CLSID CLSID_ZunSlicerPage = zun::com::MakeGuid("{3777CFAF-5276-4725-AEDD-95EADEFAE971}");
inline constexpr IID IID_IZunSlicer = zun::com::MakeGuid("{DCC4AF0E-13A7-4D94-AE39-4EDA35A7522E}");
inline constexpr IID IID_IZunSlicerCharset = zun::com::MakeGuid("{D8DF9234-E275-4D7B-BBA7-C1F8BAF70FA4}");
inline constexpr IID IID_IZunSlicerPages = zun::com::MakeGuid("{4D37B432-C2F0-4E35-8925-679EDE2430B9}");
inline constexpr IID IID_IZunSlicerTap = zun::com::MakeGuid("{B3C2D158-8B80-4BA0-9676-A01302457EB4}");

inline constexpr char kSlicerFilterName[] = "Quillorex Slicer";
inline constexpr wchar_t kSlicerPageName[] = L"ZunSlicerPage";

// A national character set: two ISO 639 codes (three lower-case letters, the first in bits
// 16-23) and its name.
struct TtxCharset {
  DWORD first_code;
  DWORD second_code;
  char name[256];
};

// What a click names: kind 0 nothing, 1 a page number, 2 a text, 3 the Fastext row.
struct HitResult {
  BYTE kind;
  union {
    LONG page;
    char text[41];
  };
};

using TtxPageCallback = void (*)(int page, int reserved);
using TtxCharsetCallback = void (*)(TtxCharset charset);
using TtxDataCallback = void (*)(const BYTE* data_units, int bytes);

struct IZunSlicer : IUnknown {
  static constexpr const IID& iid = IID_IZunSlicer;
  virtual HRESULT AddView(HWND window) = 0;
  virtual HRESULT RemoveView(HWND window) = 0;
  virtual HRESULT SetPage(HWND window, int page) = 0;
  virtual HRESULT Redraw(HWND window, DWORD ignored) = 0;
  virtual HRESULT KeyCommand(HWND window, int key) = 0;
  virtual HitResult* HitTest(HWND window, int x, int y) = 0;
  virtual HRESULT SetCharsetByCode(HWND window, DWORD code) = 0;
  virtual HRESULT SetViewFlags(HWND window, DWORD flags) = 0;
  virtual HRESULT SavePageBitmap(HWND window, const char* path) = 0;
  virtual HRESULT GetViewFlags(HWND window) = 0;
  virtual HRESULT SetDecimalOnly(BOOL decimal_only) = 0;
  virtual HRESULT GetPageSize(HWND window, int* width, int* height) = 0;
  virtual HRESULT SetFont(LOGFONTA font) = 0;
};

struct IZunSlicerCharset : IUnknown {
  static constexpr const IID& iid = IID_IZunSlicerCharset;
  virtual HRESULT SetPageCallback(TtxPageCallback callback) = 0;
  virtual HRESULT Reserved(DWORD first, DWORD second) = 0;
  virtual HRESULT EnumCharsets(TtxCharsetCallback callback) = 0;
};

struct IZunSlicerPages : IUnknown {
  static constexpr const IID& iid = IID_IZunSlicerPages;
  virtual HRESULT ResetPages() = 0;
};

struct IZunSlicerTap : IUnknown {
  static constexpr const IID& iid = IID_IZunSlicerTap;
  virtual HRESULT SetDataCallback(TtxDataCallback callback) = 0;
  virtual HRESULT Enable() = 0;
  virtual HRESULT Disable() = 0;
};
