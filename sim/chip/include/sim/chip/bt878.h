// The Bt878-family capture chip as the driver meets it on the bus: a 4 KB register
// window with power-on values, interrupt status (write one to clear) and mask driving a
// level interrupt line, the hardware I2C master and the bit-banged I2C lines, 24 GPIO
// pins with output enables and outside drivers, the PCI configuration space with its
// power state, and an access log. Tests reach in through access hooks (run an interrupt
// routine or a DPC inside any register access) and through the video input and status
// bits. Time comes from the process clock, so a hardware I2C transfer takes its bus time
// on a virtual clock as well.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kernel/registers.h"
#include "sim/chip/access_log.h"
#include "sim/chip/gpio_device.h"
#include "sim/chip/i2c_bus.h"
#include "sim/chip/pci_config.h"
#include "sim/chip/video_source.h"

namespace zun::sim {

// Register offsets the model gives behaviour to.
namespace bt878 {
inline constexpr ULONG kDstatus = 0x000;
inline constexpr ULONG kSreset = 0x07C;
inline constexpr ULONG kIntStat = 0x100;
inline constexpr ULONG kIntMask = 0x104;
inline constexpr ULONG kGpioDmaCtl = 0x10C;
inline constexpr ULONG kRiscStartAddress = 0x114;
inline constexpr ULONG kRiscCount = 0x120;
inline constexpr ULONG kIform = 0x004;
inline constexpr ULONG kColorFmt = 0x0D4;
inline constexpr ULONG kColorCtl = 0x0D8;
inline constexpr ULONG kCapCtl = 0x0DC;
inline constexpr ULONG kVbiPackSize = 0x0E0;
inline constexpr ULONG kVbiPackDel = 0x0E4;
inline constexpr ULONG kI2c = 0x110;
inline constexpr ULONG kGpioOutEn = 0x118;
inline constexpr ULONG kGpioRegInp = 0x11C;
inline constexpr ULONG kGpioData = 0x200;  // 64 dwords up to 0x2FF, all the one data register
inline constexpr ULONG kGpioDataEnd = 0x300;
// The decoder's byte registers below INT_STAT; an odd-field register lies kOddBank above
// its even-field twin.
inline constexpr ULONG kDecoderRegistersEnd = 0x100;
inline constexpr ULONG kOddBank = 0x80;
inline constexpr ULONG kECrop = 0x00C;
inline constexpr ULONG kEVdelayLo = 0x010;
inline constexpr ULONG kEVactiveLo = 0x014;
inline constexpr ULONG kEHdelayLo = 0x018;
inline constexpr ULONG kEHactiveLo = 0x01C;
inline constexpr ULONG kEHscaleHi = 0x020;
inline constexpr ULONG kEHscaleLo = 0x024;
inline constexpr ULONG kBright = 0x028;
inline constexpr ULONG kEControl = 0x02C;
inline constexpr ULONG kContrastLo = 0x030;
inline constexpr ULONG kSatULo = 0x034;
inline constexpr ULONG kSatVLo = 0x038;
inline constexpr ULONG kHue = 0x03C;
inline constexpr ULONG kWcUp = 0x044;
inline constexpr ULONG kEVscaleHi = 0x04C;
inline constexpr ULONG kTest = 0x054;
inline constexpr ULONG kADelay = 0x060;
inline constexpr ULONG kBDelay = 0x064;
inline constexpr ULONG kAdc = 0x068;
inline constexpr ULONG kWcDown = 0x078;

// Fields the model reads: IFORM's FORMAT (bits 0-2) and MUXSEL (bits 5-6), CAP_CTL's
// capture enables, COLOR_CTL's byte swaps, GPIO_DMA_CTL's enables, DSTATUS's bits.
inline constexpr ULONG kFormatMask = 0x7;
inline constexpr ULONG kFormatNtsc = 1, kFormatNtscJ = 2, kFormatPalM = 4;  // the 525-line formats
inline constexpr ULONG kMuxSelShift = 5, kMuxSelMask = 0x3;
inline constexpr ULONG kMuxSVideo = 1;
inline constexpr ULONG kCaptureEven = 0x1, kCaptureOdd = 0x2, kCaptureVbiEven = 0x4, kCaptureVbiOdd = 0x8;
inline constexpr ULONG kCapCtlBits = 0x1F;
inline constexpr ULONG kByteSwapEven = 0x1, kByteSwapOdd = 0x2;
inline constexpr ULONG kFifoEnable = 0x1, kRiscEnable = 0x2;
inline constexpr ULONG kSignalLocked = 0xC0;  // PRES and HLOC
inline constexpr ULONG kLines625 = 0x10;      // NUML
inline constexpr ULONG kColour = 0x08;
inline constexpr ULONG kLumaOverflow = 0x02, kChromaOverflow = 0x01;  // LOF, COF
inline constexpr ULONG kDecoderByteMask = 0xFF;
// E_CONTROL's ninth bits of the luma gain and the two chroma gains.
inline constexpr ULONG kConMsb = 0x4, kSatUMsb = 0x2, kSatVMsb = 0x1;
inline constexpr ULONG kGpioPins = 0xFFFFFF;  // 24 pins

// INT_STAT bits.
inline constexpr ULONG kI2cDone = 1u << 8;
inline constexpr ULONG kRiscInterrupt = 1u << 11;
inline constexpr ULONG kRiscError = 1u << 16;  // RIPERR: an instruction the engine does not know
inline constexpr ULONG kPciAbort = 1u << 17;   // PABORT: a bus-master access nobody answered
inline constexpr ULONG kRiscStatusShift = 28;  // RISCS, read-only
inline constexpr ULONG kReceivedAck = 1u << 25;
inline constexpr ULONG kStatusBits = 0x00FFFFFF;  // write one to clear; they raise the line

// I2C register control bits.
inline constexpr ULONG kI2cMode = 1u << 7;
inline constexpr ULONG kI2cRate = 1u << 6;
inline constexpr ULONG kI2cNoStop = 1u << 5;
inline constexpr ULONG kI2cNoStart = 1u << 4;
inline constexpr ULONG kI2cW3b = 1u << 2;
inline constexpr ULONG kI2cScl = 1u << 1;
inline constexpr ULONG kI2cSda = 1u << 0;
}  // namespace bt878

// The decoder's picture controls as the even field's registers hold them: brightness and
// hue as signed bytes, the luma gain (contrast) and the U and V gains (saturation) as
// nine-bit values whose top bits lie in E_CONTROL.
struct ProcAmpRegisters {
  int brightness = 0;
  int contrast = 0;
  int saturation_u = 0;
  int saturation_v = 0;
  int hue = 0;
  bool operator==(const ProcAmpRegisters&) const = default;
};

struct VideoSignal {
  bool present = false;
  bool lines625 = false;  // else 525 lines
  bool colour = true;
};

class Bt878 final : public kernel::DeviceRegisters {
 public:
  static constexpr std::size_t kWindowSize = 0x1000;
  // Deliveries in a row after which the line still stands: an interrupt storm.
  static constexpr int kStormLimit = 100;

