// Row kernels behind the surface copies and the presentation's colour conversion. Each kernel
// reads and writes only the bytes of the row it is given: short rows are done with two
// overlapping fixed-size moves instead of a call into the C library, and the keyed copy selects
// whole groups of bytes at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sorumedo {

// Copies n bytes from `from` to `to` (the two rows do not overlap).
inline void CopyRowBytes(uint8_t* to, const uint8_t* from, size_t n) {
  if (n >= 16) {
    if (n <= 32) {
      std::memcpy(to, from, 16);
      std::memcpy(to + n - 16, from + n - 16, 16);
      return;
    }
    if (n > 256) {
      std::memcpy(to, from, n);
      return;
    }
    size_t i = 0;
    for (; i + 32 <= n; i += 32) std::memcpy(to + i, from + i, 32);
    if (i < n) std::memcpy(to + n - 32, from + n - 32, 32);
    return;
  }
  if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = from[0];
    if (n > 1) to[1] = from[1];
    if (n > 2) to[2] = from[2];
  }
}

namespace fast_copy_detail {

// Every byte that is not 0 becomes 0xFF, every 0 stays 0 (no carries between bytes).
inline uint64_t NonZeroBytes64(uint64_t v) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const uint64_t top = (((v & kLow7) + kLow7) | v) & ~kLow7;
  return (top >> 7) * 0xFF;
}

inline uint32_t NonZeroBytes32(uint32_t v) {
  constexpr uint32_t kLow7 = 0x7F7F7F7Fu;
  const uint32_t top = (((v & kLow7) + kLow7) | v) & ~kLow7;
  return (top >> 7) * 0xFF;
}

// One group of 8 (or 4) bytes of a copy that skips source bytes of 0. Doing a group twice gives
// the same result as doing it once, so the last group of a row may overlap the one before.
inline void SelectGroup8(uint8_t* to, const uint8_t* from) {
  uint64_t s, d;
  std::memcpy(&s, from, 8);
  std::memcpy(&d, to, 8);
  d = (d & ~NonZeroBytes64(s)) | s;
  std::memcpy(to, &d, 8);
}

inline void SelectGroup4(uint8_t* to, const uint8_t* from) {
  uint32_t s, d;
  std::memcpy(&s, from, 4);
  std::memcpy(&d, to, 4);
  d = (d & ~NonZeroBytes32(s)) | s;
  std::memcpy(to, &d, 4);
}

#if defined(__SSE2__)
inline void SelectGroup16(uint8_t* to, const uint8_t* from) {
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to));
  const __m128i keyed = _mm_cmpeq_epi8(s, _mm_setzero_si128());
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_or_si128(_mm_and_si128(keyed, d), s));
}
#else
inline void SelectGroup16(uint8_t* to, const uint8_t* from) {
  SelectGroup8(to, from);
  SelectGroup8(to + 8, from + 8);
}
#endif

}  // namespace fast_copy_detail

// Copies the n bytes of `from` that are not 0 onto `to` (0 is the transparent index); the bytes
// of `to` under a 0 keep their value.
inline void CopyRowSkippingZero(uint8_t* to, const uint8_t* from, size_t n) {
  using namespace fast_copy_detail;
  if (n >= 16) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) SelectGroup16(to + i, from + i);
    if (i < n) SelectGroup16(to + n - 16, from + n - 16);
    return;
  }
  if (n >= 8) {
    SelectGroup8(to, from);
    SelectGroup8(to + n - 8, from + n - 8);
  } else if (n >= 4) {
    SelectGroup4(to, from);
    SelectGroup4(to + n - 4, from + n - 4);
  } else {
    for (size_t c = 0; c < n; ++c)
      if (from[c] != 0) to[c] = from[c];
  }
}

// CopyRowBytes for each of `rows` rows, with the widest vectors the processor has.
void CopyBlockBytes(uint8_t* to, ptrdiff_t toStep, const uint8_t* from, ptrdiff_t fromStep,
                    size_t width, int32_t rows);

// CopyRowSkippingZero for each of `rows` rows, with the widest vectors the processor has (one
// call for a whole sprite or glyph).
void CopyBlockSkippingZero(uint8_t* to, ptrdiff_t toStep, const uint8_t* from, ptrdiff_t fromStep,
                           size_t width, int32_t rows);

