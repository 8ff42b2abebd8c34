// The colour conversion kernels: plain C++ everywhere, vector stores on x86 (the variant is
// chosen once, at the first call, from what the processor has).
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

#if defined(SORUMEDO_HAVE_X86_DISPATCH)
// Eight pixels per step: the indices come from one 64-bit load, the colours go straight from
// the lookup into vector registers and leave in two 16-byte stores. The processor's gather is
// slower than this on the machines measured.
__attribute__((target("sse4.1"))) void ConvertRow8To32Sse41(const uint32_t* __restrict lookup,
                                                            const uint8_t* __restrict in,
                                                            uint32_t* __restrict out,
                                                            int32_t width) {
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    uint64_t word;
    std::memcpy(&word, in + x, 8);
    const uint32_t low = static_cast<uint32_t>(word), high = static_cast<uint32_t>(word >> 32);
    __m128i a = _mm_cvtsi32_si128(static_cast<int>(lookup[low & 255]));
    a = _mm_insert_epi32(a, static_cast<int>(lookup[(low >> 8) & 255]), 1);
    a = _mm_insert_epi32(a, static_cast<int>(lookup[(low >> 16) & 255]), 2);
    a = _mm_insert_epi32(a, static_cast<int>(lookup[low >> 24]), 3);
    __m128i b = _mm_cvtsi32_si128(static_cast<int>(lookup[high & 255]));
    b = _mm_insert_epi32(b, static_cast<int>(lookup[(high >> 8) & 255]), 1);
    b = _mm_insert_epi32(b, static_cast<int>(lookup[(high >> 16) & 255]), 2);
    b = _mm_insert_epi32(b, static_cast<int>(lookup[high >> 24]), 3);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), b);
  }
  for (; x < width; ++x) out[x] = lookup[in[x]];
}

// The same with the instructions every x86-64 processor has.
void ConvertRow8To32Sse2(const uint32_t* __restrict lookup, const uint8_t* __restrict in,
                         uint32_t* __restrict out, int32_t width) {
  auto one = [lookup](uint32_t index) {
    return _mm_cvtsi32_si128(static_cast<int>(lookup[index]));
  };
  int32_t x = 0;
  for (; x + 8 <= width; x += 8) {
    uint64_t word;
    std::memcpy(&word, in + x, 8);
    const uint32_t low = static_cast<uint32_t>(word), high = static_cast<uint32_t>(word >> 32);
    const __m128i a =
        _mm_unpacklo_epi64(_mm_unpacklo_epi32(one(low & 255), one((low >> 8) & 255)),
                           _mm_unpacklo_epi32(one((low >> 16) & 255), one(low >> 24)));
    const __m128i b =
        _mm_unpacklo_epi64(_mm_unpacklo_epi32(one(high & 255), one((high >> 8) & 255)),
                           _mm_unpacklo_epi32(one((high >> 16) & 255), one(high >> 24)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), b);
  }
  for (; x < width; ++x) out[x] = lookup[in[x]];
}

ConvertRow8To32Fn ChooseConvert8() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse4.1") ? &ConvertRow8To32Sse41 : &ConvertRow8To32Sse2;
}
#endif

}  // namespace

void ConvertRow8To32(const uint32_t* lookup, const uint8_t* in, uint32_t* out, int32_t width) {
#if defined(SORUMEDO_HAVE_X86_DISPATCH)
  static const ConvertRow8To32Fn kernel = ChooseConvert8();
  kernel(lookup, in, out, width);
#else
  ConvertRow8To32Plain(lookup, in, out, width);
#endif
}

int ConvertRow8To32Variants(ConvertRow8To32Fn* out, int max) {
  int count = 0;
  auto add = [&](ConvertRow8To32Fn fn) {
    if (count < max) out[count] = fn;
    ++count;
  };
  add(&ConvertRow8To32Plain);
#if defined(SORUMEDO_HAVE_X86_DISPATCH)
  add(&ConvertRow8To32Sse2);
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse4.1")) add(&ConvertRow8To32Sse41);
#endif
  return std::min(count, max);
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
