/*
 * Checks GUID parsing, printing, ordering and hashing, mostly against one known GUID. The
 * compile-time parser supplies the expected value, and the run-time parser and the wide calls must
 * agree with it.
 */
#include "com/guid.h"

#include <gtest/gtest.h>

#include <map>
#include <unordered_set>

namespace {

constexpr GUID kTeletext = zun::com::MakeGuid("{D44815A0-2781-4832-AA0C-D07826C3D0C3}");

TEST(Guid, CompileTimeTextGivesTheWindowsFields) {
  // Checked by the compiler, so a wrong field stops the build instead of failing a run.
  static_assert(kTeletext.Data1 == 0xD44815A0u);
  static_assert(kTeletext.Data2 == 0x2781);
  static_assert(kTeletext.Data3 == 0x4832);
  static_assert(kTeletext.Data4[0] == 0xAA && kTeletext.Data4[1] == 0x0C && kTeletext.Data4[7] == 0xC3);
  EXPECT_EQ(zun::com::GuidToString(kTeletext), "{D44815A0-2781-4832-AA0C-D07826C3D0C3}");
}

TEST(Guid, ParsesTextInTheForms) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Braces must come as a pair or not at all, and either letter case will do. The failing texts
  // each break one thing: a brace, the length, a hyphen or a digit.
  const Case cases[] = {
      {"{d44815a0-2781-4832-aa0c-d07826c3d0c3}", true},  {"D44815A0-2781-4832-AA0C-D07826C3D0C3", true},
      {"{D44815A0-2781-4832-AA0C-D07826C3D0C3", false},  {"D44815A0-2781-4832-AA0C-D07826C3D0C3}", false},
      {"{D44815A0-2781-4832-AA0C-D07826C3D0C}", false},  {"{D44815A0+2781-4832-AA0C-D07826C3D0C3}", false},
      {"{G44815A0-2781-4832-AA0C-D07826C3D0C3}", false}, {"", false},
  };
  for (const Case& c : cases) {
    const std::optional<GUID> guid = zun::com::ParseGuid(c.text);
    EXPECT_EQ(guid.has_value(), c.valid) << c.text;
    if (guid) {
      EXPECT_EQ(*guid, kTeletext) << c.text;
    }
  }
}

TEST(Guid, WideTextCallsRoundTrip) {
  wchar_t text[39];
  // 38 would hold the characters but not the terminator.
  EXPECT_EQ(StringFromGUID2(kTeletext, text, 38), 0);
  ASSERT_EQ(StringFromGUID2(kTeletext, text, 39), 39);
  EXPECT_STREQ(text, L"{D44815A0-2781-4832-AA0C-D07826C3D0C3}");
  CLSID back{};
  ASSERT_EQ(CLSIDFromString(text, &back), S_OK);
  EXPECT_EQ(back, kTeletext);
  // The accented letter replaces the last digit, so the length is right and the character alone
  // causes the refusal.
  EXPECT_EQ(CLSIDFromString(L"{D44815A0-2781-4832-AA0C-D07826C3D0C\u00e9}", &back), E_INVALIDARG);
  EXPECT_EQ(IIDFromString(nullptr, &back), E_INVALIDARG);
}

TEST(Guid, OrdersAndHashesForContainers) {
  // The two differ in the last byte only, so the ordering has to look through to the end of Data4.
  const GUID a = zun::com::MakeGuid("{00000001-0000-0000-0000-000000000000}");
  const GUID b = zun::com::MakeGuid("{00000001-0000-0000-0000-000000000001}");
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_FALSE(a < a);
  EXPECT_TRUE(GUID_NULL < a);
  std::map<GUID, int> ordered{{b, 2}, {a, 1}};
  EXPECT_EQ(ordered.begin()->second, 1);
  // The repeated value must be found equal and dropped, leaving two.
  std::unordered_set<GUID> set{a, b, a};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_TRUE(IsEqualGUID(GUID_NULL, CLSID_NULL));
}

}  // namespace
