#include "render/blit_geometry.h"

namespace sorumedo {

namespace {

// One axis of ClipSprite: a sprite starting at *position, cut to a view of viewLength.
bool ClipSpriteSpan(int32_t* position, int32_t viewLength, int32_t* cellStart, int32_t* cellEnd) {
  if (*position < 0) {
    if (*position <= -kSpriteSize) return false;
    *cellStart -= *position;
    *position = 0;
  } else if (*position > viewLength - kSpriteSize) {
    if (*position >= viewLength) return false;
    *cellEnd = *cellStart + (viewLength - *position);
  }
  return true;
}

// One axis of PresentRects: the view of viewLength placed at origin, its part before the
// screen's edge at 0 cut off.
void PresentSpan(int32_t origin, int32_t viewLength, int32_t* destinationStart,
                 int32_t* destinationEnd, int32_t* sourceStart, int32_t* sourceEnd) {
  *destinationStart = origin >= 0 ? origin : 0;
  *destinationEnd = origin + viewLength;
  *sourceStart = origin >= 0 ? 0 : -origin;
  *sourceEnd = viewLength;
}

}  // namespace

bool ClipSprite(int32_t* x, int32_t* y, BlitRect* cell) {
  return ClipSpriteSpan(x, kViewWidth, &cell->left, &cell->right) &&
         ClipSpriteSpan(y, kViewHeight, &cell->top, &cell->bottom);
}

BlitRect GlyphCell(char byte) {
  const int32_t k = static_cast<int32_t>(static_cast<signed char>(byte)) - 32;
  const int32_t column = k % 16;
  const int32_t row = k / 16;
  return {kGlyphSize * column, kGlyphSize * row, kGlyphSize * column + kGlyphSize,
          kGlyphSize * row + kGlyphSize};
}

void PresentRects(int32_t originX, int32_t originY, BlitRect* destination, BlitRect* source) {
  PresentSpan(originX, kViewWidth, &destination->left, &destination->right, &source->left,
              &source->right);
  PresentSpan(originY, kViewHeight, &destination->top, &destination->bottom, &source->top,
              &source->bottom);
}

}  // namespace sorumedo
