// The colour conversion kernels: plain C++ everywhere; on x86 SSE4.1, AVX2 and AVX-512 VBMI
// variants, chosen once, at the first call, from what the processor has. Every variant gives
// exactly the plain one's pixels.
#include "platform/display/fast_copy.h"

#include <algorithm>

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#define SORUMEDO_HAVE_X86_DISPATCH 1
#endif

namespace sorumedo {
namespace {

void ConvertRow8To32Plain(const uint32_t* __restrict lookup, const uint8_t* __restrict in,
                          uint32_t* __restrict out, int32_t width) {
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    uint64_t word;
    std::memcpy(&word, in + x, 8);
    const uint32_t low = static_cast<uint32_t>(word), high = static_cast<uint32_t>(word >> 32);
    out[x + 0] = lookup[low & 255];
    out[x + 1] = lookup[(low >> 8) & 255];
    out[x + 2] = lookup[(low >> 16) & 255];
    out[x + 3] = lookup[low >> 24];
    out[x + 4] = lookup[high & 255];
    out[x + 5] = lookup[(high >> 8) & 255];
    out[x + 6] = lookup[(high >> 16) & 255];
    out[x + 7] = lookup[high >> 24];
  }
  for (; x < width; ++x) out[x] = lookup[in[x]];
}

// Each pixel twice side by side, into two rows at once (each pixel becomes 2 x 2).
void ConvertRow8To32DoubledPlain(const uint32_t* __restrict lookup, const uint8_t* __restrict in,
                                 uint32_t* __restrict out, uint32_t* __restrict below,
                                 int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    const uint32_t pixel = lookup[in[x]];
    out[2 * x] = out[2 * x + 1] = pixel;
    below[2 * x] = below[2 * x + 1] = pixel;
  }
}

// Each pixel twice side by side, one row.
void ConvertRow8To32WidenedPlain(const uint32_t* __restrict lookup, const uint8_t* __restrict in,
                                 uint32_t* __restrict out, int32_t width) {
  for (int32_t x = 0; x < width; ++x) out[2 * x] = out[2 * x + 1] = lookup[in[x]];
}

#if defined(SORUMEDO_HAVE_X86_DISPATCH)
// Four colours straight from the lookup into one vector register (the processor's gather is
// slower than single loads on the machines measured).
__attribute__((target("sse4.1"))) inline __m128i Four(const uint32_t* __restrict lookup,
                                                      uint32_t indices) {
  __m128i v = _mm_cvtsi32_si128(static_cast<int>(lookup[indices & 255]));
  v = _mm_insert_epi32(v, static_cast<int>(lookup[(indices >> 8) & 255]), 1);
  v = _mm_insert_epi32(v, static_cast<int>(lookup[(indices >> 16) & 255]), 2);
  return _mm_insert_epi32(v, static_cast<int>(lookup[indices >> 24]), 3);
}

// Eight pixels per step: the indices come from one 64-bit load, the colours leave in two
// 16-byte stores.
__attribute__((target("sse4.1"))) void ConvertRow8To32Sse41(const uint32_t* __restrict lookup,
                                                            const uint8_t* __restrict in,
                                                            uint32_t* __restrict out,
                                                            int32_t width) {
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    uint64_t word;
    std::memcpy(&word, in + x, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     Four(lookup, static_cast<uint32_t>(word)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4),
                     Four(lookup, static_cast<uint32_t>(word >> 32)));
  }
  ConvertRow8To32Plain(lookup, in + x, out + x, width - x);
}

// Stores one vector into both rows.
__attribute__((target("sse4.1"))) inline void StoreTwice(uint32_t* out, uint32_t* below,
                                                         __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(below), v);
}

__attribute__((target("sse4.1"))) void ConvertRow8To32DoubledSse41(
    const uint32_t* __restrict lookup, const uint8_t* __restrict in, uint32_t* __restrict out,
    uint32_t* __restrict below, int32_t width) {
  int32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    uint32_t word;
    std::memcpy(&word, in + x, 4);
    const __m128i four = Four(lookup, word);
    StoreTwice(out + 2 * x, below + 2 * x, _mm_unpacklo_epi32(four, four));
    StoreTwice(out + 2 * x + 4, below + 2 * x + 4, _mm_unpackhi_epi32(four, four));
  }
  ConvertRow8To32DoubledPlain(lookup, in + x, out + 2 * x, below + 2 * x, width - x);
}

