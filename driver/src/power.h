// Power transitions of the capture device (SRB_CHANGE_POWER_STATE) and the registers
// saved before D3 and written back after D0.
#pragma once

#include "kernel/stream_class.h"
#include "register_map.h"

namespace zun::driver {

// The registers saved before D3, in save order.
inline constexpr ULONG kSavedRegisters[] = {
    reg::DSTATUS,      reg::IFORM,        reg::TDEC,         reg::E_CROP,        reg::O_CROP,        reg::O_VDELAY_LO,
    reg::E_VDELAY_LO,  reg::E_VACTIVE_LO, reg::O_VACTIVE_LO, reg::E_HDELAY_LO,   reg::O_HDELAY_LO,   reg::E_HACTIVE_LO,
    reg::O_HACTIVE_LO, reg::E_HSCALE_HI,  reg::O_HSCALE_HI,  reg::E_HSCALE_LO,   reg::O_HSCALE_LO,   reg::BRIGHT,
    reg::E_CONTROL,    reg::O_CONTROL,    reg::CONTRAST_LO,  reg::SAT_U_LO,      reg::SAT_V_LO,      reg::HUE,
    reg::E_SCLOOP,     reg::O_SCLOOP,     reg::WC_UP,        reg::OFORM,         reg::E_VSCALE_HI,   reg::O_VSCALE_HI,
    reg::E_VSCALE_LO,  reg::O_VSCALE_LO,  reg::TEST,         reg::ADELAY,        reg::BDELAY,        reg::ADC,
    reg::E_VTC,        reg::O_VTC,        reg::WC_DOWN,      reg::TGLB,          reg::TGCTRL,        reg::VTOTAL_LO,
    reg::VTOTAL_HI,    reg::COLOR_FMT,    reg::COLOR_CTL,    reg::CAP_CTL,       reg::VBI_PACK_SIZE, reg::VBI_PACK_DEL,
    reg::FCAP,         reg::PLL_F_LO,     reg::PLL_F_HI,     reg::PLL_XCI,       reg::DVSIF,         reg::INT_STAT,
    reg::INT_MASK,     reg::GPIO_DMA_CTL, reg::I2C,          reg::RISC_STRT_ADD, reg::GPIO_OUT_EN,   reg::RISC_COUNT,
    reg::GPIO_DATA};
// DriverState::power_save must hold exactly this many ULONGs: power.cpp asserts it, so a register
// added to the list needs a larger array too. Restore looks each value up by its register's index
// in the list.
inline constexpr std::size_t kSavedRegisterCount = sizeof(kSavedRegisters) / sizeof(kSavedRegisters[0]);

// D3 saves the registers first, then halts capture and cuts power, so the saved values still carry
// the DMA and interrupt enables; the write-back clears those. D0 powers the chip before touching
// its registers and restarts capture if a stream was running. Other states get
// STATUS_NOT_IMPLEMENTED.
void AdapterChangePowerState(PHW_STREAM_REQUEST_BLOCK srb);

}  // namespace zun::driver
