/*
 * Models a video capture chip: its registers, interrupt line, I2C master, GPIO pins and the RISC
 * engine that writes field data to memory. ReadRegister and WriteRegister run hooks, log the
 * access, reach ReadDword or WriteDword under mutex_, and end with an attempt to deliver the
 * interrupt. Nothing runs in the background: a hardware I2C transfer is found complete when a
 * later call compares the clock, and the RISC program moves on only in AdvanceField. Hooks and the
 * interrupt service are called with mutex_ released, GPIO devices with it held.
 */
#include "sim/chip/bt878.h"

#include <algorithm>

#include "kernel/irql.h"
#include "kernel/physical_memory.h"
#include "win/clock.h"

namespace zun::sim {
namespace {

using namespace bt878;

struct PowerOn {
  ULONG offset;
  ULONG value;
};

// RISC instruction opcodes (the top four bits of an instruction's first word).
constexpr ULONG kOpWrite = 0x1, kOpSkip = 0x2, kOpJump = 0x7, kOpSync = 0x8, kOpWrite123 = 0x9, kOpWrite1S23 = 0xB;

// Reset values of the registers that do not come up as zero.
constexpr PowerOn kPowerOn[] = {
    {kIform, 0x58},
    {kECrop, 0x12},
    {kEVdelayLo, 0x16},
    {kEVactiveLo, 0xE0},
    {kEHdelayLo, 0x78},
    {kEHactiveLo, 0x80},
    {kEHscaleHi, 0x02},
    {kEHscaleLo, 0xAC},
    {kContrastLo, 0xD8},
    {kSatULo, 0xFE},
    {kSatVLo, 0xB4},
    {kWcUp, 0xCF},
    {kEVscaleHi, 0x60},
    {kTest, 0x01},
    {kADelay, 0x68},
    {kBDelay, 0x5D},
    {kAdc, 0x7F},
    {kWcDown, 0x7F},
    {kECrop + kOddBank, 0x12},
    {kEVdelayLo + kOddBank, 0x16},
    {kEVactiveLo + kOddBank, 0xE0},
    {kEHdelayLo + kOddBank, 0x78},
    {kEHactiveLo + kOddBank, 0x80},
    {kEHscaleHi + kOddBank, 0x02},
    {kEHscaleLo + kOddBank, 0xAC},
    {kEVscaleHi + kOddBank, 0x60},
    {kColorFmt, 0x33},
    {kColorCtl, 0x10},
    {kI2c, 0x03},
};

// The bits a register implements; the rest read as 0.
ULONG ImplementedBits(ULONG offset) {
  if (offset == kCapCtl) return kCapCtlBits;
  if (offset < kDecoderRegistersEnd) return kDecoderByteMask;
  switch (offset) {
    case kIntMask:
      return kStatusBits;
    case kGpioDmaCtl:
      return 0xFFFF;
    case kGpioOutEn:
    case kGpioRegInp:
      return kGpioPins;
    case kRiscCount:
      return 0;  // nothing runs the RISC programs here
    default:
      return 0xFFFFFFFF;
  }
}

// Widths of four bytes and up are split off because shifting a 32-bit value by 32 is undefined.
// Width 2 gives (1 << 16) - 1 = 0xFFFF.
ULONG WidthMask(unsigned width) {
  return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
}

std::chrono::nanoseconds Now() {
  return win::CurrentClock().Elapsed();
}

// Per thread, and shared by every chip used on it: while one chip runs its hooks, accesses to
// another on the same thread run none.
thread_local bool in_hook = false;
// Keeps register accesses made by the interrupt service from delivering the interrupt again inside
// it.
thread_local bool delivering = false;

}  // namespace

Bt878::Bt878(std::uint16_t subsystem_vendor, std::uint16_t subsystem_id) : config_(subsystem_vendor, subsystem_id) {
  ResetLocked();
  // PciConfig calls this after releasing its own lock, so only the chip's mutex_ is held here.
  // Registers keep their contents on the way into D3 and are reset on the way out; a change
  // between other states does nothing.
  config_.OnPowerChange([this](int state) {
    std::lock_guard lock(mutex_);
    if (state == 3) {
      powered_down_ = true;
    } else if (powered_down_) {
      // Back from D3 the chip has lost its registers.
      powered_down_ = false;
      ResetLocked();
    }
  });
}

ULONG Bt878::PowerOnValue(ULONG offset) {
  for (const PowerOn& entry : kPowerOn) {
    if (entry.offset == offset) return entry.value;
  }
  return 0;
}

void Bt878::Reset() {
  std::lock_guard lock(mutex_);
  ResetLocked();
}

// Callers hold mutex_, apart from the constructor. The video signal, caption feed, attached GPIO
// devices, field and frame counters, fault list, interrupt service and storm flag survive a reset.
void Bt878::ResetLocked() {
  registers_.fill(0);
  for (const PowerOn& entry : kPowerOn) registers_[entry.offset / 4] = entry.value;
  interrupt_status_ = 0;
  luma_overflow_ = chroma_overflow_ = false;
  i2c_value_ = PowerOnValue(kI2c);
  received_ack_ = false;
  i2c_open_ = false;
  i2c_done_at_.reset();
  // The bus sees this as edges: if SCL was already high and SDA low, letting go of SDA ends the
  // transaction with a stop.
  bus_.DriveMaster(true, true);
  gpio_latch_ = 0;
  // Needs gpio_latch_ and the output-enable register cleared first; with no output enabled, the
  // pins fall back to what the devices drive.
  UpdatePins();
  risc_running_ = false;
  risc_wait_ = Wait::kNone;
  risc_status_ = 0;
}

ULONG Bt878::ReadRegister(ULONG offset, unsigned width) {
  // Hooks go first and without mutex_, so an action can use the chip itself and change what this
  // access then reads.
  RunHooks(offset, false);
  ULONG value;
  {
    std::lock_guard lock(mutex_);
    const ULONG shift = (offset & 3) * 8;
    // The whole dword is read and shifted down: a byte at offset 0x102 reads dword 0x100 and
    // shifts it right by 16. A powered-down chip answers all ones, cut to the access width.
    value = powered_down_ ? 0xFFFFFFFFu : ReadDword(offset & ~3u) >> shift;
    value &= WidthMask(width);
  }
  log_.Record(false, offset, width, value);
  // Delivery takes mutex_ itself, hence the inner scope above. A read can raise the line too,
  // since it may have completed an I2C transfer.
  MaybeDeliver();
  return value;
}

void Bt878::WriteRegister(ULONG offset, unsigned width, ULONG value) {
  RunHooks(offset, true);
  // Logged even when the chip is powered down and drops the write.
  log_.Record(true, offset, width, value & WidthMask(width));
  {
    std::lock_guard lock(mutex_);
    if (!powered_down_) {
      const ULONG shift = (offset & 3) * 8;
      // The last argument marks the bits this access covers. A byte 0x12 written at offset 2
      // arrives as value 0x120000 with lanes 0xFF0000, so the other three bytes can be kept.
      WriteDword(offset & ~3u, (value & WidthMask(width)) << shift, WidthMask(width) << shift);
    }
  }
  MaybeDeliver();
}

// Returns the dword without hooks, log entry or interrupt delivery, and without the all-ones
// answer of a powered-down chip. It can still complete a due I2C transfer, because ReadDword does.
ULONG Bt878::Peek(ULONG offset) {
  std::lock_guard lock(mutex_);
  return ReadDword(offset & ~3u);
}

ProcAmpRegisters Bt878::ProcAmp() {
  std::lock_guard lock(mutex_);
  const ULONG control = ReadDword(kEControl);
  // The ninth bit sits in the control register: low byte 0xD8 gives 0x1D8 = 472 with its msb set
  // and 216 without.
  auto nine_bits = [&](ULONG low, ULONG msb) {
    return static_cast<int>((ReadDword(low) & kDecoderByteMask) | ((control & msb) != 0 ? 0x100u : 0u));
  };
  // Two's complement, so a register value of 0xFF comes out as -1.
  auto signed_byte = [&](ULONG offset) { return static_cast<int>(static_cast<std::int8_t>(ReadDword(offset) & 0xFF)); };
  return {signed_byte(kBright), nine_bits(kContrastLo, kConMsb), nine_bits(kSatULo, kSatUMsb),
          nine_bits(kSatVLo, kSatVMsb), signed_byte(kHue)};
}

// Expects mutex_ held and a dword-aligned offset. Due events are settled first, so a finished I2C
// transfer shows in this same read.
ULONG Bt878::ReadDword(ULONG offset) {
  UpdateTimedEvents();
  if (offset == kDstatus) {
    return (signal_.present ? kSignalLocked : 0u) | (signal_.lines625 ? kLines625 : 0u) |
           (signal_.present && signal_.colour ? kColour : 0u) | (luma_overflow_ ? kLumaOverflow : 0u) |
           (chroma_overflow_ ? kChromaOverflow : 0u);
  }
  if (offset == kIntStat) {
    // interrupt_status_ holds only the latched causes. The received acknowledge and the RISC
    // status are joined in here, so writing ones to this register does not clear them.
    return interrupt_status_ | (received_ack_ ? kReceivedAck : 0) | risc_status_ << kRiscStatusShift;
  }
  if (offset == kI2c) {
    // The transmit bytes do not read back; the received byte and the control bits do,
    // with SCL and SDA as the lines stand.
    const ULONG control = i2c_value_ & 0xFC;
    return (i2c_value_ & 0xFF00) | control | (bus_.Scl() ? kI2cScl : 0) | (bus_.Sda() ? kI2cSda : 0);
  }
  if (offset >= kGpioData && offset < kGpioDataEnd) return pins_;
  return registers_[offset / 4] & ImplementedBits(offset);
}

// Expects mutex_ held. Bits outside lanes keep their old value through merge; registers with side
// effects have their own branches, and the rest are stored, cut to their implemented bits.
void Bt878::WriteDword(ULONG offset, ULONG value, ULONG lanes) {
  UpdateTimedEvents();
  const auto merge = [&](ULONG old) { return (old & ~lanes) | (value & lanes); };
  if (offset == kDstatus) {
    // Only the overflow bits are writable, and only to clear them.
    if ((lanes & 0xFF) != 0) {
      luma_overflow_ = luma_overflow_ && (value & kLumaOverflow) != 0;
      chroma_overflow_ = chroma_overflow_ && (value & kChromaOverflow) != 0;
    }
  } else if (offset == kSreset) {
    // Whatever its value, a write to this dword resets the chip.
    ResetLocked();
  } else if (offset == kIntStat) {
    // A one clears its latched cause and a zero leaves it, so a driver can acknowledge just the
    // causes it has seen.
    interrupt_status_ &= ~(value & lanes & kStatusBits);
  } else if (offset == kI2c) {
    WriteI2c(merge(i2c_value_));
  } else if (offset >= kGpioData && offset < kGpioDataEnd) {
    // Merged with the latch and not with pins_, so the level of an input pin does not end up in
    // the output latch.
    gpio_latch_ = merge(gpio_latch_) & kGpioPins;
    UpdatePins();
  } else if (offset == kGpioDmaCtl) {
    WriteDmaControl(merge(registers_[offset / 4]) & ImplementedBits(offset));
  } else {
    registers_[offset / 4] = merge(registers_[offset / 4]) & ImplementedBits(offset);
    if (offset == kGpioOutEn) UpdatePins();
  }
}

// Completes a hardware I2C transfer once its bus time has passed.
void Bt878::UpdateTimedEvents() {
  // An empty i2c_done_at_ means no transfer is pending. Resetting it lets kI2cDone rise once per
  // transfer, and not again after the driver has cleared it.
  if (i2c_done_at_ && Now() >= *i2c_done_at_) {
    i2c_done_at_.reset();
    received_ack_ = i2c_pending_ack_;
    interrupt_status_ |= kI2cDone;
  }
}

void Bt878::WriteI2c(ULONG value) {
  i2c_value_ = value;
  // Software mode: the two bits drive the lines directly, and the bus decodes starts, bytes and
  // stops from their edges.
  if ((value & kI2cMode) == 0) {
    bus_.DriveMaster((value & kI2cScl) != 0, (value & kI2cSda) != 0);
    return;
  }
  // Hardware mode: a write that carries an address byte, or continues an open transfer
  // without a start, runs one transfer; a write of control bits alone does not.
  const bool no_start = (value & kI2cNoStart) != 0;
  const auto db0 = static_cast<std::uint8_t>(value >> 24);
  if (no_start ? !i2c_open_ : db0 == 0) return;
  bus_.DriveMaster(true, true);
  // An earlier transfer that is due gets settled before its deadline and acknowledge are
  // overwritten below.
  if (i2c_done_at_) UpdateTimedEvents();
  if (bus_.ClockHeld()) {
    // The master cannot clock while a device holds SCL: the transfer never completes.
    i2c_done_at_.reset();
    received_ack_ = false;
    return;
  }

  // The transfer takes place on the bus at once; bits only counts the clocks it would need, for
  // the completion time. Start, three bytes with their acknowledges, and stop make 1 + 27 + 1 = 29
  // bits: 290 us at 10 us a bit, 72.5 us with kI2cRate set.
  int bits = 0;
  bool ack;
  if (!no_start) {
    bus_.Start();
    bits += 1;
  }
  ack = bus_.WriteByte(db0);
  bits += 9;
  if (!no_start && ack) {
    // Bit 0 of the address byte selects a read. One byte is taken, answered with a not-acknowledge
    // because it is the last, and placed in bits 8 to 15.
    if ((db0 & 1) != 0) {
      const std::uint8_t received = bus_.ReadByte();
      bus_.MasterAcknowledge(false);
      i2c_value_ = (i2c_value_ & ~0xFF00u) | (static_cast<ULONG>(received) << 8);
      bits += 9;
    } else {
      ack = bus_.WriteByte(static_cast<std::uint8_t>(value >> 16));
      bits += 9;
      if (ack && (value & kI2cW3b) != 0) {
        ack = bus_.WriteByte(static_cast<std::uint8_t>(value >> 8));
        bits += 9;
      }
    }
  }
  // A byte nobody acknowledged ends the transfer with a stop.
  if ((value & kI2cNoStop) == 0 || !ack) {
    bus_.Stop();
    bits += 1;
    i2c_open_ = false;
  } else {
    i2c_open_ = true;
  }
  const std::chrono::nanoseconds bit_time =
      (value & kI2cRate) != 0 ? std::chrono::nanoseconds(2500) : std::chrono::nanoseconds(10000);
  received_ack_ = false;
  i2c_pending_ack_ = ack;
  // The outcome waits in i2c_pending_ack_ until this time, when UpdateTimedEvents publishes it
  // together with kI2cDone.
  i2c_done_at_ = Now() + bits * bit_time;
}

// An enabled pin carries the latch; another pin carries the OR of what the devices drive, or 0 if
// none drives it. With enabled 0x0F, latch 0x35 and devices driving 0xA0, all within kGpioPins,
// the result is 0x05 | 0xA0 = 0xA5.
void Bt878::UpdatePins() {
  const ULONG enabled = registers_[kGpioOutEn / 4] & kGpioPins;
  std::uint32_t external = 0;
  for (GpioDevice* device : gpio_devices_) external |= device->DrivenLevels() & device->DrivenMask();
  const std::uint32_t pins = (gpio_latch_ & enabled) | (external & ~enabled & kGpioPins);
  const bool changed = pins != pins_;
  pins_ = pins;
  if (!changed) return;
  for (GpioDevice* device : gpio_devices_) device->PinsChanged(pins_);
  // A device may answer by driving its pins differently.
  std::uint32_t after = 0;
  for (GpioDevice* device : gpio_devices_) after |= device->DrivenLevels() & device->DrivenMask();
  // The answer is folded in once and not announced again, so devices that react to each other
  // cannot loop here.
  pins_ = (gpio_latch_ & enabled) | (after & ~enabled & kGpioPins);
}

void Bt878::RaiseStatus(ULONG bits) {
  {
    std::lock_guard lock(mutex_);
    interrupt_status_ |= bits & kStatusBits;
  }
  MaybeDeliver();
}

bool Bt878::AssertedLocked() const {
  // The line stays asserted until the cause is cleared or masked, or the chip powers down. Causes
  // latch while masked, so unmasking one later asserts the line.
  return !powered_down_ && (interrupt_status_ & registers_[kIntMask / 4] & kStatusBits) != 0;
}

bool Bt878::InterruptAsserted() {
  std::lock_guard lock(mutex_);
  UpdateTimedEvents();
  return AssertedLocked();
}

void Bt878::ConnectInterrupt(std::function<bool()> service) {
  std::lock_guard lock(mutex_);
  interrupt_service_ = std::move(service);
  // Connecting a service ends an earlier storm. A cause already standing is not delivered here but
  // at the next attempt, such as a register access.
  storm_ = false;
}

bool Bt878::StormDetected() const {
  std::lock_guard lock(mutex_);
  return storm_;
}

void Bt878::DeliverInterrupt() {
  std::function<bool()> service;
  {
    std::lock_guard lock(mutex_);
    if (!interrupt_service_ || storm_) return;
    // Copied so that the service runs without mutex_, which its own register accesses take.
    service = interrupt_service_;
  }
  // At or above DEVICE_LEVEL the interrupt is held off; the cause stays latched for a later
  // attempt.
  if (delivering || KeGetCurrentIrql() >= DEVICE_LEVEL) return;
  delivering = true;
  int standing = 0;
  while (InterruptAsserted()) {
    // The returned bool is ignored: the state of the line decides whether to go on.
    service();
    if (!InterruptAsserted()) break;
    // Counts the calls in this delivery that left the line asserted. Once the limit is hit,
    // nothing is delivered until ConnectInterrupt is called.
    if (++standing >= kStormLimit) {
      // The routine does not quiet the line: stop delivering, as a machine would have to.
      std::lock_guard lock(mutex_);
      storm_ = true;
      break;
    }
  }
  delivering = false;
}

void Bt878::MaybeDeliver() {
  if (!delivering) DeliverInterrupt();
}

void Bt878::AttachGpio(GpioDevice& device) {
  std::lock_guard lock(mutex_);
  // Only a pointer is kept, so the device must stay alive as long as the chip updates its pins.
  gpio_devices_.push_back(&device);
  UpdatePins();
}

void Bt878::ExternalPinsChanged() {
  std::lock_guard lock(mutex_);
  UpdatePins();
}

std::uint32_t Bt878::Pins() {
  std::lock_guard lock(mutex_);
  return pins_;
}

void Bt878::SetVideoSignal(VideoSignal signal) {
  std::lock_guard lock(mutex_);
  signal_ = signal;
}

void Bt878::SetCaptionFeed(CaptionFeed feed) {
  std::lock_guard lock(mutex_);
  caption_feed_ = std::move(feed);
}

void Bt878::SetOverflow(bool luma, bool chroma) {
  std::lock_guard lock(mutex_);
  luma_overflow_ = luma;
  chroma_overflow_ = chroma;
}

void Bt878::AddAccessHook(AccessHook hook) {
  std::lock_guard lock(hooks_mutex_);
  hooks_.push_back(std::move(hook));
}

void Bt878::ClearAccessHooks() {
  std::lock_guard lock(hooks_mutex_);
  hooks_.clear();
}

// Runs the hooks that match this access. Accesses that a hook makes itself do not run
// hooks again.
void Bt878::RunHooks(ULONG offset, bool write) {
  if (in_hook) return;
  // Matching actions are copied out and run with hooks_mutex_ released, so an action may add or
  // clear hooks. A one-shot hook has left the list before its action runs.
  std::vector<std::function<void()>> actions;
  {
    std::lock_guard lock(hooks_mutex_);
    for (auto it = hooks_.begin(); it != hooks_.end();) {
      const bool kind_matches = it->kind == AccessKind::kAny || (it->kind == AccessKind::kWrite) == write;
      // The offset must match exactly: a hook on a register's first byte does not see a byte
      // access at the next offset.
      if (it->offset == offset && kind_matches) {
        actions.push_back(it->action);
        if (it->once) {
          it = hooks_.erase(it);
          continue;
        }
      }
      ++it;
    }
  }
  if (actions.empty()) return;
  in_hook = true;
  for (auto& action : actions) action();
  in_hook = false;
}

// RISC_ENABLE (bit 1) starting from 0 loads the program counter from RISC_STRT_ADD;
// clearing it stops the engine.
void Bt878::WriteDmaControl(ULONG value) {
  const bool was = (registers_[kGpioDmaCtl / 4] & kRiscEnable) != 0;
  registers_[kGpioDmaCtl / 4] = value;
  const bool now = (value & kRiscEnable) != 0;
  // The start address is sampled here, so it must be written before the enable bit. An engine
  // stopped by a fault still has the bit set in the register, so restarting it without a reset
  // means clearing the bit and setting it again.
  if (now && !was) {
    risc_running_ = true;
    risc_pc_ = registers_[kRiscStartAddress / 4];
    risc_wait_ = Wait::kNone;
  } else if (!now) {
    risc_running_ = false;
  }
}

// The lines of one field as the FIFO delivers them: VBI lines, then video lines.
struct Bt878::FieldLines {
  int field = 1;
  std::uint32_t frame = 0;
  bool lines625 = false;
  bool signal = false;
  VideoInput input = VideoInput::kComposite;
  int vbi_lines = 0;
  int vbi_samples = 0;
  int video_lines = 0;
  int width = 0;
  int code = 0;
  bool byte_swap = false;
  const CaptionFeed* captions = nullptr;