__attribute__((target("sse4.1"))) void ConvertRow8To32WidenedSse41(
    const uint32_t* __restrict lookup, const uint8_t* __restrict in, uint32_t* __restrict out,
    int32_t width) {
  int32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    uint32_t word;
    std::memcpy(&word, in + x, 4);
    const __m128i four = Four(lookup, word);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), _mm_unpacklo_epi32(four, four));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x + 4), _mm_unpackhi_epi32(four, four));
  }
  ConvertRow8To32WidenedPlain(lookup, in + x, out + 2 * x, width - x);
}

// Sixteen pixels per step, leaving in two 32-byte stores.
__attribute__((target("avx2"))) inline __m256i Eight(const uint32_t* __restrict lookup,
                                                     uint64_t indices) {
  const __m128i low = Four(lookup, static_cast<uint32_t>(indices));
  const __m128i high = Four(lookup, static_cast<uint32_t>(indices >> 32));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

__attribute__((target("avx2"))) void ConvertRow8To32Avx2(const uint32_t* __restrict lookup,
                                                         const uint8_t* __restrict in,
                                                         uint32_t* __restrict out, int32_t width) {
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    uint64_t first, second;
    std::memcpy(&first, in + x, 8);
    std::memcpy(&second, in + x + 8, 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), Eight(lookup, first));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 8), Eight(lookup, second));
  }
  ConvertRow8To32Sse41(lookup, in + x, out + x, width - x);
}

// The same for rows that the window system reads next: a row that starts on 32 bytes goes out
// with streaming stores, which do not fetch each line first (a cached store into pixels the
// server has just read on another core takes every line back from it) and leave the caches to
// the rest of the program.
__attribute__((target("avx2"))) void ConvertRow8To32StreamedAvx2(const uint32_t* __restrict lookup,
                                                                 const uint8_t* __restrict in,
                                                                 uint32_t* __restrict out,
                                                                 int32_t width) {
  int32_t x = 0;
  if ((reinterpret_cast<uintptr_t>(out) & 31) == 0) {
    for (; x + 16 <= width; x += 16) {
      uint64_t first, second;
      std::memcpy(&first, in + x, 8);
      std::memcpy(&second, in + x + 8, 8);
      _mm256_stream_si256(reinterpret_cast<__m256i*>(out + x), Eight(lookup, first));
      _mm256_stream_si256(reinterpret_cast<__m256i*>(out + x + 8), Eight(lookup, second));
    }
    // The streamed stores are seen by anyone who reads the rows after this.
    _mm_sfence();
  }
  ConvertRow8To32Avx2(lookup, in + x, out + x, width - x);
}

// The widening: each colour of the lookup twice side by side as one 64-bit pair, so that a
// widened pixel is one load of its pair and the pairs go out as they are, with no shuffles.
// Built once per call (256 entries, a few dozen instructions).
struct alignas(32) PairTable {
  uint64_t pair[256];
};

__attribute__((target("avx2"))) void BuildPairsAvx2(const uint32_t* __restrict lookup,
                                                    PairTable* __restrict pairs) {
  for (int i = 0; i < 256; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lookup + i));
    // Within each 16-byte lane: 0 0 1 1 | 4 4 5 5 and 2 2 3 3 | 6 6 7 7.
    const __m256i low = _mm256_unpacklo_epi32(v, v), high = _mm256_unpackhi_epi32(v, v);
    _mm256_store_si256(reinterpret_cast<__m256i*>(pairs->pair + i),
                       _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_store_si256(reinterpret_cast<__m256i*>(pairs->pair + i + 4),
                       _mm256_permute2x128_si256(low, high, 0x31));
  }
}

