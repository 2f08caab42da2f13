// The Bt878 registers and fields the driver uses: byte offsets in the register window,
// and bit fields as (register, position, width). The odd-field register of an E/O pair
// lies 0x80 above the even-field one.
#pragma once

#include "kernel/ntdef.h"

namespace zun::driver::reg {

struct Field {
  // Position is the lowest bit: MUXSEL{IFORM, 5, 2} covers bits 5 and 6, mask 0x60.
  ULONG offset;
  unsigned position;
  unsigned width;
};

// Holds for E/O pairs only: E_CROP 0x00C gives O_CROP 0x08C, but CONTRAST_LO + 0x80 is VTOTAL_LO,
// an unrelated register. Fields of a pair are declared on the even register, and the odd one has
// the same bits.
inline constexpr ULONG kOddOffset = 0x80;

inline constexpr ULONG DSTATUS = 0x000;
inline constexpr Field PRES{DSTATUS, 7, 1}, HLOC{DSTATUS, 6, 1}, FIELD{DSTATUS, 5, 1}, NUML{DSTATUS, 4, 1},
    CSEL{DSTATUS, 3, 1}, LOF{DSTATUS, 1, 1}, COF{DSTATUS, 0, 1};

inline constexpr ULONG IFORM = 0x004;
inline constexpr Field IFORM_BIT7{IFORM, 7, 1}, MUXSEL{IFORM, 5, 2}, XTSEL{IFORM, 3, 2}, FORMAT{IFORM, 0, 3};

inline constexpr ULONG TDEC = 0x008;
inline constexpr Field DEC_FIELD{TDEC, 7, 1}, FLDALIGN{TDEC, 6, 1}, DEC_RAT{TDEC, 0, 6};

inline constexpr ULONG E_CROP = 0x00C, O_CROP = 0x08C;
// Each field holds bits 8 and 9 of a 10-bit value whose low byte is in the matching _LO register.
// An active width of 640 (0x280) is 2 here and 0x80 in E_HACTIVE_LO.
inline constexpr Field E_VDELAY_MSB{E_CROP, 6, 2}, E_VACTIVE_MSB{E_CROP, 4, 2}, E_HDELAY_MSB{E_CROP, 2, 2},
    E_HACTIVE_MSB{E_CROP, 0, 2};
inline constexpr ULONG E_VDELAY_LO = 0x010, O_VDELAY_LO = 0x090;
inline constexpr ULONG E_VACTIVE_LO = 0x014, O_VACTIVE_LO = 0x094;
inline constexpr ULONG E_HDELAY_LO = 0x018, O_HDELAY_LO = 0x098;
inline constexpr ULONG E_HACTIVE_LO = 0x01C, O_HACTIVE_LO = 0x09C;
inline constexpr ULONG E_HSCALE_HI = 0x020, O_HSCALE_HI = 0x0A0;
inline constexpr ULONG E_HSCALE_LO = 0x024, O_HSCALE_LO = 0x0A4;
inline constexpr ULONG BRIGHT = 0x028;

inline constexpr ULONG E_CONTROL = 0x02C, O_CONTROL = 0x0AC;
// The three MSB fields are the ninth bits of CONTRAST_LO, SAT_U_LO and SAT_V_LO: a contrast of
// 0x100 is CON_MSB 1 with a low byte of 0.
inline constexpr Field LNOTCH{E_CONTROL, 7, 1}, COMP{E_CONTROL, 6, 1}, LDEC{E_CONTROL, 5, 1}, CBSENSE{E_CONTROL, 4, 1},
    CONTROL_BIT3{E_CONTROL, 3, 1}, CON_MSB{E_CONTROL, 2, 1}, SAT_U_MSB{E_CONTROL, 1, 1}, SAT_V_MSB{E_CONTROL, 0, 1};

inline constexpr ULONG CONTRAST_LO = 0x030;
inline constexpr ULONG SAT_U_LO = 0x034;
inline constexpr ULONG SAT_V_LO = 0x038;
inline constexpr ULONG HUE = 0x03C;

inline constexpr ULONG E_SCLOOP = 0x040, O_SCLOOP = 0x0C0;
inline constexpr Field CAGC{E_SCLOOP, 6, 1}, CKILL{E_SCLOOP, 5, 1}, HFILT{E_SCLOOP, 3, 2};

inline constexpr ULONG WC_UP = 0x044;
inline constexpr ULONG OFORM = 0x048;
inline constexpr Field RANGE{OFORM, 7, 1}, CORE{OFORM, 5, 2};

inline constexpr ULONG E_VSCALE_HI = 0x04C, O_VSCALE_HI = 0x0CC;
// The scale's upper five bits share this register with the comb and interlace bits, so setting the
// scale must preserve bits 5 to 7. With E_VSCALE_LO it forms a 13-bit value.
inline constexpr Field YCOMB{E_VSCALE_HI, 7, 1}, COMB{E_VSCALE_HI, 6, 1}, INT{E_VSCALE_HI, 5, 1},
    VSCALE_HI{E_VSCALE_HI, 0, 5};
inline constexpr ULONG E_VSCALE_LO = 0x050, O_VSCALE_LO = 0x0D0;
inline constexpr ULONG TEST = 0x054;
inline constexpr ULONG ADELAY = 0x060;
inline constexpr ULONG BDELAY = 0x064;

inline constexpr ULONG ADC = 0x068;
inline constexpr Field SYNC_T{ADC, 5, 1}, AGC_EN{ADC, 4, 1}, CLK_SLEEP{ADC, 3, 1}, Y_SLEEP{ADC, 2, 1},
    C_SLEEP{ADC, 1, 1}, CRUSH{ADC, 0, 1};

inline constexpr ULONG E_VTC = 0x06C, O_VTC = 0x0EC;
inline constexpr Field HSFMT{E_VTC, 7, 1}, VFILT{E_VTC, 0, 2};

inline constexpr ULONG WC_DOWN = 0x078;
// A write here resets registers to their defaults, so it must stay out of kSavedRegisters, which
// is written back after D0.
inline constexpr ULONG SRESET = 0x07C;
inline constexpr ULONG TGLB = 0x080;
inline constexpr ULONG TGCTRL = 0x084;
inline constexpr Field TGCKI{TGCTRL, 3, 2};

inline constexpr ULONG VTOTAL_LO = 0x0B0;
inline constexpr ULONG VTOTAL_HI = 0x0B4;

inline constexpr ULONG COLOR_FMT = 0x0D4;
// One register serves both fields: the odd field's format is the high nibble and the even field's
// the low one.
inline constexpr Field COLOR_ODD{COLOR_FMT, 4, 4}, COLOR_EVEN{COLOR_FMT, 0, 4};
inline constexpr ULONG COLOR_CTL = 0x0D8;
inline constexpr Field COLOR_BARS{COLOR_CTL, 6, 1}, GAMMA{COLOR_CTL, 4, 1}, WSWAP_ODD{COLOR_CTL, 3, 1},
    WSWAP_EVEN{COLOR_CTL, 2, 1}, BSWAP_ODD{COLOR_CTL, 1, 1}, BSWAP_EVEN{COLOR_CTL, 0, 1};
inline constexpr ULONG CAP_CTL = 0x0DC;
inline constexpr Field CAPTURE_VBI_ODD{CAP_CTL, 3, 1}, CAPTURE_VBI_EVEN{CAP_CTL, 2, 1}, CAPTURE_ODD{CAP_CTL, 1, 1},
    CAPTURE_EVEN{CAP_CTL, 0, 1};
inline constexpr ULONG VBI_PACK_SIZE = 0x0E0;
inline constexpr Field VBI_PKT_LO{VBI_PACK_SIZE, 0, 8};
inline constexpr ULONG VBI_PACK_DEL = 0x0E4;
// VBI_PKT_HI is the ninth bit above VBI_PKT_LO: a packet size of 0x190 is 1 here and 0x90 there.
inline constexpr Field VBI_HDELAY{VBI_PACK_DEL, 2, 6}, EXT_FRAME{VBI_PACK_DEL, 1, 1}, VBI_PKT_HI{VBI_PACK_DEL, 0, 1};

inline constexpr ULONG FCAP = 0x0E8;

inline constexpr ULONG PLL_F_LO = 0x0F0;
inline constexpr ULONG PLL_F_HI = 0x0F4;
inline constexpr ULONG PLL_XCI = 0x0F8;
// PLL_I is the integer part of the multiplier, and PLL_F_HI and PLL_F_LO are its 16-bit fraction.
inline constexpr Field PLL_X{PLL_XCI, 7, 1}, PLL_C{PLL_XCI, 6, 1}, PLL_I{PLL_XCI, 0, 5};

inline constexpr ULONG DVSIF = 0x0FC;

inline constexpr ULONG INT_STAT = 0x100;
// Latched status bits are cleared by writing ones to them, so a read-modify-write of this register
// would also acknowledge other pending interrupts.
inline constexpr Field RISCS{INT_STAT, 28, 4}, RACK{INT_STAT, 25, 1}, I2CDONE{INT_STAT, 8, 1};
inline constexpr ULONG INT_MASK = 0x104;
// Mask bits sit at the same positions as their status bits, so these positions also apply to
// INT_STAT.
inline constexpr Field SCERR{INT_MASK, 19, 1}, RISCI{INT_MASK, 11, 1};

inline constexpr ULONG GPIO_DMA_CTL = 0x10C;
// The GPIO mode bits and the DMA enables share this register, so a change to one group must
// preserve the other. The lowest two bits are the enables that Restore clears.
inline constexpr Field GPINTC{GPIO_DMA_CTL, 15, 1}, GPINTI{GPIO_DMA_CTL, 14, 1}, GPWEC{GPIO_DMA_CTL, 13, 1},
    GPIOMODE{GPIO_DMA_CTL, 11, 2}, GPCLKMODE{GPIO_DMA_CTL, 10, 1}, PKTP{GPIO_DMA_CTL, 2, 2},
    RISC_ENABLE{GPIO_DMA_CTL, 1, 1}, FIFO_ENABLE{GPIO_DMA_CTL, 0, 1};

inline constexpr ULONG I2C = 0x110;
// One 32-bit write carries up to three data bytes and the mode bits; I2CDB0 is the top byte.
// I2C_SCL and I2C_SDA drive the lines directly in software mode.
inline constexpr Field I2CDB0{I2C, 24, 8}, I2CDB1{I2C, 16, 8}, I2CDB2{I2C, 8, 8}, I2C_MODE{I2C, 7, 1},
    I2C_RATE{I2C, 6, 1}, I2C_NOSTOP{I2C, 5, 1}, I2C_NOSTART{I2C, 4, 1}, I2C_SYNC{I2C, 3, 1}, I2C_W3B{I2C, 2, 1},
    I2C_SCL{I2C, 1, 1}, I2C_SDA{I2C, 0, 1};

inline constexpr ULONG RISC_STRT_ADD = 0x114;
inline constexpr ULONG GPIO_OUT_EN = 0x118;
inline constexpr ULONG GPIO_REG_INP = 0x11C;
inline constexpr ULONG RISC_COUNT = 0x120;
inline constexpr ULONG GPIO_DATA = 0x200;
// 64 dwords fill offsets 0x200 to 0x2FF; only the first is in kSavedRegisters.
inline constexpr ULONG kGpioDataDwords = 64;

}  // namespace zun::driver::reg