  int index = 0;  // the line now read
  bool open = false;
  bool loaded = false;
  FifoLine line;
  std::size_t cursors[4] = {};  // packed, y, cb, cr

  void Load() {
    if (loaded) return;
    loaded = true;
    line = FifoLine{};
    cursors[0] = cursors[1] = cursors[2] = cursors[3] = 0;
    if (index < vbi_lines) {
      line.packed = VideoSource::VbiLine(lines625, frame, field, index, vbi_samples,
                                         captions != nullptr ? *captions : CaptionFeed{});
    } else if (index - vbi_lines < video_lines) {
      line = VideoSource::Line(input, frame, field, index - vbi_lines, width, code, byte_swap, signal);
    }
  }
  void StartLine() {
    // A line still open had no end marker; move past it before opening the next.
    if (open) Next();
    open = true;
    Load();
  }
  void EndLine() {
    Next();
    open = false;
  }
  void Next() {
    ++index;
    loaded = false;
  }
  // `count` bytes of plane `plane` (0 packed, 1 Y, 2 Cb, 3 Cr); zeros where the line ends.
  std::vector<std::uint8_t> Take(int plane, std::size_t count) {
    Load();
    const std::vector<std::uint8_t>* source[4] = {&line.packed, &line.y, &line.cb, &line.cr};
    std::vector<std::uint8_t> out(count, 0);
    const std::vector<std::uint8_t>& bytes = *source[plane];
    std::size_t& cursor = cursors[plane];
    // Short lines are padded: with 720 bytes, the cursor at 700 and a count of 40, 20 bytes are
    // copied, 20 stay zero and the cursor goes to 740.
    const std::size_t available = cursor < bytes.size() ? std::min(count, bytes.size() - cursor) : 0;
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(cursor), available, out.begin());
    cursor += count;
    return out;
  }
};

