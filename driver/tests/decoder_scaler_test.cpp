/*
 * Checks how the decoder object turns standards, colour settings, inputs and decimation rates into
 * register values on the simulated chip. Each test calls the decoder's methods and then looks at
 * the registers directly, so a value the decoder merely remembers cannot pass for one it wrote.
 * Setters return 0 when they accept a value and 1 when they refuse it, and the refusal tests also
 * check that earlier settings remain. Some results depend on earlier state: a change of standard
 * applies the saturation again, and the automatic format follows the signal set on the chip.
 */
#include "decoder_scaler.h"
#include "chip_fixture.h"
#include "register_map.h"

namespace zun::driver {
namespace {

class DecoderTest : public testing::ChipTest {
 protected:
  void SetUp() override {
    // The last two arguments are the crystals in MHz, which decide what SupportedStandards
    // reports.
    decoder_ = MakePooled<DecoderScaler>(base(), 28, 35);
    ASSERT_NE(decoder_, nullptr);
  }
  // The decoder must go before the base class looks for leaked pool blocks. Left to the member's
  // destructor it would still be allocated then, since members are destroyed only after TearDown.
  void TearDown() override {
    decoder_.reset();
    ChipTest::TearDown();
  }
  ULONG Field(reg::Field field) { return (Peek(field.offset) >> field.position) & FieldMask(field.width); }