  enum class AccessKind { kRead, kWrite, kAny };
  struct AccessHook {
    ULONG offset;
    AccessKind kind;
    bool once;
    std::function<void()> action;  // runs before the access reaches the registers
  };

  explicit Bt878(std::uint16_t subsystem_vendor = 0, std::uint16_t subsystem_id = 0);

  ULONG ReadRegister(ULONG offset, unsigned width) override;
  void WriteRegister(ULONG offset, unsigned width, ULONG value) override;

  // The register file back at its power-on values (what a write to SRESET does).
  void Reset();
  static ULONG PowerOnValue(ULONG offset);
  // The dword at `offset` as the bus would read it, without logging or side effects.
  ULONG Peek(ULONG offset);
  // The picture controls the registers hold now, read as Peek reads.
  ProcAmpRegisters ProcAmp();

  // Interrupts: status bits the hardware raises, and the line.
  void RaiseStatus(ULONG bits);
  bool InterruptAsserted();
  // `service` runs the driver's interrupt routine (through kernel::ServiceInterrupt);
  // it is called while the line stands, after any register access and on DeliverInterrupt.
  void ConnectInterrupt(std::function<bool()> service);
  void DeliverInterrupt();
  bool StormDetected() const;

  I2cBus& Bus() { return bus_; }

