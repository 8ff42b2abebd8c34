// The invite code: what it holds comes back as it went in, every single mistyped symbol and
// every swap of two neighbours is caught, and what a player may type instead of the printed
// symbols (lower case, look-alikes, no separators, spaces) reads the same.
#include "platform/session/invite_code.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

namespace sorumedo::session {
namespace {

uint32_t Ip(const char* text) {
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return a.s_addr;
}

constexpr char kSymbols[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

TEST(InviteCode, WhatItHoldsComesBack) {
  const InviteCode cases[] = {
      {Ip("10.90.0.100"), 47631, 1},
      {Ip("203.0.113.9"), 1, kInviteSecretMask},
      {Ip("255.255.255.254"), 65535, 0x5A5A5A5 & kInviteSecretMask},
      {Ip("1.0.0.0"), 47631, 0},
      {Ip("192.168.1.20"), 50000, 0x1234567},
  };
  for (const InviteCode& c : cases) {
    const std::string text = EncodeInviteCode(c);
    SCOPED_TRACE(text);
    ASSERT_EQ(text.size(), 19u);
    for (int i : {4, 9, 14}) EXPECT_EQ(text[i], '-');
    InviteCode back;
    ASSERT_EQ(DecodeInviteCode(text, &back), InviteCodeError::kNone);
    EXPECT_EQ(back.ip, c.ip);
    EXPECT_EQ(back.port, c.port);
    EXPECT_EQ(back.secret, c.secret);
    EXPECT_TRUE(IsMeantAsInviteCode(text));
  }
  // The layout is part of every code handed out: it must not move.
  EXPECT_EQ(EncodeInviteCode({Ip("10.90.0.100"), 47631, 12345}), "19D0-0S5T-1W00-C1SE");
  // Bits of the secret beyond its width are not kept.
  InviteCode back;
  ASSERT_EQ(DecodeInviteCode(EncodeInviteCode({Ip("10.0.0.1"), 5, 0xF8000003u}), &back),
            InviteCodeError::kNone);
  EXPECT_EQ(back.secret, 3u);
}

TEST(InviteCode, EveryMistypedSymbolAndEverySwapOfNeighboursIsCaught) {
  const std::string code = EncodeInviteCode({Ip("198.51.100.7"), 47631, 0x2ABCDEF});
  std::string symbols;
  for (char c : code) {
    if (c != '-') symbols += c;
  }
  ASSERT_EQ(symbols.size(), 16u);
  InviteCode out;
  int tried = 0;
  for (size_t i = 0; i < symbols.size(); ++i) {
    for (const char* s = kSymbols; *s; ++s) {
      if (*s == symbols[i]) continue;
      std::string typed = symbols;
      typed[i] = *s;
      EXPECT_EQ(DecodeInviteCode(typed, &out), InviteCodeError::kCheck) << typed;
      ++tried;
    }
    if (i + 1 < symbols.size() && symbols[i] != symbols[i + 1]) {
      std::string swapped = symbols;
      std::swap(swapped[i], swapped[i + 1]);
      EXPECT_EQ(DecodeInviteCode(swapped, &out), InviteCodeError::kCheck) << swapped;
    }
  }
  EXPECT_EQ(tried, 16 * 31);
}

TEST(InviteCode, WhatAPlayerTypesInsteadReadsTheSame) {
  const InviteCode sent{Ip("10.90.0.100"), 47631, 12345};
  ASSERT_EQ(EncodeInviteCode(sent), "19D0-0S5T-1W00-C1SE");
  struct Case {
    const char* typed;
    InviteCodeError expected;
  };
  const Case cases[] = {
      {"19D0-0S5T-1W00-C1SE", InviteCodeError::kNone},
      {"19d0-0s5t-1w00-c1se", InviteCodeError::kNone},       // lower case
      {"19DO0S5T1WOOC1SE", InviteCodeError::kNone},          // no separators, O for 0
      {"I9DO-OS5T-IWOO-CISE", InviteCodeError::kNone},       // I for 1, O for 0
      {"l9D0 0S5T 1W00 C1SE", InviteCodeError::kNone},       // l for 1, spaces
      {"  19D0-0S5T-1W00-C1SE  ", InviteCodeError::kNone},   // pasted with spaces
      {"19D0-0S5T-1W00-C1S", InviteCodeError::kLength},      // one short
      {"19D0-0S5T-1W00-C1SEE", InviteCodeError::kLength},    // one too many
      {"", InviteCodeError::kLength},
      {"19D0-0S5T-1W00-C1S!", InviteCodeError::kCharacter},
      {"19D0.0S5T.1W00.C1SE", InviteCodeError::kCharacter},
      {"19D0-0S5T-1W00-C1SF", InviteCodeError::kCheck},      // last symbol mistyped
      {"19D0-0S5T-W100-C1SE", InviteCodeError::kCheck},      // two swapped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    InviteCode out;
    ASSERT_EQ(DecodeInviteCode(c.typed, &out), c.expected);
    if (c.expected == InviteCodeError::kNone) {
      EXPECT_EQ(out.ip, sent.ip);
      EXPECT_EQ(out.port, sent.port);
      EXPECT_EQ(out.secret, sent.secret);
    } else {
      EXPECT_STRNE(InviteCodeErrorText(c.expected), "");
    }
  }
  // U is read as V (the alphabet has no U).
  const std::string withV = EncodeInviteCode({Ip("10.0.0.31"), 31, 31});
  std::string withU = withV;
  for (char& c : withU) {
    if (c == 'V') c = 'U';
  }
  InviteCode a, b;
  ASSERT_EQ(DecodeInviteCode(withV, &a), InviteCodeError::kNone);
  ASSERT_EQ(DecodeInviteCode(withU, &b), InviteCodeError::kNone);
  EXPECT_EQ(a.secret, b.secret);
  // A code that reads but holds no address or no port.
  InviteCode out;
  EXPECT_EQ(DecodeInviteCode(EncodeInviteCode({0, 47631, 5}), &out), InviteCodeError::kValue);
  EXPECT_EQ(DecodeInviteCode(EncodeInviteCode({Ip("10.0.0.1"), 0, 5}), &out),
            InviteCodeError::kValue);
}

TEST(InviteCode, AnAddressBoxTellsACodeFromAnAddressOrAName) {
  EXPECT_TRUE(IsMeantAsInviteCode("19D0-0S5T-1W00-C1SE"));
  EXPECT_TRUE(IsMeantAsInviteCode("19d00s5t1w00c1se"));
  EXPECT_TRUE(IsMeantAsInviteCode("19D0-0S5T-1W00-C1SF")) << "mistyped, but meant as a code";
  EXPECT_FALSE(IsMeantAsInviteCode("192.168.1.20"));
  EXPECT_FALSE(IsMeantAsInviteCode("game.example.org"));
  EXPECT_FALSE(IsMeantAsInviteCode("localhost"));
  EXPECT_FALSE(IsMeantAsInviteCode(""));
  EXPECT_FALSE(IsMeantAsInviteCode("host-1234"));
  // Sixteen letters and digits whose check does not fit: a host's name.
  EXPECT_FALSE(IsMeantAsInviteCode("19D00S5T1W00C1SF"));
}

TEST(InviteCode, NewSecretsAreNeverZeroAndFitTheCode) {
  for (int i = 0; i < 1000; ++i) {
    const uint32_t secret = NewInviteSecret();
    EXPECT_NE(secret, 0u);
    EXPECT_EQ(secret & ~kInviteSecretMask, 0u);
  }
}

}  // namespace
}  // namespace sorumedo::session
