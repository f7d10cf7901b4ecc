// Shaped runs: the glyphs the platform's shaper gives for a run, grouped into clusters, and the
// codes they go out under. A glyph that is the character map's glyph of a character goes out
// under that character's code; any other (a contextual form, a ligature, a conjunct, a glyph
// beyond the BMP) under a spare code that no text of the font can use.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "fontlist/fontlist.h"
#include "platform/shaping.h"
#include "softfont/softfont.h"

namespace tavrfndl {

// Units [start, end) of the run's text and their glyphs [firstGlyph, firstGlyph + glyphCount) of
// ShapedRun::glyphs, left to right.
struct ShapedCluster {
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t firstGlyph = 0;
  uint32_t glyphCount = 0;
  uint8_t level = 0;     // bidi embedding level: odd runs right to left
  int64_t advance = 0;   // the sum of its glyphs' advances, font units
  bool missing = false;  // a glyph the face lacks or that could not be sent
};

struct ShapedRun {
  std::vector<platform::ShapedGlyph> glyphs;
  std::vector<uint16_t> codes;    // per glyph: the code on the printer
  std::vector<bool> inCompanion;  // per glyph: in the font's companion (FONTENTRY::pCompanion)
  std::vector<ShapedCluster> clusters;  // in logical order, covering the text
  uint8_t paragraphLevel = 0;
  uint32_t unitsPerEm = 0;
};

// Shapes text[from, end) on the face the glyphs come from (EntrySource): the bidi levels are
// resolved over the whole paragraph, text, and each stretch of one level is shaped in its
// direction with the whole text as context; the clusters count units from `from`. The units
// before `from` are the paragraph's part an earlier call placed. False when the face cannot be
// read or the platform cannot shape: the run then goes out one unit to one glyph.
bool ShapeRunText(const FontSource& source, std::span<const uint16_t> text, uint32_t from,
                  ShapedRun& out);

// Gives every glyph of the run its code and sends the glyphs the printer does not have yet, as
// AddCharsToFontW does for unshaped runs; a cluster with a glyph that cannot be sent is marked
// missing.
void AddShapedGlyphsToFont(FONTLIST& list, FONTENTRY& entry, XlStream* pStream,
                           std::span<const uint16_t> text, ShapedRun& run, bool bTTE,
                           int32_t* pbFontFileError, sfnt::Findings* findings, EmFont* emFont);

}  // namespace tavrfndl
