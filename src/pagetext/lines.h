// What the page text writer's two line writers share: unshaped runs (one unit, one glyph) and
// shaped runs (clusters of glyphs in visual order) break, move down and stop alike.
#pragma once

#include <cstdint>

#include "pagetext/pagetext.h"

namespace tavrfndl {

// The text field holds at most this many code units before its terminator.
inline constexpr uint32_t kMaxRunUnits = 515;

// Empty lines a run may write on its way to the bottom of the page: one per position a 16-bit
// coordinate can take.
inline constexpr int64_t kMaxEmptyLines = 65536;

inline constexpr int32_t kRopBeforeBar = 240;
inline constexpr int32_t kRopAfterBar = 252;

// What a step of a line writer asks next: go on, or end the run with this result.
inline constexpr int32_t kGoOn = -1;

inline int32_t Wrap(uint32_t v) {
  return static_cast<int32_t>(v);
}

// What both line writers work on: the run, its output, and the cursor they move down the page.
class LineWriterBase {
 protected:
  LineWriterBase(FONTLIST& list, pclxl::JobOutput& out, TEXTINFOW& text, DOWNLOADCONTEXT& context,
                 PageCursor cursor, int64_t nLowestBaseline)
      : list_(list),
        out_(out),
        text_(text),
        context_(context),
        nCursorX_(*cursor.pnCursorX),
        nCursorY_(*cursor.pnCursorY),
        nLowestBaseline_(nLowestBaseline) {}

  FONTLIST& list_;
  pclxl::JobOutput& out_;
  TEXTINFOW& text_;
  DOWNLOADCONTEXT& context_;
  int32_t& nCursorX_;
  int32_t& nCursorY_;
  const int64_t nLowestBaseline_;
};

// The lowest baseline whose line the printer shows whole: the clip box's bottom less the
// face's descent at the size the font is selected with (rounded up). A line below it would lose
// its descenders, or all of it, to the clip box while the run reported it written.
int64_t LowestBaseline(const FONTENTRY* entry, const TEXTINFOW& text);

// The run stops in front of a line that would not be shown: the driver goes on with the same
// record on the next page, where every font is selected again. nDone: units already placed.
int32_t StopAtFullPage(FONTLIST& list, TEXTINFOW& text, uint32_t nDone);

// Paints the bar under the line that starts at (x, y) and is width wide. False only when the
// metrics block cannot be allocated. When the font engine cannot report its metrics (a size of
// 0 or a failed fill) the bar is left out and the run goes on: the text matters more than its
// decoration, and there is no position to draw the bar at.
bool PaintUnderlineBar(pclxl::JobOutput& out, platform::HDC hdc, int32_t x, int32_t y,
                       uint32_t width);

// The cursor to the start of the next line; 3 when an empty line (nothing fitted) would repeat
// for ever or for more lines than the page has positions, else kGoOn.
int32_t MoveToNextLine(int32_t& nCursorX, int32_t& nCursorY, bool bEmptyLine, const TEXTINFOW& text,
                       const DOWNLOADCONTEXT& context, int64_t nLowestBaseline);

// Writes a shaped run (context.shaped) at the cursor; the results are WriteToCoverPageW's.
int32_t WriteShapedRun(FONTLIST& list, pclxl::JobOutput& out, TEXTINFOW& text,
                       DOWNLOADCONTEXT& context, PageCursor cursor, int64_t nLowestBaseline);

}  // namespace tavrfndl
