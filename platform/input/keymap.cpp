/*
 * Looks keys up in one constant table that ties an SDL scancode to the two codes the game works
 * with. MapScancode goes from a scancode to both codes and ScancodeForDik goes back from a dik to
 * the scancode, so a row added to the table serves both directions. Both walk the table from the
 * top and stop at the first match. The table is fixed at compile time, so calls need no order and
 * share no changing state.
 */
#include "platform/input/keymap.h"

#include <SDL.h>

namespace sorumedo {
namespace {

// In the table below each scancode and each dik occurs once, which keeps both lookups unambiguous.
// A vk may repeat: Return (dik 28) and keypad Enter (dik 156) both have 13, so a vk alone cannot
// lead back to one key.
struct Row {
  SDL_Scancode scancode;
  // Right Ctrl shows the +128 rule for extended keys: left Ctrl is 29, right Ctrl 29 + 128 = 157.
  uint32_t dik;
  // Letters and digits use their upper-case ASCII character, so the A key holds 65 whether or not
  // Shift is down.
  uint32_t vk;
};

// PC keyboard scan codes and virtual-key codes of every key the game can see.
constexpr Row kRows[] = {
    {SDL_SCANCODE_ESCAPE, 1, 27},
    {SDL_SCANCODE_1, 2, '1'},
    {SDL_SCANCODE_2, 3, '2'},
    {SDL_SCANCODE_3, 4, '3'},
    {SDL_SCANCODE_4, 5, '4'},
    {SDL_SCANCODE_5, 6, '5'},
    {SDL_SCANCODE_6, 7, '6'},
    {SDL_SCANCODE_7, 8, '7'},
    {SDL_SCANCODE_8, 9, '8'},
    {SDL_SCANCODE_9, 10, '9'},
    {SDL_SCANCODE_0, 11, '0'},
    {SDL_SCANCODE_MINUS, 12, 189},
    {SDL_SCANCODE_EQUALS, 13, 187},
    {SDL_SCANCODE_BACKSPACE, 14, 8},
    {SDL_SCANCODE_TAB, 15, 9},
    {SDL_SCANCODE_Q, 16, 'Q'},
    {SDL_SCANCODE_W, 17, 'W'},
    {SDL_SCANCODE_E, 18, 'E'},
    {SDL_SCANCODE_R, 19, 'R'},
    {SDL_SCANCODE_T, 20, 'T'},
    {SDL_SCANCODE_Y, 21, 'Y'},
    {SDL_SCANCODE_U, 22, 'U'},
    {SDL_SCANCODE_I, 23, 'I'},
    {SDL_SCANCODE_O, 24, 'O'},
    {SDL_SCANCODE_P, 25, 'P'},
    {SDL_SCANCODE_LEFTBRACKET, 26, 219},
    {SDL_SCANCODE_RIGHTBRACKET, 27, 221},
    {SDL_SCANCODE_RETURN, 28, 13},
    {SDL_SCANCODE_LCTRL, 29, 162},
    {SDL_SCANCODE_A, 30, 'A'},
    {SDL_SCANCODE_S, 31, 'S'},
    {SDL_SCANCODE_D, 32, 'D'},
    {SDL_SCANCODE_F, 33, 'F'},
    {SDL_SCANCODE_G, 34, 'G'},
    {SDL_SCANCODE_H, 35, 'H'},
    {SDL_SCANCODE_J, 36, 'J'},
    {SDL_SCANCODE_K, 37, 'K'},
    {SDL_SCANCODE_L, 38, 'L'},
    {SDL_SCANCODE_SEMICOLON, 39, 186},
    {SDL_SCANCODE_APOSTROPHE, 40, 222},
    {SDL_SCANCODE_GRAVE, 41, 192},
    {SDL_SCANCODE_LSHIFT, 42, 160},
    {SDL_SCANCODE_BACKSLASH, 43, 220},
    {SDL_SCANCODE_Z, 44, 'Z'},
    {SDL_SCANCODE_X, 45, 'X'},
    {SDL_SCANCODE_C, 46, 'C'},
    {SDL_SCANCODE_V, 47, 'V'},
    {SDL_SCANCODE_B, 48, 'B'},
    {SDL_SCANCODE_N, 49, 'N'},
    {SDL_SCANCODE_M, 50, 'M'},
    {SDL_SCANCODE_COMMA, 51, 188},
    {SDL_SCANCODE_PERIOD, 52, 190},
    {SDL_SCANCODE_SLASH, 53, 191},
    {SDL_SCANCODE_RSHIFT, 54, 161},
    {SDL_SCANCODE_KP_MULTIPLY, 55, 106},
    {SDL_SCANCODE_LALT, 56, 164},
    {SDL_SCANCODE_SPACE, 57, 32},
    {SDL_SCANCODE_CAPSLOCK, 58, 20},
    {SDL_SCANCODE_F1, 59, 112},
    {SDL_SCANCODE_F2, 60, 113},
    {SDL_SCANCODE_F3, 61, 114},
    {SDL_SCANCODE_F4, 62, 115},
    {SDL_SCANCODE_F5, 63, 116},
    {SDL_SCANCODE_F6, 64, 117},
    {SDL_SCANCODE_F7, 65, 118},
    {SDL_SCANCODE_F8, 66, 119},
    {SDL_SCANCODE_F9, 67, 120},
    {SDL_SCANCODE_F10, 68, 121},
    {SDL_SCANCODE_NUMLOCKCLEAR, 69, 144},
    {SDL_SCANCODE_SCROLLLOCK, 70, 145},
    {SDL_SCANCODE_KP_7, 71, 103},
    {SDL_SCANCODE_KP_8, 72, 104},
    {SDL_SCANCODE_KP_9, 73, 105},
    {SDL_SCANCODE_KP_MINUS, 74, 109},
    {SDL_SCANCODE_KP_4, 75, 100},
    {SDL_SCANCODE_KP_5, 76, 101},
    {SDL_SCANCODE_KP_6, 77, 102},
    {SDL_SCANCODE_KP_PLUS, 78, 107},
    {SDL_SCANCODE_KP_1, 79, 97},
    {SDL_SCANCODE_KP_2, 80, 98},
    {SDL_SCANCODE_KP_3, 81, 99},
    {SDL_SCANCODE_KP_0, 82, 96},
    {SDL_SCANCODE_KP_PERIOD, 83, 110},
    {SDL_SCANCODE_F11, 87, 122},
    {SDL_SCANCODE_F12, 88, 123},
    {SDL_SCANCODE_KP_ENTER, 156, 13},
    {SDL_SCANCODE_RCTRL, 157, 163},
    {SDL_SCANCODE_KP_DIVIDE, 181, 111},
    {SDL_SCANCODE_PRINTSCREEN, 183, 44},
    {SDL_SCANCODE_RALT, 184, 165},
    {SDL_SCANCODE_PAUSE, 197, 19},
    {SDL_SCANCODE_HOME, 199, 36},
    {SDL_SCANCODE_UP, 200, 38},
    {SDL_SCANCODE_PAGEUP, 201, 33},
    {SDL_SCANCODE_LEFT, 203, 37},
    {SDL_SCANCODE_RIGHT, 205, 39},
    {SDL_SCANCODE_END, 207, 35},
    {SDL_SCANCODE_DOWN, 208, 40},
    {SDL_SCANCODE_PAGEDOWN, 209, 34},
    {SDL_SCANCODE_INSERT, 210, 45},
    {SDL_SCANCODE_DELETE, 211, 46},
    {SDL_SCANCODE_LGUI, 219, 91},
    {SDL_SCANCODE_RGUI, 220, 92},
    {SDL_SCANCODE_APPLICATION, 221, 93},
};

}  // namespace

// Writes out only on a match, so the caller's old value survives an unknown scancode.
bool MapScancode(int sdlScancode, KeyCodes* out) {
  for (const Row& row : kRows) {
    if (row.scancode == sdlScancode) {
      // A null out turns the call into a plain test of whether the key is known.
      if (out != nullptr) *out = {row.dik, row.vk};
      return true;
    }
  }
  return false;
}

// Searches by dik: 200 gives SDL_SCANCODE_UP, while 84, which has no row, gives -1.
int ScancodeForDik(uint32_t dik) {
  for (const Row& row : kRows) {
    if (row.dik == dik) return row.scancode;
  }
  // SDL scancodes start at 0, so -1 cannot be mistaken for a key; callers must check for it before
  // using the result as an index.
  return -1;
}

}  // namespace sorumedo
