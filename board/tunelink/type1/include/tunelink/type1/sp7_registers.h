// The SP7 demodulator's register map as the driver uses it: the 16-bit register numbers it
// writes and reads, the command mailbox's commands and answers, and the program-memory
// upload. The start-up settings whose meaning belongs to the chip are tables of
// (register, value) in sp7.cpp.
#pragma once

#include <cstdint>

namespace zun::tunelink::type1 {

// Bit 14 of a register number in a write frame keeps the address fixed, so every word of a
// burst goes to the same register.
inline constexpr std::uint16_t kSp7RegFixedAddress = 0x4000;

// Interrupts: reading gives the pending flags, two bytes; kSp7RegInterruptControl is set
// once at every start.
inline constexpr std::uint16_t kSp7RegInterrupts = 0x200;
inline constexpr std::uint16_t kSp7RegInterruptControl = 0x201;
// 1 opens the I2C repeater towards the tuner behind the demodulator.
inline constexpr std::uint16_t kSp7RegTunerRepeater = 0x206;

// Acquisition set-up, written at every start.
inline constexpr std::uint16_t kSp7RegAgcWord2 = 0x303;
inline constexpr std::uint16_t kSp7RegAgcWord3 = 0x306;
inline constexpr std::uint16_t kSp7RegIfWordHigh = 0x309;  // bits 12-23 of the IF word
inline constexpr std::uint16_t kSp7RegIfWordLow = 0x30A;   // bits 0-11
inline constexpr std::uint16_t kSp7RegRateRange = 0x311;   // 0, 1 or 2 by the size of the rate word
inline constexpr std::uint16_t kSp7RegAgcMode = 0x312;
inline constexpr std::uint16_t kSp7RegRateWordHigh = 0x319;  // bits 12-23 of the sampling-rate word
inline constexpr std::uint16_t kSp7RegRateWordLow = 0x31A;   // bits 0-11
inline constexpr std::uint16_t kSp7RegAgcWord5 = 0x328;
inline constexpr std::uint16_t kSp7RegOfdmManual = 0x338;  // 1: the transmission parameters are given
inline constexpr std::uint16_t kSp7RegOfdmWord = 0xC05;    // the given transmission parameters

// Outputs.
inline constexpr std::uint16_t kSp7RegOutputControlA = 0xC13;
inline constexpr std::uint16_t kSp7RegOutputControlB = 0xC14;
inline constexpr std::uint16_t kSp7RegOutputEnable = 0xC18;  // bits 0 and 2, and bit 3

// Acquisition: kSp7RegAcquisition 1 runs it, 0 stops it; the two words beside it are
// cleared before every start and stop.
inline constexpr std::uint16_t kSp7RegAcquisition = 0xF00;
inline constexpr std::uint16_t kSp7RegAcquisitionWord1 = 0xF08;
inline constexpr std::uint16_t kSp7RegAcquisitionWord2 = 0xF09;
// Bandwidth code in bits 3-4, fixed bits 0x60, AGC select in bits 0-2.
inline constexpr std::uint16_t kSp7RegBandwidthAgc = 0xF14;
// Acquisition state: low four bits kSp7LockStateLocked when locked.
inline constexpr std::uint16_t kSp7RegLockState = 0xF17;
inline constexpr std::uint16_t kSp7LockStateMask = 0xF;
inline constexpr std::uint16_t kSp7LockStateLocked = 2;

// The command mailbox: state and command, status of the last command, data words.
inline constexpr std::uint16_t kSp7RegMailboxState = 0xF10;
inline constexpr std::uint16_t kSp7RegMailboxStatus = 0xF11;
inline constexpr std::uint16_t kSp7RegMailboxData = 0xF12;
// Mailbox states: idle, answered, answered with an error, taken by the host; any other
// value means busy.
inline constexpr std::uint16_t kSp7MailboxIdle = 0;
inline constexpr std::uint16_t kSp7MailboxAnswered = 1;
inline constexpr std::uint16_t kSp7MailboxFailed = 3;
inline constexpr std::uint16_t kSp7MailboxTaken = 5;
// Mailbox status of a command: done, or an error.
inline constexpr std::uint16_t kSp7StatusDone = 1;
inline constexpr std::uint16_t kSp7StatusError = 3;
// Interrupt flags that the mailbox's answer raises.
inline constexpr std::uint16_t kSp7InterruptMailbox = 0x11;

// Mailbox commands.
inline constexpr std::uint16_t kSp7CommandResetTuner = 13;
inline constexpr std::uint16_t kSp7CommandChannel = 0x71;             // 4 words: IF and rate measured
inline constexpr std::uint16_t kSp7CommandTransmissionParams = 0x73;  // 3 words
inline constexpr std::uint16_t kSp7CommandErrorFigures = 0x80;        // 8 words
inline constexpr std::uint16_t kSp7CommandSignalQuality = 0x81;       // 2 words

// Program memory: kSp7ProgramUpload written to the control register opens an upload; the
// first word then written to the data register is the load address, the rest the program.
inline constexpr std::uint16_t kSp7RegProgramControl = 0x8F08;
inline constexpr std::uint16_t kSp7RegProgramData = 0x8F0A;
inline constexpr std::uint16_t kSp7ProgramUpload = 0x1FFF;
inline constexpr std::uint16_t kSp7ProgramLoadAddress = 0;

}  // namespace zun::tunelink::type1
