/*
 * Builds hash chains and checks values against them, so that a receiver can tell that a later
 * proof comes from whoever made an earlier one. ProofChain draws a seed, hashes it backwards into
 * a list and hands the list out from the far end. ProofWatch remembers the newest proof and hashes
 * a later one forward until it should meet it. Seeing one value doesn't give away the next, since
 * that would mean inverting SHA-256.
 */
#include "platform/session/host_proof.h"

#include <cstring>
#include <random>

namespace sorumedo::session {
namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31: with 0, the left shift would be by 32, which is undefined for this type.
uint32_t Rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Filled four bytes at a time, so the size of ProofValue has to be a multiple of 4.
ProofValue RandomSeed() {
  std::random_device random;
  ProofValue seed;
  for (size_t i = 0; i < seed.size(); i += 4) {
    const uint32_t word = random();
    std::memcpy(seed.data() + i, &word, 4);
  }
  return seed;
}

}  // namespace

std::array<uint8_t, 32> Sha256Short(const uint8_t* data, size_t size) {
  // One block: the message, the 0x80 marker, zeros, and the length in bits.
  uint8_t block[64] = {};
  // The marker byte and the eight length bytes leave 55 of the block's 64; input beyond that is
  // ignored.
  if (size > 55) size = 55;
  if (size > 0) std::memcpy(block, data, size);
  block[size] = 0x80;
  const uint64_t bits = static_cast<uint64_t>(size) * 8;
  // The length is big-endian: 32 bytes are 256 bits, so block[62] becomes 1 and block[63] 0.
  for (int i = 0; i < 8; ++i) block[63 - i] = static_cast<uint8_t>(bits >> (8 * i));
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) {
    w[i] = (static_cast<uint32_t>(block[4 * i]) << 24) |
           (static_cast<uint32_t>(block[4 * i + 1]) << 16) |
           (static_cast<uint32_t>(block[4 * i + 2]) << 8) | block[4 * i + 3];
  }
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // k is the eighth working variable, as h already names the state array.
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t s1 = Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25);
    const uint32_t choose = (e & f) ^ (~e & g);
    const uint32_t t1 = k + s1 + choose + kRound[i] + w[i];
    const uint32_t s0 = Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22);
    const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const uint32_t t2 = s0 + majority;
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  const uint32_t add[8] = {a, b, c, d, e, f, g, k};
  std::array<uint8_t, 32> out;
  for (int i = 0; i < 8; ++i) {
    const uint32_t v = h[i] + add[i];
    for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<uint8_t>(v >> (24 - 8 * j));
  }
  return out;
}

// Keeps the leading bytes of the digest, so a ProofValue can't be longer than 32 bytes. Draw and
// Check must share this step, or no chain would verify.
ProofValue ProofStep(const ProofValue& value) {
  const std::array<uint8_t, 32> digest = Sha256Short(value.data(), value.size());
  ProofValue out;
  std::memcpy(out.data(), digest.data(), out.size());
  return out;
}

ProofChain::ProofChain(std::function<ProofValue()> seeds)
    : seeds_(seeds ? std::move(seeds) : std::function<ProofValue()>(RandomSeed)) {}

void ProofChain::Restart() {
  values_.clear();
  chain_ = 0;
  next_ = 0;
}

// With four values and seed s, index 3 holds s and index 0 holds s hashed three times.
void ProofChain::Draw() {
  values_.resize(kLength);
  values_[kLength - 1] = seeds_();
  for (uint32_t i = kLength - 1; i > 0; --i) values_[i - 1] = ProofStep(values_[i]);
  ++chain_;
  if (chain_ == 0) chain_ = 1;  // 0 means "no value"
  next_ = 0;
}

HostProof ProofChain::Next() {
  if (values_.empty() || next_ >= kLength) Draw();
  HostProof proof;
  proof.chain = chain_;
  proof.step = next_;
  proof.value = values_[next_];
  ++next_;
  return proof;
}

// No hash is checked here: the proof becomes the anchor for Check. It only moves forward: from
// chain 2, step 5, it ignores 2/5 and 1/9 but takes 2/6 and 3/0.
void ProofWatch::FromHost(const HostProof& proof, TimePoint now) {
  if (proof.chain == 0) return;
  if (newest_.chain != 0 && proof.chain == newest_.chain && proof.step <= newest_.step) return;
  if (newest_.chain != 0 && proof.chain < newest_.chain) return;
  newest_ = proof;
  knownSince_ = now;
}

std::optional<ProofWatch::TimePoint> ProofWatch::Check(const HostProof& proof, TimePoint now) {
  if (proof.chain == 0 || newest_.chain == 0 || proof.chain != newest_.chain) return std::nullopt;
  if (proof.step < newest_.step) return std::nullopt;
  if (proof.step == newest_.step) {
    if (proof.value != newest_.value) return std::nullopt;
    // A repeated proof reports when its value first became known, so replaying it doesn't make it
    // look fresh.
    return knownSince_;
  }
  const uint32_t steps = proof.step - newest_.step;
  // Bounds the hashing one proof can cause.
  if (steps > kMaxSteps) return std::nullopt;
  ProofValue v = proof.value;
  // From a known step 3, a proof at step 5 is hashed twice and must then equal the known value.
  for (uint32_t i = 0; i < steps; ++i) v = ProofStep(v);
  if (v != newest_.value) return std::nullopt;
  // The anchor moves only after a match, so a failed proof changes nothing.
  newest_ = proof;
  knownSince_ = now;
  return now;
}

}  // namespace sorumedo::session