  PoolPtr<DecoderScaler> decoder_;
};

TEST_F(DecoderTest, ConstructionSetsUpTheDecoder) {
  EXPECT_EQ(Peek(reg::WC_UP), 0x4Fu);
  EXPECT_EQ(Peek(reg::WC_DOWN), 0x7Fu);
  EXPECT_EQ(Field(reg::IFORM_BIT7), 0u);
  EXPECT_EQ(Peek(reg::E_CONTROL) & 0x20, 0u);  // luma decimation on
  EXPECT_EQ(Peek(reg::O_CONTROL) & 0x20, 0u);
  EXPECT_EQ(Peek(reg::E_SCLOOP) & 0x60, 0x60u);  // chroma AGC and chroma kill
  EXPECT_EQ(Peek(reg::O_SCLOOP) & 0x60, 0x60u);
  EXPECT_EQ(Field(reg::CRUSH), 0u);
  // The colour registers keep their power-on values until first set.
  EXPECT_EQ(Peek(reg::CONTRAST_LO), 0xD8u);
  EXPECT_EQ(Peek(reg::SAT_U_LO), 0xFEu);
  EXPECT_EQ(decoder_->GetStandard(), standard::kNtscM);
  // 5000 is the middle of the 0 to 10000 scale. The untouched registers already agree with it:
  // 0xD8 is the 216 that a contrast of 5000 writes, and 0xFE is the 254 of that saturation.
  EXPECT_EQ(decoder_->GetBrightness(), 5000);
}

struct StandardCase {
  ULONG standard;
  int result;
  ULONG format;
  ULONG adelay;
  ULONG bdelay;
  ULONG comb;
  ULONG tgcki;  // 0 crystal, 1 PLL
};

TEST_F(DecoderTest, StandardsProgramFormatDelaysCombAndClock) {
  // The order matters, because each row starts from the registers the previous one left. The clock
  // goes from crystal to PLL at 0x10, back at 0x200 and to the PLL again at 0x400, so both
  // directions of the switch are covered.
  const StandardCase cases[] = {
      {0x1, 0, 1, 0x68, 0x5D, 1, 0},    {0x2, 0, 2, 0x68, 0x5D, 1, 0},     {0x10, 0, 3, 0x7F, 0x72, 1, 1},
      {0x100, 0, 3, 0x7F, 0x72, 1, 1},  {0x200, 0, 4, 0x68, 0x5D, 1, 0},   {0x400, 0, 5, 0x7F, 0x72, 1, 1},
      {0x1000, 0, 6, 0x7F, 0xA0, 0, 1}, {0x80000, 0, 6, 0x7F, 0xA0, 0, 1},
  };
  for (const StandardCase& c : cases) {
    SCOPED_TRACE(c.standard);
    ASSERT_EQ(decoder_->SetStandard(c.standard), c.result);
    EXPECT_EQ(decoder_->GetStandard(), c.standard);
    EXPECT_EQ(Field(reg::FORMAT), c.format);
    EXPECT_EQ(Peek(reg::ADELAY), c.adelay);
    EXPECT_EQ(Peek(reg::BDELAY), c.bdelay);
    EXPECT_EQ(Field(reg::COMB), c.comb);
    EXPECT_EQ(Field(reg::TGCKI), c.tgcki);
    if (c.tgcki == 1) {  // 35.468950 MHz from the 28.636363 MHz crystal
      EXPECT_EQ(Field(reg::PLL_X), 1u);
      EXPECT_EQ(Field(reg::PLL_C), 0u);
      // The multiplier is 14 + 0xDCF9 / 65536, about 14.8632. With PLL_X halving the input and
      // PLL_C at 0 dividing by six, 28.636363 * 14.8632 / 12 gives about 35.469 MHz.
      EXPECT_EQ(Field(reg::PLL_I), 0x0Eu);
      EXPECT_EQ(Peek(reg::PLL_F_HI), 0xDCu);
      EXPECT_EQ(Peek(reg::PLL_F_LO), 0xF9u);
    }
  }
}

TEST_F(DecoderTest, UnsupportedStandardChangesNothing) {
  // Starts from a standard other than the default, so a refusal that fell back to NTSC would show.
  ASSERT_EQ(decoder_->SetStandard(standard::kPalB), 0);
  const auto mark = Mark();
  EXPECT_EQ(decoder_->SetStandard(standard::kNtsc433), 1);
  EXPECT_EQ(decoder_->SetStandard(standard::kPal60), 1);
  EXPECT_EQ(WritesSince(mark), 0u);
  EXPECT_EQ(decoder_->GetStandard(), standard::kPalB);
  EXPECT_EQ(Field(reg::FORMAT), 3u);
  EXPECT_EQ(Field(reg::TGCKI), 1u);
}

struct ControlCase {
  const char* name;
  int (DecoderScaler::*set)(LONG);
  LONG value;
  ULONG low_register;
  ULONG low;
  ULONG msb;  // the MSB bits in both control registers
};

TEST_F(DecoderTest, ColourControlsMapOntoTheRegisters) {
  // Brightness is a signed byte around 5000, so 2500 gives -64, or 0xC0. Hue runs the other way,
  // with its maximum at 0x80. Contrast and saturation have nine bits and a different slope on each
  // side of the default: contrast goes from 0 to 216 over the lower half and from 216 to 511 over
  // the upper.
  const ControlCase cases[] = {
      {"brightness max", &DecoderScaler::SetBrightness, 10000, reg::BRIGHT, 0x7F, 0},
      {"brightness min", &DecoderScaler::SetBrightness, 0, reg::BRIGHT, 0x80, 0},
      {"brightness default", &DecoderScaler::SetBrightness, 5000, reg::BRIGHT, 0x00, 0},
      {"brightness quarter", &DecoderScaler::SetBrightness, 2500, reg::BRIGHT, 0xC0, 0},
      {"hue max", &DecoderScaler::SetHue, 10000, reg::HUE, 0x80, 0},
      {"hue min", &DecoderScaler::SetHue, 0, reg::HUE, 0x7F, 0},
      {"hue default", &DecoderScaler::SetHue, 5000, reg::HUE, 0x00, 0},
      {"contrast default", &DecoderScaler::SetContrast, 5000, reg::CONTRAST_LO, 216, 0},
      {"contrast max", &DecoderScaler::SetContrast, 10000, reg::CONTRAST_LO, 0xFF, 0x04},
      {"contrast min", &DecoderScaler::SetContrast, 0, reg::CONTRAST_LO, 0, 0},
      {"saturation default", &DecoderScaler::SetSaturation, 5000, reg::SAT_U_LO, 254, 0},
      {"saturation max", &DecoderScaler::SetSaturation, 10000, reg::SAT_U_LO, 0xFF, 0x02},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(((*decoder_).*c.set)(c.value), 0);
    EXPECT_EQ(Peek(c.low_register), c.low);
    // Only the nine-bit controls have a top bit, and it must match in the even and odd control
    // registers, or the two fields of a frame would differ.
    if (c.low_register == reg::CONTRAST_LO || c.low_register == reg::SAT_U_LO) {
      const ULONG msb_bit = c.low_register == reg::CONTRAST_LO ? 0x04 : 0x02;
      EXPECT_EQ(Peek(reg::E_CONTROL) & msb_bit, c.msb);
      EXPECT_EQ(Peek(reg::O_CONTROL) & msb_bit, c.msb);
    }
  }
  // These checks rely on the table's last row having left the saturation at its maximum.
  EXPECT_EQ(decoder_->GetSaturation(), 10000);
  EXPECT_EQ(Peek(reg::SAT_V_LO), 0x6Au);  // 362: 180 * 511 / 254
  // 362 is 0x16A, so its ninth bit goes here and 0x6A stays in the low register.
  EXPECT_EQ(Peek(reg::E_CONTROL) & 0x01, 0x01u);
}

TEST_F(DecoderTest, SecamUsesItsOwnSaturationReferences) {
  ASSERT_EQ(decoder_->SetSaturation(5000), 0);
  EXPECT_EQ(Peek(reg::SAT_U_LO), 254u);
  EXPECT_EQ(Peek(reg::SAT_V_LO), 180u);
  // The setting stays 5000 and only its references change, so U drops from 254 to 135 and V from
  // 180 to 133 without another SetSaturation.
  ASSERT_EQ(decoder_->SetStandard(0x1000), 0);  // SECAM B re-applies the saturation
  EXPECT_EQ(Peek(reg::SAT_U_LO), 135u);
  EXPECT_EQ(Peek(reg::SAT_V_LO), 133u);
}

TEST_F(DecoderTest, OutOfRangeControlValuesAreRefused) {
  // A hue away from the default, so a refused call that reset it to 5000 would be noticed.
  ASSERT_EQ(decoder_->SetHue(7000), 0);
  const auto mark = Mark();
  for (LONG value : {-1L, 10001L}) {
    EXPECT_EQ(decoder_->SetBrightness(value), 1);
    EXPECT_EQ(decoder_->SetContrast(value), 1);
    EXPECT_EQ(decoder_->SetSaturation(value), 1);
    EXPECT_EQ(decoder_->SetHue(value), 1);
  }
  EXPECT_EQ(WritesSince(mark), 0u);
  EXPECT_EQ(decoder_->GetHue(), 7000);
}

// The chip comes up with FORMAT 0 (automatic): a 625-line signal is PAL, and PAL's
// saturation references apply.
TEST_F(DecoderTest, AutomaticFormatReportsTheSignalsFamily) {
  ASSERT_EQ(Field(reg::FORMAT), 0u);
  // The second flag selects 625 lines; cleared, the signal has 525.
  chip_.SetVideoSignal({true, true, true});
  EXPECT_EQ(decoder_->GetFormat(), format::kPal);
  ASSERT_EQ(decoder_->SetSaturation(5000), 0);
  EXPECT_EQ(Peek(reg::SAT_U_LO), 254u);
  chip_.SetVideoSignal({true, false, true});
  EXPECT_EQ(decoder_->GetFormat(), format::kNtsc);

  chip_.SetVideoSignal({true, true, true});
  // Asking for automatic stores the detected format, not 0, so the register reads 3 afterwards.
  ASSERT_EQ(decoder_->SetFormat(format::kAutomatic), 0);  // resolves to PAL on the chip
  EXPECT_EQ(Field(reg::FORMAT), 3u);
  EXPECT_EQ(decoder_->SetFormat(8), 1);
}

TEST_F(DecoderTest, InputSelectionSwitchesMuxAndLumaChroma) {
  ASSERT_EQ(decoder_->SelectInput(2), 0);
  // GetInput does not echo the selector: input 2 reads back as 3, while input 1 reads back as 1.
  EXPECT_EQ(decoder_->GetInput(), 3u);
  EXPECT_TRUE(decoder_->IsComposite());
  EXPECT_EQ(Field(reg::C_SLEEP), 1u);
  EXPECT_TRUE(decoder_->IsLumaNotch());
  ASSERT_EQ(decoder_->SelectInput(1), 0);
  EXPECT_EQ(decoder_->GetInput(), 1u);
  EXPECT_FALSE(decoder_->IsComposite());
  EXPECT_EQ(Peek(reg::O_CONTROL) & 0xC0, 0xC0u);  // separate luma-chroma, notch off
  EXPECT_EQ(decoder_->SelectInput(0), 1);
  EXPECT_EQ(decoder_->SelectInput(4), 1);
  EXPECT_EQ(decoder_->GetInput(), 1u);
}

TEST_F(DecoderTest, StatusAndDecimation) {
  chip_.SetVideoSignal({true, false, true});
  chip_.SetOverflow(true, true);
  EXPECT_TRUE(decoder_->IsHorizontalLocked());
  EXPECT_TRUE(decoder_->Is525Line());
  // The returned value is the status from before the clear, so the overflows are reported once and
  // read as false afterwards.
  EXPECT_EQ(decoder_->ReadAndClearStatus(), 0xCBu);
  EXPECT_FALSE(decoder_->IsLumaOverflow());
  EXPECT_FALSE(decoder_->IsChromaOverflow());

  // 525 lines: up to 60 fields dropped, or 30 frames.
  EXPECT_EQ(decoder_->SetTemporalDecimation(0, 2, 61), 1);
  ASSERT_EQ(decoder_->SetTemporalDecimation(0, 2, 15), 0);
  // The register holds what is left of the 60 fields: 60 - 15 = 45.
  EXPECT_EQ(Peek(reg::TDEC), 0x40u | 45u);
  ASSERT_EQ(decoder_->SetTemporalDecimation(1, 1, 10), 0);
  // Here the rate counts frames, so ten of them are twenty fields and 60 - 20 = 40 remain.
  EXPECT_EQ(Peek(reg::TDEC), 0x80u | 40u);
  EXPECT_EQ(decoder_->SetTemporalDecimation(1, 1, 31), 1);
}

TEST_F(DecoderTest, SupportedStandardsFollowTheCrystals) {
  EXPECT_EQ(decoder_->SupportedStandards(), 0x7F7B1u);
  // With 28 as both crystals only the lowest standard bit remains, and with neither 28 nor 35
  // there is none.
  EXPECT_EQ(DecoderScaler(base(), 28, 28).SupportedStandards(), 0x1u);
  EXPECT_EQ(DecoderScaler(base(), 27, 0).SupportedStandards(), 0x0u);
}

}  // namespace
}  // namespace zun::driver
