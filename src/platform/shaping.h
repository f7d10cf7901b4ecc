// Shaping and direction: what the platform's text engines say about a run whose characters join,
// combine, reorder or run right to left. The glyphs come from the face the caller names by its
// bytes, so that the glyphs shaped are the glyphs sent.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tavrfndl::platform {

// One glyph as the shaper placed it, in font units of the face (y up, as in the font).
struct ShapedGlyph {
  uint32_t glyph = 0;    // 0: the face has no glyph for the cluster
  uint32_t cluster = 0;  // index of the first UTF-16 unit of the glyph's cluster in the text
  int32_t xAdvance = 0;
  int32_t xOffset = 0;
  int32_t yOffset = 0;
};

// The bytes of one face (a font file, or the whole font the engine lends), kept alive by holder.
struct FaceBytes {
  std::shared_ptr<const void> holder;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};

// A stretch of one direction: text[start, start + length). The rest of text is context (letters
// join across the stretch's ends as they would in the whole text).
struct ShapeRequest {
  std::span<const uint16_t> text;
  uint32_t start = 0;
  uint32_t length = 0;
  bool rightToLeft = false;
};

// What the shaper gives for a stretch: the glyphs of each cluster together and left to right on
// the page (clusters in any order), and the face's units per em.
struct ShapedText {
  std::vector<ShapedGlyph> glyphs;
  uint32_t unitsPerEm = 0;
};

// The bidirectional embedding level of every UTF-16 unit of text (both units of a surrogate pair
// get the character's level), by the Unicode Bidirectional Algorithm; the paragraph level is that
// of the first strong character, 0 (left to right) without one. False when the levels cannot be
// resolved; levels must hold text.size() entries.
bool ResolveBidiLevels(std::span<const uint16_t> text, std::span<uint8_t> levels,
                       uint8_t& paragraphLevel);

}  // namespace tavrfndl::platform