// Four pixels widened into one register: four pair loads.
__attribute__((target("avx2"))) inline __m256i FourPairs(const PairTable& pairs,
                                                         uint32_t indices) {
  __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs.pair + (indices & 255)));
  low = _mm_insert_epi64(low, static_cast<long long>(pairs.pair[(indices >> 8) & 255]), 1);
  __m128i high =
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs.pair + ((indices >> 16) & 255)));
  high = _mm_insert_epi64(high, static_cast<long long>(pairs.pair[indices >> 24]), 1);
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// The last pixels of a row (fewer than eight), a pair each.
inline void WidenTail(const PairTable& pairs, const uint8_t* __restrict in,
                      uint32_t* __restrict out, int32_t count) {
  for (int32_t x = 0; x < count; ++x) std::memcpy(out + 2 * x, &pairs.pair[in[x]], 8);
}

template <bool kStream>
__attribute__((target("avx2"))) inline void Put256(uint32_t* at, __m256i v) {
  if constexpr (kStream) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(at), v);
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v);
  }
}

// Eight pixels into 16 of one row, or of each of two rows, streamed past the caches or stored.
template <bool kStream, bool kTwoRows>
__attribute__((target("avx2"))) inline void WidenEight(const PairTable& pairs,
                                                       const uint8_t* __restrict in,
                                                       uint32_t* __restrict out,
                                                       uint32_t* __restrict below) {
  uint64_t word;
  std::memcpy(&word, in, 8);
  const __m256i first = FourPairs(pairs, static_cast<uint32_t>(word));
  const __m256i second = FourPairs(pairs, static_cast<uint32_t>(word >> 32));
  Put256<kStream>(out, first);
  Put256<kStream>(out + 8, second);
  if constexpr (kTwoRows) {
    Put256<kStream>(below, first);
    Put256<kStream>(below + 8, second);
  }
}

// One picture row, each pixel twice side by side, into `out` (and into `below` as well for a
// picture at twice its size; without kTwoRows `below` is not written). With kStream, rows that
// start on 32 bytes go out with streaming stores, as in ConvertRow8To32StreamedAvx2.
template <bool kTwoRows, bool kStream>
__attribute__((target("avx2"))) void WidenRowAvx2(const PairTable& pairs,
                                                  const uint8_t* __restrict in,
                                                  uint32_t* out, uint32_t* below, int32_t width) {
  int32_t x = 0;
  const uintptr_t starts =
      reinterpret_cast<uintptr_t>(out) | (kTwoRows ? reinterpret_cast<uintptr_t>(below) : 0);
  if (kStream && (starts & 31) == 0) {
    for (; x + 8 <= width; x += 8)
      WidenEight<true, kTwoRows>(pairs, in + x, out + 2 * x, below + 2 * x);
    // The streamed stores are seen by anyone who reads the rows after this.
    _mm_sfence();
  }
  for (; x + 8 <= width; x += 8)
    WidenEight<false, kTwoRows>(pairs, in + x, out + 2 * x, below + 2 * x);
  WidenTail(pairs, in + x, out + 2 * x, width - x);
  if constexpr (kTwoRows) WidenTail(pairs, in + x, below + 2 * x, width - x);
}

template <bool kStream>
__attribute__((target("avx2"))) void ConvertRows8To32WidenedAvx2(
    const uint32_t* __restrict lookup, const uint8_t* __restrict in, ptrdiff_t inPitch,
    uint32_t* __restrict out, ptrdiff_t outPitch, int32_t width, int32_t rows) {
  PairTable pairs;
  BuildPairsAvx2(lookup, &pairs);
  for (int32_t r = 0; r < rows; ++r, in += inPitch, out += outPitch)
    WidenRowAvx2<false, kStream>(pairs, in, out, out, width);  // no row below
}

template <bool kStream>
__attribute__((target("avx2"))) void ConvertRows8To32DoubledAvx2(
    const uint32_t* __restrict lookup, const uint8_t* __restrict in, ptrdiff_t inPitch,
    uint32_t* __restrict out, ptrdiff_t outPitch, int32_t width, int32_t rows) {
  PairTable pairs;
  BuildPairsAvx2(lookup, &pairs);
  for (int32_t r = 0; r < rows; ++r, in += inPitch, out += 2 * outPitch)
    WidenRowAvx2<true, kStream>(pairs, in, out, out + outPitch, width);
}

// AVX-512 VBMI: the whole lookup lives in registers as four byte planes (blue, green, red and
// the top byte) of 256 entries, each plane four 64-byte registers. One byte permute over two
// registers looks 64 indices up in 128 entries; the index's top bit picks which half. The four
// planes are then interleaved into pixels.
#define SORUMEDO_VBMI_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))
// The compiler's own AVX-512 headers start some casts from an undefined register, which its
// flow analysis reports as uninitialised.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

