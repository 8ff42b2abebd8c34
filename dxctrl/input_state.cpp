/*
 * Holds the default key set, the table of nameable keys with its two lookups, and the functions
 * that clear an input record. The table ends with a row whose codes are both 0, and both lookups
 * stop there.
 */
#include "dxctrl/input.h"

namespace sorumedo {

// In DIKeyConfig's order: by KeyNameTable, NUMPAD4, NUMPAD6, NUMPAD8 and NUMPAD2 for the
// directions, then Z, X, C and V for the triggers.
const uint32_t kDefaultKeyConfig[8] = {75, 77, 72, 80, 44, 45, 46, 47};

uint32_t ClearKeyboardState(InputState* state) {
  if (state != nullptr) *state = InputState{};
  return 1;
}

// Clears just the eight fields ReadJoystick writes; ClearKeyboardState clears the whole record,
// lastKey included.
uint32_t ClearJoystickState(InputState* state) {
  if (state != nullptr) {
    state->left = state->right = state->up = state->down = 0;
    state->trigA = state->trigB = state->trigC = state->trigD = 0;
  }
  return 1;
}

// Rows before the end row must number kKeyNameRows. Control, shift and menu keys are listed by
// their left and right virtual-key codes (162 and 163 for control), so a lookup of the general
// code 17 finds nothing.
const KeyNameRow KeyNameTable[] = {
    {1, 27, "ESCAPE"},    {2, 49, "1"},           {3, 50, "2"},          {4, 51, "3"},
    {5, 52, "4"},         {6, 53, "5"},           {7, 54, "6"},          {8, 55, "7"},
    {9, 56, "8"},         {10, 57, "9"},          {14, 8, "BACK"},       {15, 9, "TAB"},
    {16, 81, "Q"},        {17, 87, "W"},          {18, 69, "E"},         {19, 82, "R"},
    {20, 84, "T"},        {21, 89, "Y"},          {22, 85, "U"},         {23, 73, "I"},
    {24, 79, "O"},        {25, 80, "P"},          {28, 13, "RETURN"},    {29, 162, "LCONTROL"},
    {30, 65, "A"},        {31, 83, "S"},          {32, 68, "D"},         {33, 70, "F"},
    {34, 71, "G"},        {35, 72, "H"},          {36, 74, "J"},         {37, 75, "K"},
    {38, 76, "L"},        {42, 160, "LSHIFT"},    {44, 90, "Z"},         {45, 88, "X"},
    {46, 67, "C"},        {47, 86, "V"},          {48, 66, "B"},         {49, 78, "N"},
    {50, 77, "M"},        {54, 161, "RSHIFT"},    {55, 106, "MULTIPLY"}, {56, 164, "LMENU"},
    {57, 32, "SPACE"},    {58, 20, "CAPITAL"},    {59, 112, "F1"},       {60, 113, "F2"},
    {61, 114, "F3"},      {62, 115, "F4"},        {63, 116, "F5"},       {64, 117, "F6"},
    {65, 118, "F7"},      {66, 119, "F8"},        {67, 120, "F9"},       {68, 121, "F10"},
    {69, 144, "NUMLOCK"}, {70, 145, "SCROLL"},    {71, 103, "NUMPAD7"},  {72, 104, "NUMPAD8"},
    {73, 105, "NUMPAD9"}, {74, 109, "SUBTRACT"},  {75, 100, "NUMPAD4"},  {76, 101, "NUMPAD5"},
    {77, 102, "NUMPAD6"}, {78, 107, "ADD"},       {79, 97, "NUMPAD1"},   {80, 98, "NUMPAD2"},
    {81, 99, "NUMPAD3"},  {82, 96, "NUMPAD0"},    {83, 110, "DECIMAL"},  {87, 122, "F11"},
    {88, 123, "F12"},     {157, 163, "RCONTROL"}, {181, 111, "DIVIDE"},  {184, 165, "RMENU"},
    {199, 36, "HOME"},    {200, 38, "UP"},        {201, 33, "PRIOR"},    {203, 37, "LEFT"},
    {205, 39, "RIGHT"},   {207, 35, "END"},       {208, 40, "DOWN"},     {209, 34, "NEXT"},
    {210, 45, "INSERT"},  {211, 46, "DELETE"},    {219, 91, "LWIN"},     {220, 92, "RWIN"},
    {221, 93, "APPS"},    {0, 0, nullptr},
};

// Code 0 gives nullptr, because the loop ends at the last row before comparing it.
const KeyNameRow* FindKeyByDik(uint32_t dik) {
  for (const KeyNameRow* row = KeyNameTable; row->dik != 0 || row->vk != 0; ++row) {
    if (row->dik == dik) return row;
  }
  return nullptr;
}

// A linear search like FindKeyByDik, needed because the rows are ordered by DirectInput code and
// not by virtual-key code.
const KeyNameRow* FindKeyByVk(uint32_t vk) {
  for (const KeyNameRow* row = KeyNameTable; row->dik != 0 || row->vk != 0; ++row) {
    if (row->vk == vk) return row;
  }
  return nullptr;
}

}  // namespace sorumedo
