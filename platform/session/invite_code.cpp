#include "platform/session/invite_code.h"

#include <random>

namespace sorumedo::session {
namespace {

constexpr char kSymbols[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr int kDataSymbols = kInviteCodeSymbols - 1;

// The value of a typed character, or -1; -2 for a separator.
int SymbolValue(char c) {
  if (c == '-' || c == ' ' || c == '\t') return -2;
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  switch (c) {
    case 'O':
      c = '0';
      break;
    case 'I':
    case 'L':
      c = '1';
      break;
    case 'U':
      c = 'V';
      break;
    default:
      break;
  }
  for (int i = 0; i < 32; ++i) {
    if (kSymbols[i] == c) return i;
  }
  return -1;
}

// Multiplication in GF(32) (x^5 + x^2 + 1, primitive: x generates every non-zero element).
int Multiply(int a, int b) {
  int product = 0;
  for (int bit = 0; bit < 5; ++bit) {
    if ((b >> bit) & 1) product ^= a;
    a <<= 1;
    if (a & 0x20) a ^= 0x25;
  }
  return product;
}

// The check: the sum of symbol i times x^(i+1). A symbol changed by d changes the sum by
// d x^(i+1), never 0; neighbours a, b swapped change it by (a - b) x^(i+1) (1 + x), never 0.
int CheckSymbol(const int* values) {
  int sum = 0;
  int power = 1;
  for (int i = 0; i < kDataSymbols; ++i) {
    power = Multiply(power, 2);
    sum ^= Multiply(values[i], power);
  }
  return sum;
}

// The symbols of a text, separators left out; false at a character that is none.
bool ReadSymbols(std::string_view text, int* values, int* count, bool* grouped) {
  *count = 0;
  *grouped = true;
  int inGroup = 0;
  int groups = 0;
  bool sawSeparator = false;
  for (char c : text) {
    const int value = SymbolValue(c);
    if (value == -1) return false;
    if (value == -2) {
      sawSeparator = true;
      if (inGroup != 0) {
        if (inGroup != 4) *grouped = false;
        ++groups;
        inGroup = 0;
      }
      continue;
    }
    if (*count < kInviteCodeSymbols) values[*count] = value;
    ++*count;
    ++inGroup;
  }
  if (inGroup != 0) {
    if (inGroup != 4) *grouped = false;
    ++groups;
  }
  *grouped = *grouped && sawSeparator && groups == 4;
  return true;
}

}  // namespace

std::string EncodeInviteCode(const InviteCode& code) {
  // 75 bits, the address first, then the port, then the secret, five to a symbol.
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&code.ip);
  const uint64_t head = static_cast<uint64_t>(b[0]) << 40 | static_cast<uint64_t>(b[1]) << 32 |
                        static_cast<uint64_t>(b[2]) << 24 | static_cast<uint64_t>(b[3]) << 16 |
                        code.port;  // 48 bits
  const uint32_t tail = code.secret & kInviteSecretMask;  // 27 bits
  auto bit = [&](int i) -> int {  // bit i of the 75, from the top
    return i < 48 ? static_cast<int>(head >> (47 - i) & 1)
                  : static_cast<int>(tail >> (kInviteSecretBits - 1 - (i - 48)) & 1);
  };
  int values[kInviteCodeSymbols];
  for (int i = 0; i < kDataSymbols; ++i) {
    values[i] = 0;
    for (int j = 0; j < 5; ++j) values[i] = values[i] << 1 | bit(i * 5 + j);
  }
  values[kDataSymbols] = CheckSymbol(values);
  std::string text;
  for (int i = 0; i < kInviteCodeSymbols; ++i) {
    if (i != 0 && i % 4 == 0) text += '-';
    text += kSymbols[values[i]];
  }
  return text;
}

InviteCodeError DecodeInviteCode(std::string_view text, InviteCode* out) {
  int values[kInviteCodeSymbols];
  int count = 0;
  bool grouped = false;
  if (text.size() > 64) return InviteCodeError::kLength;
  if (!ReadSymbols(text, values, &count, &grouped)) return InviteCodeError::kCharacter;
  if (count != kInviteCodeSymbols) return InviteCodeError::kLength;
  if (CheckSymbol(values) != values[kDataSymbols]) return InviteCodeError::kCheck;
  uint64_t head = 0;
  uint32_t tail = 0;
  for (int i = 0; i < kDataSymbols * 5; ++i) {
    const int bit = values[i / 5] >> (4 - i % 5) & 1;
    if (i < 48) {
      head = head << 1 | static_cast<uint64_t>(bit);
    } else {
      tail = tail << 1 | static_cast<uint32_t>(bit);
    }
  }
  InviteCode code;
  code.secret = tail;
  code.port = static_cast<uint16_t>(head & 0xFFFF);
  uint8_t* b = reinterpret_cast<uint8_t*>(&code.ip);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(head >> (40 - 8 * i));
  if (code.ip == 0 || code.port == 0) return InviteCodeError::kValue;
  *out = code;
  return InviteCodeError::kNone;
}

bool IsMeantAsInviteCode(std::string_view text) {
  int values[kInviteCodeSymbols];
  int count = 0;
  bool grouped = false;
  if (text.size() > 64) return false;
  // Spaces around a pasted code are not part of it.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (!ReadSymbols(text, values, &count, &grouped)) {
    return false;
  }
  if (grouped) return true;
  return count == kInviteCodeSymbols && CheckSymbol(values) == values[kDataSymbols];
}

const char* InviteCodeErrorText(InviteCodeError error) {
  switch (error) {
    case InviteCodeError::kNone:
      return "";
    case InviteCodeError::kLength:
      return "招待コードは 16 文字です（4 文字ずつ 4 組）。";
    case InviteCodeError::kCharacter:
      return "招待コードに使えない文字があります。";
    case InviteCodeError::kCheck:
      return "招待コードが違います。打ち間違いがないか確かめてください。";
    case InviteCodeError::kValue:
      return "この招待コードにはホストのアドレスがありません。";
  }
  return "";
}

uint32_t NewInviteSecret() {
  std::random_device random;
  uint32_t secret = 0;
  while (secret == 0) secret = random() & kInviteSecretMask;
  return secret;
}

}  // namespace sorumedo::session
