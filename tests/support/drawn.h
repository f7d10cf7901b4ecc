// What a job draws: every Text operator's codes resolved to the glyphs that the selected font's
// character records carry under them, at the positions its cursor and advances give. Tests of
// shaped text compare this with the shaper's own output, glyph by glyph, whatever codes the
// library chose for the glyphs.
#pragma once

#include <cstdint>
#include <vector>

#include "support/xl_ops.h"

namespace tavrfndl::testing {

inline constexpr uint32_t kNoRecord = 0xFFFFFFFF;  // a code no character record defined

struct DrawnGlyph {
  uint32_t glyph = kNoRecord;
  double x = 0, y = 0;  // drawing position in page units, y down
};

// The glyphs written after one SetCursor, in the order they are drawn.
using DrawnLine = std::vector<DrawnGlyph>;

// The library sends no record for the space (code 0x20): it draws as spaceGlyph.
std::vector<DrawnLine> DrawnLines(const std::vector<WireOp>& ops, uint32_t spaceGlyph = kNoRecord);

}  // namespace tavrfndl::testing