struct Planes {
  __m512i part[4][4];  // [byte of the pixel][64 entries]
};

// Plane b, entries 64q..64q+63: byte b of each 32-bit entry, picked by two byte permutes over
// the lookup's registers.
SORUMEDO_VBMI_TARGET inline void LoadPlanes(const uint32_t* lookup, Planes* planes) {
  __m512i entries[16];
  for (int i = 0; i < 16; ++i) entries[i] = _mm512_loadu_si512(lookup + 16 * i);
  for (int b = 0; b < 4; ++b) {
    alignas(64) uint8_t pick[64];
    for (int j = 0; j < 64; ++j) pick[j] = static_cast<uint8_t>((4 * j + b) & 127);
    const __m512i select = _mm512_load_si512(pick);
    for (int q = 0; q < 4; ++q) {
      // Entries 64q..64q+31 come from registers 4q and 4q+1, the next 32 from 4q+2 and 4q+3.
      const __m512i first = _mm512_permutex2var_epi8(entries[4 * q], select, entries[4 * q + 1]);
      const __m512i second =
          _mm512_permutex2var_epi8(entries[4 * q + 2], select, entries[4 * q + 3]);
      planes->part[b][q] = _mm512_inserti64x4(first, _mm512_castsi512_si256(second), 1);
    }
  }
}

// Byte b of the colours of 64 indices.
SORUMEDO_VBMI_TARGET inline __m512i LookUpPlane(const Planes& planes, int b, __m512i indices,
                                                __mmask64 upper) {
  const __m512i low = _mm512_permutex2var_epi8(planes.part[b][0], indices, planes.part[b][1]);
  const __m512i high = _mm512_permutex2var_epi8(planes.part[b][2], indices, planes.part[b][3]);
  return _mm512_mask_blend_epi8(upper, low, high);
}