void Bt878::DmaFault(std::string text) {
  dma_faults_.push_back(std::move(text));
}

// Runs the program until it waits for an event this call cannot supply, or until it faults.
// risc_pc_ and risc_wait_ carry over, so a later field resumes where this one paused. Expects
// mutex_ held and returns the status bits for the caller to latch.
ULONG Bt878::RunRiscLocked(bool vre, FieldLines& lines) {
  constexpr int kInstructionBudget = 1 << 20;
  constexpr ULONG kResync = 0x8000;
  constexpr ULONG kStatusVre = 0x4;
  constexpr ULONG kStatusVro = 0xC;
  constexpr ULONG kSol = 0x08000000, kEol = 0x04000000, kIrq = 0x01000000;
  constexpr ULONG kCountStatus = 0xF;  // a jump that sets and resets every status bit counts RISCS up
  ULONG raised = 0;
  // One call stands for one field start and satisfies one wait; a second sync on the same event
  // has to wait for a later field.
  bool event_available = true;
  auto read = [&](ULONG address, ULONG* word) {
    // Program words are fetched whole, as the driver stores them while the engine runs.
    if (kernel::FetchPhysicalWords(address, word, 1)) return true;
    DmaFault("instruction fetch outside memory at " + std::to_string(address));
    raised |= kPciAbort;
    risc_running_ = false;
    return false;
  };
  auto write = [&](ULONG address, const std::vector<std::uint8_t>& bytes) {
    // Unlike a failed fetch, a failed write leaves the engine running.
    if (bytes.empty() || kernel::WritePhysical(address, bytes.data(), bytes.size())) return;
    DmaFault("write of " + std::to_string(bytes.size()) + " bytes outside memory at " + std::to_string(address));
    raised |= kPciAbort;
  };
  // The budget of 2^20 instructions bounds a program that loops without waiting, which would
  // otherwise hold mutex_ forever.
  for (int budget = 0; budget < kInstructionBudget && risc_running_; ++budget) {
    if (risc_wait_ != Wait::kNone) {
      const Wait event = vre ? Wait::kVre : Wait::kVro;
      if (risc_wait_ != event || !event_available) return raised;
      event_available = false;
      risc_wait_ = Wait::kNone;
    }
    ULONG words[5] = {};
    if (!read(risc_pc_, &words[0])) return raised;
    ++risc_instructions_;
    // Word 0x1C0002D0, for example, is opcode 1 (write) with kSol and kEol set and a count of
    // 0x2D0 = 720 bytes.
    const ULONG op = words[0] >> 28;
    const ULONG flags = words[0];
    const ULONG count = words[0] & 0xFFF;
    auto fetch = [&](int n) {
      // n counts words[0] too, which is already here.
      for (int i = 1; i < n; ++i) {
        if (!read(risc_pc_ + 4 * static_cast<ULONG>(i), &words[i])) return false;
      }
      return true;
    };
    switch (op) {
      case kOpSync:
        if (!fetch(2)) return raised;
        risc_pc_ += 8;
        // The program counter is past the sync by now, so the program resumes behind it. Without
        // kResync, or with another status code, the sync does not pause.
        if ((flags & kResync) != 0) {
          const ULONG status = flags & 0xF;
          if (status == kStatusVre) risc_wait_ = Wait::kVre;
          if (status == kStatusVro) risc_wait_ = Wait::kVro;
        }
        break;
      case kOpWrite:
        if (!fetch(2)) return raised;
        // kSol has to act before the bytes are taken and kEol after, or the data would come from a
        // neighbouring line.
        if ((flags & kSol) != 0) lines.StartLine();
        write(words[1], lines.Take(0, count));
        if ((flags & kEol) != 0) lines.EndLine();
        risc_pc_ += 8;
        break;
      case kOpWrite123:
      case kOpWrite1S23: {
        const bool chroma = op == kOpWrite123;
        if (!fetch(chroma ? 5 : 3)) return raised;
        if ((flags & kSol) != 0) lines.StartLine();
        write(words[2], lines.Take(1, count));
        // One word packs both chroma counts: 0x01680168 means 360 bytes each. kOpWrite1S23 has no
        // chroma addresses, but its chroma is still taken so that those cursors keep pace with the
        // luma.
        const std::size_t cb_count = words[1] & 0xFFFF;
        const std::size_t cr_count = words[1] >> 16;
        const auto cb = lines.Take(2, cb_count);
        const auto cr = lines.Take(3, cr_count);
        if (chroma) {
          write(words[3], cb);
          write(words[4], cr);
        }
        if ((flags & kEol) != 0) lines.EndLine();
        risc_pc_ += chroma ? 20 : 12;
        break;
      }
      case kOpSkip:
        if ((flags & kSol) != 0) lines.StartLine();
        // The bytes are dropped; taking them moves the packed cursor over the gap.
        lines.Take(0, count);
        if ((flags & kEol) != 0) lines.EndLine();
        risc_pc_ += 4;
        break;
      case kOpJump: {
        if (!fetch(2)) return raised;
        const ULONG set = (flags >> 20) & 0xF;
        const ULONG reset = (flags >> 16) & 0xF;
        // Both fields at 0xF count the status up, wrapping from 15 to 0. Otherwise reset goes
        // first and set wins: status 0x3 with reset 0x1 and set 0x4 gives 0x6.
        if (set == kCountStatus && reset == kCountStatus) {
          risc_status_ = (risc_status_ + 1) & 0xF;
        } else {
          risc_status_ = (risc_status_ & ~reset) | set;
        }
        if ((flags & kIrq) != 0) raised |= kRiscInterrupt;
        risc_pc_ = words[1];
        break;
      }
      default:
        DmaFault("unknown RISC instruction " + std::to_string(words[0]));
        raised |= kRiscError;
        risc_running_ = false;
        return raised;
    }
  }
  if (risc_running_) {
    DmaFault("RISC program runs without waiting for a field");
    risc_running_ = false;
  }
  return raised;
}

