// UTF-16 as the driver's text fields hold it.
#pragma once

#include <cstdint>
#include <span>

#include "unicode/utf8.h"

namespace tavrfndl::unicode {

struct Utf16Step {
  char32_t codePoint = 0;
  uint32_t units = 1;
};

// The character at unit i (i < text.size()): a surrogate pair is one character of two units; a
// surrogate without its partner stands for itself, one unit.
constexpr Utf16Step CodePointAt(std::span<const uint16_t> text, size_t i) {
  const char32_t u = text[i];
  if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
    return {FromSurrogates(u, text[i + 1]), 2};
  }
  return {u, 1};
}

// Whether a run cannot be printed one unit to one glyph, left to right: it holds a letter of a
// script whose letters join, combine or reorder, a combining mark, a right-to-left letter, a
// character beyond the Basic Multilingual Plane, a joiner or a bidi control. One pass over the
// units, each tested against a short sorted table.
bool NeedsShaping(std::span<const uint16_t> text);

}  // namespace tavrfndl::unicode
