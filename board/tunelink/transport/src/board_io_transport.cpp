#include "tunelink/board_io_transport.h"

#include "com/factory.h"
#include "com/ptr.h"
#include "ks/board_io.h"
#include "ks/structures.h"
#include "media/guids.h"
#include "portwise/device_finder.h"
#include "win/clock.h"

namespace zun::tunelink {
namespace {

// The bound card of this back end.
struct Card {
  zun::com::ComPtr<IUnknown> filter;
  HANDLE handle = nullptr;
  bool com_initialised = false;
  bool open = false;
};

Card& TheCard() {
  static Card card;
  return card;
}

constexpr ULONG kSoftwareI2cHz = 100000;
constexpr DWORD kResetPulseMs = 100;

// GPIO pins of the front end: 0, 1 and 3 are outputs; pin 3 low holds it in reset.
constexpr ULONG kFrontEndOutputs = 0x0B;
constexpr ULONG kResetReleased = 0x08;
constexpr ULONG kResetHeld = 0x00;
constexpr ULONG kParked = 0x02;

template <class Block>
void FillHeader(Block& block, ULONG property, ULONG flags) {
  block.Property.Set = KSPROPSETID_BoardIo;
  block.Property.Id = property;
  block.Property.Flags = flags;
}

HRESULT I2cSet(ULONG command, BYTE data = 0) {
  BOARDIO_I2C_BLOCK block{};
  FillHeader(block, KSPROPERTY_BOARDIO_I2C, KSPROPERTY_TYPE_SET);
  block.Command = command;
  block.Data = data;
  return KsPropertyIoctl(TheCard().handle, &block, sizeof block);
}

HRESULT I2cSetFrequency(ULONG command, ULONG frequency) {
  BOARDIO_I2C_BLOCK block{};
  FillHeader(block, KSPROPERTY_BOARDIO_I2C, KSPROPERTY_TYPE_SET);
  block.Command = command;
  block.Frequency = frequency;
  return KsPropertyIoctl(TheCard().handle, &block, sizeof block);
}

// One software-mode byte read: a get request, whose answer carries the byte.
HRESULT I2cReadByte(BYTE* byte) {
  BOARDIO_I2C_BLOCK block{};
  FillHeader(block, KSPROPERTY_BOARDIO_I2C, KSPROPERTY_TYPE_GET);
  block.Command = boardio::kI2cSwRead;
  const HRESULT hr = KsPropertyIoctl(TheCard().handle, &block, sizeof block);
  if (SUCCEEDED(hr)) *byte = block.Data;
  return hr;
}

HRESULT Gpio(ULONG command, ULONG flags, void (*fill)(BOARDIO_GPIO_BLOCK&, ULONG), ULONG argument) {
  BOARDIO_GPIO_BLOCK block{};
  FillHeader(block, KSPROPERTY_BOARDIO_GPIO, flags);
  block.Command = command;
  if (fill != nullptr) fill(block, argument);
  return KsPropertyIoctl(TheCard().handle, &block, sizeof block);
}

// Ends a transaction: a stop condition when it went well, and a best-effort stop (its
// own result ignored) when a request broke it off, so the bus is not left claimed.
HRESULT Finish(HRESULT hr) {
  if (SUCCEEDED(hr)) return I2cSet(boardio::kI2cSwStop);
  I2cSet(boardio::kI2cSwStop);
  return hr;
}

HRESULT WriteBytes(const BYTE* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    if (const HRESULT hr = I2cSet(boardio::kI2cSwWrite, bytes[i]); FAILED(hr)) return hr;
  }
  return S_OK;
}

// Reads `count` bytes, answering each but the last with an acknowledge and the last with
// a negative acknowledge. The bytes go to out[0..count), or all to out[0] when only the
// last one is wanted.
HRESULT ReadBytes(int count, BYTE* out, bool keep_last_only) {
  for (int i = 0; i < count; ++i) {
    BYTE byte = 0;
    if (const HRESULT hr = I2cReadByte(&byte); FAILED(hr)) return hr;
    out[keep_last_only ? 0 : i] = byte;
    const bool last = i == count - 1;
    if (const HRESULT hr = I2cSet(last ? boardio::kI2cSwNack : boardio::kI2cSwAck); FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT WriteReadBody(int write_count, const BYTE* write_bytes, int read_count, BYTE* read_buffer) {
  if (HRESULT hr = I2cSet(boardio::kI2cSwStart); FAILED(hr)) return hr;
  if (HRESULT hr = WriteBytes(write_bytes, write_count - 1); FAILED(hr)) return hr;
  if (HRESULT hr = I2cSet(boardio::kI2cSwStart); FAILED(hr)) return hr;
  if (HRESULT hr = I2cSet(boardio::kI2cSwWrite, write_bytes[write_count - 1]); FAILED(hr)) return hr;
  return ReadBytes(read_count, read_buffer, false);
}

HRESULT ReadBody(BYTE address, int last_register, BYTE* value) {
  if (HRESULT hr = I2cSet(boardio::kI2cSwStart); FAILED(hr)) return hr;
  if (HRESULT hr = I2cSet(boardio::kI2cSwWrite, static_cast<BYTE>(address + 1)); FAILED(hr)) return hr;
  return ReadBytes(last_register + 1, value, true);
}

// Releases what an open took: the filter and its handle, and COM.
void Release(Card& card) {
  card.handle = nullptr;
  card.filter.Reset();
  if (card.com_initialised) CoUninitialize();
  card.com_initialised = false;
  card.open = false;
}

// The front end held in reset with pin 1 high, the state of a card nobody uses.
void Park() {
  BoardGpioSetOutputEnable(kFrontEndOutputs);
  BoardGpioWriteData(kParked);
}

// The open's steps after the filter is bound; false when a request failed. `gpio_touched`
// tells whether the pins were already changed.
bool Bringup(bool* gpio_touched) {
  if (FAILED(I2cSet(boardio::kI2cIsReady))) return false;
  if (FAILED(I2cSetFrequency(boardio::kI2cSoftwareMode, kSoftwareI2cHz))) return false;
  if (FAILED(Gpio(boardio::kGpioReady, KSPROPERTY_TYPE_SET, nullptr, 0))) return false;
  if (FAILED(Gpio(boardio::kGpioReady, KSPROPERTY_TYPE_GET, nullptr, 0))) return false;
  *gpio_touched = true;
  const auto set_mode = [](BOARDIO_GPIO_BLOCK& block, ULONG mode) { block.Mode = mode; };
  if (FAILED(Gpio(boardio::kSetGpioMode, KSPROPERTY_TYPE_SET, set_mode, 0))) return false;
  if (FAILED(BoardGpioSetOutputEnable(kFrontEndOutputs))) return false;
  if (FAILED(BoardGpioWriteData(kResetReleased))) return false;
  Sleep(kResetPulseMs);
  if (FAILED(BoardGpioWriteData(kResetHeld))) return false;
  Sleep(kResetPulseMs);
  return SUCCEEDED(BoardGpioWriteData(kResetReleased));
}

}  // namespace

IUnknown* FindCaptureFilter(const char* friendly_name, REFCLSID category) {
  if (friendly_name == nullptr) return nullptr;
  return zun::portwise::FindDeviceFilter(friendly_name, category).Detach();
}

HRESULT BoardI2cWrite(const BYTE* bytes, int count) {
  if (count < 0 || (count > 0 && bytes == nullptr)) return E_INVALIDARG;
  if (HRESULT hr = I2cSet(boardio::kI2cSwStart); FAILED(hr)) return Finish(hr);
  return Finish(WriteBytes(bytes, count));
}

HRESULT BoardI2cWriteRead(int write_count, const BYTE* write_bytes, int read_count, BYTE* read_buffer) {
  if (write_count < 1 || write_bytes == nullptr || read_count < 0 || (read_count > 0 && read_buffer == nullptr)) {
    return E_INVALIDARG;
  }
  return Finish(WriteReadBody(write_count, write_bytes, read_count, read_buffer));
}

HRESULT BoardI2cRead(BYTE address, int last_register, BYTE* value) {
  if (last_register < 0 || value == nullptr) return E_INVALIDARG;
  return Finish(ReadBody(address, last_register, value));
}

HRESULT BoardGpioSetOutputEnable(ULONG mask) {
  return Gpio(
      boardio::kSetOutputEnableMask, KSPROPERTY_TYPE_SET,
      [](BOARDIO_GPIO_BLOCK& block, ULONG value) { block.Mask = value; }, mask);
}

HRESULT BoardGpioWriteData(ULONG value) {
  return Gpio(
      boardio::kWriteData, KSPROPERTY_TYPE_SET,
      [](BOARDIO_GPIO_BLOCK& block, ULONG data) {
        block.Count = 1;
        block.Offset = 0;
        block.Data[0] = data;
      },
      value);
}

int BoardIoOpen() {
  Card& card = TheCard();
  if (card.open) return 1;
  card.com_initialised = SUCCEEDED(CoInitialize(nullptr));
  card.filter.Attach(FindCaptureFilter(kCaptureFilterName, CLSID_VideoInputDeviceCategory));
  if (card.filter) card.handle = GetFilterHandle(card.filter.Get());
  if (card.handle == nullptr) {
    Release(card);
    return 0;
  }
  bool gpio_touched = false;
  if (!Bringup(&gpio_touched)) {
    if (gpio_touched) Park();
    Release(card);
    return 0;
  }
  card.open = true;
  return 1;
}

void BoardIoClose() {
  Card& card = TheCard();
  if (!card.open) return;
  Park();
  Release(card);
}

}  // namespace zun::tunelink