// width palette indices through a 256-entry lookup into 32-bit pixels, with the fastest kernel
// this processor runs (chosen once, at the first call).
void ConvertRow8To32(const uint32_t* lookup, const uint8_t* in, uint32_t* out, int32_t width);
// The same for `rows` rows; the pitches count bytes in and pixels out.
void ConvertRows8To32(const uint32_t* lookup, const uint8_t* in, ptrdiff_t inPitch, uint32_t* out,
                      ptrdiff_t outPitch, int32_t width, int32_t rows);
// The same at twice the size: each pixel becomes 2 × 2, input row r filling output rows 2r and
// 2r + 1 (2 × width pixels each; outPitch is the distance between two output rows).
void ConvertRows8To32Doubled(const uint32_t* lookup, const uint8_t* in, ptrdiff_t inPitch,
                             uint32_t* out, ptrdiff_t outPitch, int32_t width, int32_t rows);
// Twice as wide only: each pixel becomes 2 × 1, input row r filling output row r (2 × width
// pixels), for an output that repeats the rows itself.
void ConvertRows8To32Widened(const uint32_t* lookup, const uint8_t* in, ptrdiff_t inPitch,
                             uint32_t* out, ptrdiff_t outPitch, int32_t width, int32_t rows);
// The three above for rows that another process reads next (the window system's shared image):
// rows that start on 32 bytes are written with streaming stores, which do not fetch each line
// first (a cached store into pixels the server has just read on another core takes every line
// back from it) and keep the caches for the rest of the program; other rows are stored. Pixels
// this process reads again soon are faster through the forms above.
void ConvertRows8To32Streamed(const uint32_t* lookup, const uint8_t* in, ptrdiff_t inPitch,
                              uint32_t* out, ptrdiff_t outPitch, int32_t width, int32_t rows);
void ConvertRows8To32DoubledStreamed(const uint32_t* lookup, const uint8_t* in, ptrdiff_t inPitch,
                                     uint32_t* out, ptrdiff_t outPitch, int32_t width,
                                     int32_t rows);
void ConvertRows8To32WidenedStreamed(const uint32_t* lookup, const uint8_t* in, ptrdiff_t inPitch,
                                     uint32_t* out, ptrdiff_t outPitch, int32_t width,
                                     int32_t rows);

// One row kernel, and a kernel over several rows.
using ConvertRow8To32Fn = void (*)(const uint32_t* lookup, const uint8_t* in, uint32_t* out,
                                   int32_t width);
using ConvertRows8To32Fn = void (*)(const uint32_t* lookup, const uint8_t* in, ptrdiff_t inPitch,
                                    uint32_t* out, ptrdiff_t outPitch, int32_t width, int32_t rows);
// One way of doing the conversion: "avx512vbmi" (byte permutes of the lookup held in
// registers), "avx2", "sse4.1" or "plain".
struct ConvertKernel {
  const char* name;
  ConvertRows8To32Fn single;
  ConvertRows8To32Fn doubled;
  ConvertRows8To32Fn widened;
  // The same three for rows another process reads next (see ConvertRows8To32Streamed).
  ConvertRows8To32Fn singleStreamed;
  ConvertRows8To32Fn doubledStreamed;
  ConvertRows8To32Fn widenedStreamed;
};
// Every kernel this build has and the processor can run, the plain one first and the one in
// use last, so that tests can hold each against the plain one.
int ConvertKernels(const ConvertKernel** out);
// The kernel the conversions above use.
const ConvertKernel& ChosenConvertKernel();

// width pixels of `bytes` bytes each (2, 3 or 4, little-endian) into 32-bit pixels:
// out = base | tables[0][byte 0] | tables[1][byte 1] | ... The tables hold what each byte
// contributes on its own; this is exact for any conversion made of shifts, masks and ORs.
void ConvertRowBytesTo32(const uint32_t (*tables)[256], uint32_t bytes, uint32_t base,
                         const uint8_t* in, uint32_t* out, int32_t width);

}  // namespace sorumedo