// The colours of 64 indices as four registers of 16 pixels each, in order.
SORUMEDO_VBMI_TARGET inline void LookUp64(const Planes& planes, const uint8_t* in, __m512i* out) {
  const __m512i indices = _mm512_loadu_si512(in);
  const __mmask64 upper = _mm512_movepi8_mask(indices);
  const __m512i b0 = LookUpPlane(planes, 0, indices, upper);
  const __m512i b1 = LookUpPlane(planes, 1, indices, upper);
  const __m512i b2 = LookUpPlane(planes, 2, indices, upper);
  const __m512i b3 = LookUpPlane(planes, 3, indices, upper);
  // Interleaving works within each 16-byte lane: lane L of p0 holds pixels 16L..16L+3, of p1
  // 16L+4..16L+7, of p2 16L+8..16L+11, of p3 16L+12..16L+15.
  const __m512i low01 = _mm512_unpacklo_epi8(b0, b1), high01 = _mm512_unpackhi_epi8(b0, b1);
  const __m512i low23 = _mm512_unpacklo_epi8(b2, b3), high23 = _mm512_unpackhi_epi8(b2, b3);
  const __m512i p0 = _mm512_unpacklo_epi16(low01, low23);
  const __m512i p1 = _mm512_unpackhi_epi16(low01, low23);
  const __m512i p2 = _mm512_unpacklo_epi16(high01, high23);
  const __m512i p3 = _mm512_unpackhi_epi16(high01, high23);
  // Transpose the 4 x 4 lanes: output k takes lane k of p0, p1, p2, p3.
  const __m512i t0 = _mm512_shuffle_i64x2(p0, p1, _MM_SHUFFLE(1, 0, 1, 0));
  const __m512i t1 = _mm512_shuffle_i64x2(p2, p3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m512i t2 = _mm512_shuffle_i64x2(p0, p1, _MM_SHUFFLE(3, 2, 3, 2));
  const __m512i t3 = _mm512_shuffle_i64x2(p2, p3, _MM_SHUFFLE(3, 2, 3, 2));
  out[0] = _mm512_shuffle_i64x2(t0, t1, _MM_SHUFFLE(2, 0, 2, 0));
  out[1] = _mm512_shuffle_i64x2(t0, t1, _MM_SHUFFLE(3, 1, 3, 1));
  out[2] = _mm512_shuffle_i64x2(t2, t3, _MM_SHUFFLE(2, 0, 2, 0));
  out[3] = _mm512_shuffle_i64x2(t2, t3, _MM_SHUFFLE(3, 1, 3, 1));
}

template <bool kStream>
SORUMEDO_VBMI_TARGET inline void Put512(uint32_t* at, __m512i v) {
  if constexpr (kStream) {
    _mm512_stream_si512(reinterpret_cast<__m512i*>(at), v);
  } else {
    _mm512_storeu_si512(at, v);
  }
}

// With kStream, rows that start on 64 bytes go out with streaming stores (as the AVX2 kernel's).
template <bool kStream>
SORUMEDO_VBMI_TARGET void ConvertRows8To32Vbmi(const uint32_t* __restrict lookup,
                                               const uint8_t* __restrict in, ptrdiff_t inPitch,
                                               uint32_t* __restrict out, ptrdiff_t outPitch,
                                               int32_t width, int32_t rows) {
  Planes planes;
  if (width >= 64) LoadPlanes(lookup, &planes);
  for (int32_t r = 0; r < rows; ++r, in += inPitch, out += outPitch) {
    int32_t x = 0;
    if (kStream && (reinterpret_cast<uintptr_t>(out) & 63) == 0) {
      for (; x + 64 <= width; x += 64) {
        __m512i pixels[4];
        LookUp64(planes, in + x, pixels);
        for (int k = 0; k < 4; ++k) Put512<true>(out + x + 16 * k, pixels[k]);
      }
      _mm_sfence();
    }
    for (; x + 64 <= width; x += 64) {
      __m512i pixels[4];
      LookUp64(planes, in + x, pixels);
      for (int k = 0; k < 4; ++k) Put512<false>(out + x + 16 * k, pixels[k]);
    }
    ConvertRow8To32Avx2(lookup, in + x, out + x, width - x);
  }
}

// 64 pixels, each twice side by side, into 128 of one row (and of `below` as well).
template <bool kStream, bool kTwoRows>
SORUMEDO_VBMI_TARGET inline void Widen64(const Planes& planes, const uint8_t* __restrict in,
                                         uint32_t* __restrict out, uint32_t* __restrict below) {
  const __m512i firstHalf = _mm512_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
  const __m512i secondHalf =
      _mm512_setr_epi32(8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15);
  __m512i pixels[4];
  LookUp64(planes, in, pixels);
  for (int k = 0; k < 4; ++k) {
    const __m512i first = _mm512_permutexvar_epi32(firstHalf, pixels[k]);
    const __m512i second = _mm512_permutexvar_epi32(secondHalf, pixels[k]);
    Put512<kStream>(out + 32 * k, first);
    Put512<kStream>(out + 32 * k + 16, second);
    if constexpr (kTwoRows) {
      Put512<kStream>(below + 32 * k, first);
      Put512<kStream>(below + 32 * k + 16, second);
    }
  }
}

// The widened (kTwoRows false) and doubled conversions: as the AVX2 ones (with kStream, rows that
// start on 64 bytes streamed), the last pixels of a row (fewer than 64) through the pairs.
template <bool kTwoRows, bool kStream>
SORUMEDO_VBMI_TARGET void WidenRowsVbmi(const uint32_t* __restrict lookup,
                                        const uint8_t* __restrict in, ptrdiff_t inPitch,
                                        uint32_t* __restrict out, ptrdiff_t outPitch,
                                        int32_t width, int32_t rows) {
  Planes planes;
  if (width >= 64) LoadPlanes(lookup, &planes);
  PairTable pairs;
  BuildPairsAvx2(lookup, &pairs);
  const ptrdiff_t step = kTwoRows ? 2 * outPitch : outPitch;
  for (int32_t r = 0; r < rows; ++r, in += inPitch, out += step) {
    uint32_t* below = kTwoRows ? out + outPitch : out;  // out: no row below
    int32_t x = 0;
    const uintptr_t starts =
        reinterpret_cast<uintptr_t>(out) | (kTwoRows ? reinterpret_cast<uintptr_t>(below) : 0);
    if (kStream && (starts & 63) == 0) {
      for (; x + 64 <= width; x += 64)
        Widen64<true, kTwoRows>(planes, in + x, out + 2 * x, below + 2 * x);
      _mm_sfence();
    }
    for (; x + 64 <= width; x += 64)
      Widen64<false, kTwoRows>(planes, in + x, out + 2 * x, below + 2 * x);
    WidenRowAvx2<kTwoRows, kStream>(pairs, in + x, out + 2 * x, below + 2 * x, width - x);
  }
}

template <bool kStream>
SORUMEDO_VBMI_TARGET void ConvertRows8To32DoubledVbmi(const uint32_t* __restrict lookup,
                                                      const uint8_t* __restrict in,
                                                      ptrdiff_t inPitch, uint32_t* __restrict out,
                                                      ptrdiff_t outPitch, int32_t width,
                                                      int32_t rows) {
  WidenRowsVbmi<true, kStream>(lookup, in, inPitch, out, outPitch, width, rows);
}

template <bool kStream>
SORUMEDO_VBMI_TARGET void ConvertRows8To32WidenedVbmi(const uint32_t* __restrict lookup,
                                                      const uint8_t* __restrict in,
                                                      ptrdiff_t inPitch, uint32_t* __restrict out,
                                                      ptrdiff_t outPitch, int32_t width,
                                                      int32_t rows) {
  WidenRowsVbmi<false, kStream>(lookup, in, inPitch, out, outPitch, width, rows);
}
#pragma GCC diagnostic pop
#undef SORUMEDO_VBMI_TARGET
#endif

void CopyBlockSkippingZeroPlain(uint8_t* to, ptrdiff_t toStep, const uint8_t* from,
                                ptrdiff_t fromStep, size_t width, int32_t rows) {
  for (int32_t r = 0; r < rows; ++r, to += toStep, from += fromStep)
    CopyRowSkippingZero(to, from, width);
}

#if defined(SORUMEDO_HAVE_X86_DISPATCH)
__attribute__((target("avx2"))) inline void SelectGroup32(uint8_t* to, const uint8_t* from) {
  const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
  const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                      _mm256_blendv_epi8(s, d, _mm256_cmpeq_epi8(s, _mm256_setzero_si256())));
}

