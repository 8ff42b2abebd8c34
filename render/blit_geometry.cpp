#include "render/blit_geometry.h"

namespace sorumedo {

bool ClipSprite(int32_t* x, int32_t* y, BlitRect* cell) {
  if (*x < 0) {
    if (*x <= -kSpriteSize) return false;
    cell->left -= *x;
    *x = 0;
  } else if (*x > kViewWidth - kSpriteSize) {
    if (*x >= kViewWidth) return false;
    cell->right = cell->left + (kViewWidth - *x);
  }
  if (*y < 0) {
    if (*y <= -kSpriteSize) return false;
    cell->top -= *y;
    *y = 0;
  } else if (*y > kViewHeight - kSpriteSize) {
    if (*y >= kViewHeight) return false;
    cell->bottom = cell->top + (kViewHeight - *y);
  }
  return true;
}

BlitRect GlyphCell(char byte) {
  const int32_t k = static_cast<int32_t>(static_cast<signed char>(byte)) - 32;
  const int32_t column = k % 16;
  const int32_t row = k / 16;
  return {kGlyphSize * column, kGlyphSize * row, kGlyphSize * column + kGlyphSize,
          kGlyphSize * row + kGlyphSize};
}

void PresentRects(int32_t originX, int32_t originY, BlitRect* destination, BlitRect* source) {
  if (originX >= 0) {
    destination->left = originX;
    destination->right = originX + kViewWidth;
    source->left = 0;
  } else {
    destination->left = 0;
    destination->right = originX + kViewWidth;
    source->left = -originX;
  }
  source->right = kViewWidth;
  if (originY >= 0) {
    destination->top = originY;
    destination->bottom = originY + kViewHeight;
    source->top = 0;
  } else {
    destination->top = 0;
    destination->bottom = originY + kViewHeight;
    source->top = -originY;
  }
  source->bottom = kViewHeight;
}

}  // namespace sorumedo