  void AttachGpio(GpioDevice& device);
  // Tells the chip that an attached device changed what it drives.
  void ExternalPinsChanged();
  std::uint32_t Pins();

  void SetVideoSignal(VideoSignal signal);
  // What line 21 of each field carries from now on (none: the frame counter in field 1).
  void SetCaptionFeed(CaptionFeed feed);

  // The field clock. Ends the field being scanned (even: VRE; odd: VRO), starts the next
  // one (a new frame begins with every odd field) and runs the RISC program through it:
  // SYNC waits for a field end, WRITE/WRITE123/WRITE1S23 take the field's lines from the
  // FIFO (VBI lines first when VBI capture is on for the field, then the video lines)
  // and write them to physical memory, SKIP drops them, JUMP moves on and may raise the
  // RISC interrupt. RISCS: a jump that resets all four status bits sets it to 0 (the
  // main program's head does), a jump that both sets and resets all four (every
  // interrupting slot's) counts it up by one modulo 16, other jumps set and reset bits.
  // The interrupts the field raised are delivered after it.
  void AdvanceField();
  // The frame now scanned (counts from 0) and its field (1 odd, 2 even).
  std::uint32_t Frame() const;
  int Field() const;
  // Bus-master accesses outside mapped memory and RISC errors, in order.
  std::vector<std::string> DmaFaults() const;
  // Instructions run since power-on, for benchmarks.
  std::uint64_t RiscInstructions() const;
  void SetOverflow(bool luma, bool chroma);

  PciConfig& Config() { return config_; }
  AccessLog& Log() { return log_; }

  void AddAccessHook(AccessHook hook);
  void ClearAccessHooks();

 private:
  using Lock = std::unique_lock<std::mutex>;

  ULONG ReadDword(ULONG offset);
  void WriteDword(ULONG offset, ULONG value, ULONG lanes);
  void ResetLocked();
  void UpdateTimedEvents();
  void WriteI2c(ULONG value);
  void UpdatePins();
  bool AssertedLocked() const;
  void RunHooks(ULONG offset, bool write);
  void MaybeDeliver();

  mutable std::mutex mutex_;
  std::array<ULONG, kWindowSize / 4> registers_{};
  ULONG interrupt_status_ = 0;
  VideoSignal signal_;
  CaptionFeed caption_feed_;
  bool luma_overflow_ = false;
  bool chroma_overflow_ = false;

  I2cBus bus_;
  ULONG i2c_value_ = 0;
  bool i2c_open_ = false;  // a hardware transfer ended without a stop
  bool received_ack_ = false;
  std::optional<std::chrono::nanoseconds> i2c_done_at_;
  bool i2c_pending_ack_ = false;

  std::vector<GpioDevice*> gpio_devices_;
  ULONG gpio_latch_ = 0;
  std::uint32_t pins_ = 0;

  PciConfig config_;
  bool powered_down_ = false;

  // The RISC engine.
  enum class Wait { kNone, kVre, kVro };
  struct FieldLines;
  void WriteDmaControl(ULONG value);
  ULONG RunRiscLocked(bool vre, FieldLines& lines);
  void DmaFault(std::string text);
  bool risc_running_ = false;
  ULONG risc_pc_ = 0;
  Wait risc_wait_ = Wait::kNone;
  ULONG risc_status_ = 0;
  int scanning_field_ = 2;
  std::uint32_t frame_ = 0xFFFFFFFFu;
  std::vector<std::string> dma_faults_;
  std::uint64_t risc_instructions_ = 0;

  AccessLog log_;
  std::mutex hooks_mutex_;
  std::vector<AccessHook> hooks_;

  std::function<bool()> interrupt_service_;
  bool storm_ = false;
};

}  // namespace zun::sim