// 32 bytes at a time; a group done twice gives the same bytes, so the last group of a row may
// overlap the one before it.
__attribute__((target("avx2"))) void CopyBlockSkippingZeroAvx2(uint8_t* to, ptrdiff_t toStep,
                                                               const uint8_t* from,
                                                               ptrdiff_t fromStep, size_t width,
                                                               int32_t rows) {
  if (width < 32) {
    CopyBlockSkippingZeroPlain(to, toStep, from, fromStep, width, rows);
    return;
  }
  for (int32_t r = 0; r < rows; ++r, to += toStep, from += fromStep) {
    size_t i = 0;
    for (; i + 32 <= width; i += 32) SelectGroup32(to + i, from + i);
    if (i < width) SelectGroup32(to + width - 32, from + width - 32);
  }
}
#endif

void CopyBlockBytesPlain(uint8_t* to, ptrdiff_t toStep, const uint8_t* from, ptrdiff_t fromStep,
                         size_t width, int32_t rows) {
  for (int32_t r = 0; r < rows; ++r, to += toStep, from += fromStep) CopyRowBytes(to, from, width);
}

#if defined(SORUMEDO_HAVE_X86_DISPATCH)
// Rows of 32 bytes or more, 128 bytes a step, the last step overlapping the one before: no call
// into the C library per row.
__attribute__((target("avx2"))) void CopyBlockBytesAvx2(uint8_t* to, ptrdiff_t toStep,
                                                        const uint8_t* from, ptrdiff_t fromStep,
                                                        size_t width, int32_t rows) {
  if (width < 32) {
    CopyBlockBytesPlain(to, toStep, from, fromStep, width, rows);
    return;
  }
#define load(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
  for (int32_t r = 0; r < rows; ++r, to += toStep, from += fromStep) {
    size_t i = 0;
    for (; i + 128 <= width; i += 128) {
      const __m256i a = load(from + i), b = load(from + i + 32), c = load(from + i + 64),
                    d = load(from + i + 96);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), a);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i + 32), b);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i + 64), c);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i + 96), d);
    }
    for (; i + 32 <= width; i += 32)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), load(from + i));
    if (i < width)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + width - 32), load(from + width - 32));
  }
