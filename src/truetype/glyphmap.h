// The shape of a font's character-to-glyph map.
#pragma once

#include <cstdint>

namespace tavrfndl {

// Character codes 0..65534 have a map entry; 0xFFFF has none.
inline constexpr uint32_t kGlyphMapSize = 65535;
// The map's entry for a code no segment covers, and the glyph index recorded for a character
// without a usable glyph. It lies above every glyph index (they are 16-bit), so that no real
// glyph is taken for a missing one: glyph 32 is '?' in every font with the standard CFF order
// of glyphs and '=' in DejaVu Sans.
inline constexpr uint32_t kUnmappedGlyph = 0xFFFFFFFF;

// The blanks and '=' that drivers send even when the font's character map lacks them: they are
// written whether or not the printer has a glyph for them, never a reason to stop a run.
constexpr bool IsWrittenWithoutGlyph(uint32_t c) {
  return c == 0x0020 || c == 0x003D || c == 0x3000;
}

}  // namespace tavrfndl