void Bt878::AdvanceField() {
  ULONG raised = 0;
  {
    std::lock_guard lock(mutex_);
    // Going from field 2 to 1 is the vre event, from 1 to 2 the vro event. The fields and frames
    // advance before the early returns, so they keep counting while the chip is powered down or
    // the engine stopped.
    const bool vre = scanning_field_ == 2;
    scanning_field_ = vre ? 1 : 2;
    if (scanning_field_ == 1) ++frame_;
    if (powered_down_ || !risc_running_) return;
    if ((registers_[kGpioDmaCtl / 4] & kFifoEnable) == 0) return;
    FieldLines lines;
    lines.field = scanning_field_;
    lines.frame = frame_;
    const ULONG format = registers_[kIform / 4] & kFormatMask;
    // Follows the format programmed into the chip, not signal_.lines625; it sets the line counts
    // below.
    lines.lines625 = !(format == kFormatNtsc || format == kFormatNtscJ || format == kFormatPalM);
    lines.signal = signal_.present;
    lines.captions = &caption_feed_;
    lines.input = ((registers_[kIform / 4] >> kMuxSelShift) & kMuxSelMask) == kMuxSVideo ? VideoInput::kSVideo
                                                                                         : VideoInput::kComposite;
    const bool odd = scanning_field_ == 1;
    const ULONG capture = registers_[kCapCtl / 4];
    if ((capture & (odd ? kCaptureVbiOdd : kCaptureVbiEven)) != 0) {
      lines.vbi_lines = lines.lines625 ? 18 : 12;
      // Nine bits of packet count, times four: a low byte of 0 with the high bit set gives 256 * 4
      // = 1024 samples.
      const ULONG packets = (registers_[kVbiPackSize / 4] & 0xFF) | (registers_[kVbiPackDel / 4] & 0x1) << 8;
      lines.vbi_samples = static_cast<int>(packets * 4);
    }
    if ((capture & (odd ? kCaptureOdd : kCaptureEven)) != 0) {
      lines.video_lines = lines.lines625 ? 288 : 240;
      // The field's scaler: the odd field's registers lie above the even field's.
      const ULONG bank = odd ? kOddBank : 0;
      const ULONG crop = registers_[(kECrop + bank) / 4];
      // Ten bits from two registers: the power-on values 0x80 and crop 0x12 give 0x80 | 2 << 8 =
      // 640.
      lines.width = static_cast<int>((registers_[(kEHactiveLo + bank) / 4] & kDecoderByteMask) | (crop & 0x3) << 8);
      lines.code = static_cast<int>(odd ? (registers_[kColorFmt / 4] >> 4) & 0xF : registers_[kColorFmt / 4] & 0xF);
      lines.byte_swap = (registers_[kColorCtl / 4] & (odd ? kByteSwapOdd : kByteSwapEven)) != 0;
    }
    raised = RunRiscLocked(vre, lines);
    interrupt_status_ |= raised & kStatusBits;
  }
  if (raised != 0) MaybeDeliver();
}

std::uint32_t Bt878::Frame() const {
  std::lock_guard lock(mutex_);
  return frame_;
}

int Bt878::Field() const {
  std::lock_guard lock(mutex_);
  return scanning_field_;
}

std::vector<std::string> Bt878::DmaFaults() const {
  std::lock_guard lock(mutex_);
  return dma_faults_;
}

std::uint64_t Bt878::RiscInstructions() const {
  std::lock_guard lock(mutex_);
  return risc_instructions_;
}

}  // namespace zun::sim