#undef load
}
#endif

using CopyBlockFn = void (*)(uint8_t*, ptrdiff_t, const uint8_t*, ptrdiff_t, size_t, int32_t);

CopyBlockFn ChooseCopyBlock(bool skippingZero) {
#if defined(SORUMEDO_HAVE_X86_DISPATCH)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2"))
    return skippingZero ? &CopyBlockSkippingZeroAvx2 : &CopyBlockBytesAvx2;
#endif
  return skippingZero ? &CopyBlockSkippingZeroPlain : &CopyBlockBytesPlain;
}

// A row kernel applied to each of several rows.
template <ConvertRow8To32Fn kRow>
void EachRow(const uint32_t* lookup, const uint8_t* in, ptrdiff_t inPitch, uint32_t* out,
             ptrdiff_t outPitch, int32_t width, int32_t rows) {
  for (int32_t r = 0; r < rows; ++r, in += inPitch, out += outPitch) kRow(lookup, in, out, width);
}

// A doubling row kernel applied to each of several rows, each into two output rows.
using DoubleRowFn = void (*)(const uint32_t*, const uint8_t*, uint32_t*, uint32_t*, int32_t);
template <DoubleRowFn kRow>
void EachRowDoubled(const uint32_t* lookup, const uint8_t* in, ptrdiff_t inPitch, uint32_t* out,
                    ptrdiff_t outPitch, int32_t width, int32_t rows) {
  for (int32_t r = 0; r < rows; ++r, in += inPitch, out += 2 * outPitch)
    kRow(lookup, in, out, out + outPitch, width);
}

// The kernels the processor runs, plain first, best last.
struct KernelList {
  ConvertKernel kernels[4];
  int count = 0;
  const CopyBlockFn copySkippingZero = ChooseCopyBlock(true);
  const CopyBlockFn copyBytes = ChooseCopyBlock(false);
  KernelList() {
    // The plain and SSE4.1 kernels have no streamed forms: they store either way.
    const ConvertRows8To32Fn plain = &EachRow<&ConvertRow8To32Plain>;
    const ConvertRows8To32Fn plainDoubled = &EachRowDoubled<&ConvertRow8To32DoubledPlain>;
    const ConvertRows8To32Fn plainWidened = &EachRow<&ConvertRow8To32WidenedPlain>;
    kernels[count++] = {"plain", plain, plainDoubled, plainWidened,
                        plain, plainDoubled, plainWidened};
#if defined(SORUMEDO_HAVE_X86_DISPATCH)
    __builtin_cpu_init();
    const bool sse41 = __builtin_cpu_supports("sse4.1");
    const bool avx2 = sse41 && __builtin_cpu_supports("avx2");
    const bool vbmi = avx2 && __builtin_cpu_supports("avx512f") &&
                      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
    if (sse41) {
      const ConvertRows8To32Fn single = &EachRow<&ConvertRow8To32Sse41>;
      const ConvertRows8To32Fn doubled = &EachRowDoubled<&ConvertRow8To32DoubledSse41>;
      const ConvertRows8To32Fn widened = &EachRow<&ConvertRow8To32WidenedSse41>;
      kernels[count++] = {"sse4.1", single, doubled, widened, single, doubled, widened};
    }
    if (avx2) {
      kernels[count++] = {"avx2",
                          &EachRow<&ConvertRow8To32Avx2>,
                          &ConvertRows8To32DoubledAvx2<false>,
                          &ConvertRows8To32WidenedAvx2<false>,
                          &EachRow<&ConvertRow8To32StreamedAvx2>,
                          &ConvertRows8To32DoubledAvx2<true>,
                          &ConvertRows8To32WidenedAvx2<true>};
    }
    if (vbmi) {
      kernels[count++] = {"avx512vbmi",
                          &ConvertRows8To32Vbmi<false>,
                          &ConvertRows8To32DoubledVbmi<false>,
                          &ConvertRows8To32WidenedVbmi<false>,
                          &ConvertRows8To32Vbmi<true>,
                          &ConvertRows8To32DoubledVbmi<true>,
                          &ConvertRows8To32WidenedVbmi<true>};
    }
#endif
  }
};

