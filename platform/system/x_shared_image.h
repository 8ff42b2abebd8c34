// The picture area of an X window through an image of our own in memory shared with the X
// server (MIT-SHM): the presenter converts into it, and each put is a short request that the
// server answers by copying from the shared pixels. The server copies one image row into as
// many window rows as asked, so a picture shown at twice its size needs only its widened rows
// here. No round trip per picture: the last put of a picture asks for a completion event, and
// the image is written again only once the server has read it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorumedo {

class XSharedImage;

// An image of width × height 32-bit XRGB pixels for the X window of an SDL window (SDL_Window*).
// Null when the window is not on X, the server has no shared memory or cannot reach ours, or
// the window's pixels are not 24- or 32-bit true (or direct) colour in the XRGB layout.
XSharedImage* CreateXSharedImage(void* sdlWindow, int32_t width, int32_t height);
// Frees the image and its segment (nothing on null). The server forgets the segment once it has
// done the puts sent before.
void FreeXSharedImage(XSharedImage* image);
// Whether the image was made for this window as it is now (SDL may replace its X window) and
// has this size.
bool XSharedImageFits(const XSharedImage* image, void* sdlWindow, int32_t width, int32_t height);

// The first pixel of the image and the distance between two rows (pixels). Written only after
// WaitForXSharedImage.
uint32_t* XSharedImagePixels(XSharedImage* image, ptrdiff_t* pitchPixels);
// Returns once the server has read everything sent from the image so far; true when that meant
// waiting for it (a round trip), false when its completion had come already.
bool WaitForXSharedImage(XSharedImage* image);

// Fills `count` rectangles (x, y, width, height each) of the window black, by the server.
void FillXWindowBlack(XSharedImage* image, const int32_t (*rects)[4], int count);
// Sends image rows [first, first + rows), width pixels each: image row r to window rows
// y + step·r … y + step·r + step − 1 at x, one request per window row (one request for the run
// when step is 1).
void PutXSharedImageRows(XSharedImage* image, int32_t first, int32_t rows, int32_t width, int32_t x,
                         int32_t y, int32_t step);
// Ends a picture: its last put asks for the completion event, and the requests leave at once.
void FinishXSharedImagePicture(XSharedImage* image);

// The colours (0xAARRGGBB, opaque) of a width × height area of the SDL window's X window as the
// server has it, row after row; false when they cannot be read.
bool ReadXWindowPixels(void* sdlWindow, int32_t x, int32_t y, int32_t width, int32_t height,
                       uint32_t* argb);

}  // namespace sorumedo
