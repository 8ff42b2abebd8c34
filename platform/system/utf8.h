// UTF-8: what a whole character is, and text in fixed-size buffers cut only between whole
// characters.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace sorumedo {

// The length (1 to 4) of the UTF-8 character that starts at text[i], or 0 when none does: a
// stray continuation byte, a lead byte without its continuation bytes (or past the end), an
// overlong form, a surrogate or a value past U+10FFFF.
size_t Utf8SequenceLength(std::string_view text, size_t i);
// Whether text is whole UTF-8 characters throughout.
bool IsUtf8(std::string_view text);

// Copies text into destination with a terminating zero, cutting it at the last whole UTF-8
// character that fits. Returns false when it had to cut (or destination is empty).
bool CopyTextInto(std::span<char> destination, const char* text);

}  // namespace sorumedo