const KernelList& Kernels() {
  // Process-wide: what this processor can run, found once and never changed after (the copy
  // and conversion functions below each run the one chosen here).
  static const KernelList list;
  return list;
}

}  // namespace

int ConvertKernels(const ConvertKernel** out) {
  *out = Kernels().kernels;
  return Kernels().count;
}

const ConvertKernel& ChosenConvertKernel() {
  const KernelList& list = Kernels();
  return list.kernels[list.count - 1];
}

void CopyBlockSkippingZero(uint8_t* to, ptrdiff_t toStep, const uint8_t* from, ptrdiff_t fromStep,
                           size_t width, int32_t rows) {
  Kernels().copySkippingZero(to, toStep, from, fromStep, width, rows);
}

void CopyBlockBytes(uint8_t* to, ptrdiff_t toStep, const uint8_t* from, ptrdiff_t fromStep,
                    size_t width, int32_t rows) {
  Kernels().copyBytes(to, toStep, from, fromStep, width, rows);
}

void ConvertRow8To32(const uint32_t* lookup, const uint8_t* in, uint32_t* out, int32_t width) {
  ConvertRows8To32(lookup, in, 0, out, 0, width, 1);
}

void ConvertRows8To32(const uint32_t* lookup, const uint8_t* in, ptrdiff_t inPitch, uint32_t* out,
                      ptrdiff_t outPitch, int32_t width, int32_t rows) {
  ChosenConvertKernel().single(lookup, in, inPitch, out, outPitch, width, rows);
}

void ConvertRows8To32Doubled(const uint32_t* lookup, const uint8_t* in, ptrdiff_t inPitch,
                             uint32_t* out, ptrdiff_t outPitch, int32_t width, int32_t rows) {
  ChosenConvertKernel().doubled(lookup, in, inPitch, out, outPitch, width, rows);
}

void ConvertRows8To32Widened(const uint32_t* lookup, const uint8_t* in, ptrdiff_t inPitch,
                             uint32_t* out, ptrdiff_t outPitch, int32_t width, int32_t rows) {
  ChosenConvertKernel().widened(lookup, in, inPitch, out, outPitch, width, rows);
}

void ConvertRows8To32Streamed(const uint32_t* lookup, const uint8_t* in, ptrdiff_t inPitch,
                              uint32_t* out, ptrdiff_t outPitch, int32_t width, int32_t rows) {
  ChosenConvertKernel().singleStreamed(lookup, in, inPitch, out, outPitch, width, rows);
}

void ConvertRows8To32DoubledStreamed(const uint32_t* lookup, const uint8_t* in, ptrdiff_t inPitch,
                                     uint32_t* out, ptrdiff_t outPitch, int32_t width,
                                     int32_t rows) {
  ChosenConvertKernel().doubledStreamed(lookup, in, inPitch, out, outPitch, width, rows);
}

void ConvertRows8To32WidenedStreamed(const uint32_t* lookup, const uint8_t* in, ptrdiff_t inPitch,
                                     uint32_t* out, ptrdiff_t outPitch, int32_t width,
                                     int32_t rows) {
  ChosenConvertKernel().widenedStreamed(lookup, in, inPitch, out, outPitch, width, rows);
}

void ConvertRowBytesTo32(const uint32_t (*tables)[256], uint32_t bytes, uint32_t base,
                         const uint8_t* in, uint32_t* out, int32_t width) {
  switch (bytes) {
    case 1:
      for (int32_t x = 0; x < width; ++x) out[x] = base | tables[0][in[x]];
      return;
    case 2:
      for (int32_t x = 0; x < width; ++x, in += 2)
        out[x] = base | tables[0][in[0]] | tables[1][in[1]];
      return;
    case 3:
      for (int32_t x = 0; x < width; ++x, in += 3)
        out[x] = base | tables[0][in[0]] | tables[1][in[1]] | tables[2][in[2]];
      return;
    default:
      for (int32_t x = 0; x < width; ++x, in += 4)
        out[x] = base | tables[0][in[0]] | tables[1][in[1]] | tables[2][in[2]] | tables[3][in[3]];
      return;
  }
}

}  // namespace sorumedo
