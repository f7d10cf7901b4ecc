// Shaped runs on the page: clusters measured and broken into lines in logical order (at a space,
// never inside a cluster), each line then written in visual order from its start with the
// shaper's advances and offsets. Positions, not advances, are rounded to page units, so that no
// rounding error accumulates along a line.
#include <algorithm>
#include <vector>

#include "pagetext/lines.h"
#include "pagetext/pagerecords.h"

namespace tavrfndl {
namespace {

constexpr uint16_t kSpace = 0x0020;
// How far from the line's start and baseline a glyph is drawn at most. Anything farther is off
// any page; pinning it there keeps every move between two glyphs within a signed 16-bit number,
// so that a stack of marks or a hostile offset cannot wrap the glyphs after it off the line.
constexpr int64_t kReach = 16000;

int64_t Pinned(int64_t v) {
  return std::clamp(v, -kReach, kReach);
}

bool IsLineEndBlank(uint16_t c) {
  return c == kSpace || c == 0x0009 || c == 0x3000;
}

// A line's glyphs in drawing order, with their moves.
struct LineGlyphs {
  std::vector<uint16_t> codes;
  std::vector<bool> inCompanion;
  std::vector<int16_t> xs;
  std::vector<int16_t> ys;
  int32_t firstX = 0;
  int32_t firstY = 0;
  bool vertical = false;  // some glyph leaves the baseline
};

class ShapedRunWriter : LineWriterBase {
 public:
  ShapedRunWriter(FONTLIST& list, pclxl::JobOutput& out, TEXTINFOW& text, DOWNLOADCONTEXT& context,
                  PageCursor cursor, int64_t nLowestBaseline, uint32_t size)
      : LineWriterBase(list, out, text, context, cursor, nLowestBaseline),
        run_(*context.shaped),
        size_(size) {}

  int32_t Write();

 private:
  // The clusters from the line's first up to end: the one that passes the right limit, the one
  // without a glyph (stop), or the end of the run.
  struct Measured {
    uint32_t end = 0;
    int64_t advance = 0;  // font units of the clusters before end, and end's unless it is a stop
    bool overflow = false;
    bool stop = false;
  };

  Measured MeasureLine() const;
  uint32_t BreakLine(const Measured& line) const;
  int32_t PutLine(uint32_t end);
  int32_t StopAtMissingGlyph(const Measured& line);
  uint32_t UnitOf(uint32_t cluster) const;
  int64_t ToPage(int64_t fontUnits) const;
  int64_t Advance(uint32_t from, uint32_t to) const;
  std::vector<uint32_t> VisualOrder(uint32_t end) const;
  LineGlyphs Place(const std::vector<uint32_t>& order) const;
  bool WriteGlyphs(const LineGlyphs& line);

  const ShapedRun& run_;
  const uint32_t size_;
  uint32_t first_ = 0;  // the current line's first cluster
};

int64_t ShapedRunWriter::ToPage(int64_t fontUnits) const {
  const int64_t num = fontUnits * size_;
  const auto den = static_cast<int64_t>(run_.unitsPerEm);
  return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
}

uint32_t ShapedRunWriter::UnitOf(uint32_t cluster) const {
  return cluster < run_.clusters.size() ? run_.clusters[cluster].start : run_.clusters.back().end;
}

int64_t ShapedRunWriter::Advance(uint32_t from, uint32_t to) const {
  int64_t advance = 0;
  for (uint32_t k = from; k < to; ++k) advance += run_.clusters[k].advance;
  return advance;
}

int32_t ShapedRunWriter::Write() {
  const auto count = static_cast<uint32_t>(run_.clusters.size());
  while (first_ < count) {
    const Measured line = MeasureLine();
    if (line.stop) return StopAtMissingGlyph(line);
    const uint32_t end = BreakLine(line);
    if (const int32_t r = PutLine(end); r != kGoOn) return r;
    if (line.overflow) {
      const int32_t r =
          MoveToNextLine(nCursorX_, nCursorY_, end == first_, text_, context_, nLowestBaseline_);
      if (r != kGoOn) return r;
    }
    first_ = end;
  }
  return 0;
}

ShapedRunWriter::Measured ShapedRunWriter::MeasureLine() const {
  Measured line;
  for (line.end = first_;; ++line.end) {
    const ShapedCluster& cluster = run_.clusters[line.end];
    if (cluster.missing) {
      line.stop = true;
      return line;
    }
    line.advance += cluster.advance;
    const uint64_t width = static_cast<uint64_t>(std::max<int64_t>(0, ToPage(line.advance)));
    if (static_cast<uint32_t>(nCursorX_) + static_cast<uint32_t>(width) > kRightLimit) {
      line.overflow = true;
      return line;
    }
    if (line.end + 1 == run_.clusters.size()) {
      ++line.end;
      return line;
    }
  }
}

// Clusters in the line: up to and including the last space at or before the overflowing one,
// else everything before it.
uint32_t ShapedRunWriter::BreakLine(const Measured& line) const {
  if (!line.overflow) return line.end;
  for (uint32_t k = line.end + 1; k-- > first_;) {
    if (text_.chText[run_.clusters[k].start] == kSpace) return k + 1;
  }
  return line.end;
}

// The line's clusters left to right: blanks at its end take the paragraph's level, then every
// stretch at or above each odd level is reversed, from the highest level down.
std::vector<uint32_t> ShapedRunWriter::VisualOrder(uint32_t end) const {
  std::vector<uint32_t> order;
  std::vector<uint8_t> levels;
  for (uint32_t k = first_; k < end; ++k) {
    order.push_back(k);
    levels.push_back(run_.clusters[k].level);
  }
  for (size_t i = levels.size();
       i-- > 0 && IsLineEndBlank(text_.chText[run_.clusters[order[i]].start]);) {
    levels[i] = run_.paragraphLevel;
  }
  const uint8_t highest = levels.empty() ? 0 : *std::max_element(levels.begin(), levels.end());
  for (uint8_t level = highest; level >= 1; --level) {
    for (size_t i = 0; i < levels.size();) {
      if (levels[i] < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < levels.size() && levels[j] >= level) ++j;
      std::reverse(order.begin() + i, order.begin() + j);
      std::reverse(levels.begin() + i, levels.begin() + j);
      i = j;
    }
  }
  return order;
}

// Each glyph's drawing position (pen plus offset) rounded from the line's start, and the moves
// between them; the last move goes to the pen's end of the line on the baseline.
LineGlyphs ShapedRunWriter::Place(const std::vector<uint32_t>& order) const {
  LineGlyphs line;
  int64_t pen = 0;
  int64_t lastX = 0;
  int64_t lastY = 0;
  bool first = true;
  auto moveTo = [&](int64_t x, int64_t y) {
    if (first) {
      line.firstX = Wrap(static_cast<uint32_t>(nCursorX_ + x));
      line.firstY = Wrap(static_cast<uint32_t>(nCursorY_ + y));
    } else {
      line.xs.push_back(static_cast<int16_t>(x - lastX));
      line.ys.push_back(static_cast<int16_t>(y - lastY));
      line.vertical = line.vertical || y != lastY;
    }
    first = false;
    lastX = x;
    lastY = y;
  };
  for (const uint32_t k : order) {
    const ShapedCluster& cluster = run_.clusters[k];
    for (uint32_t g = cluster.firstGlyph; g < cluster.firstGlyph + cluster.glyphCount; ++g) {
      const platform::ShapedGlyph& glyph = run_.glyphs[g];
      moveTo(Pinned(ToPage(pen + glyph.xOffset)), Pinned(-ToPage(glyph.yOffset)));
      line.codes.push_back(run_.codes[g]);
      line.inCompanion.push_back(run_.inCompanion[g]);
      pen += glyph.xAdvance;
    }
  }
  if (!first) moveTo(Pinned(ToPage(pen)), 0);
  return line;
}

// Glyphs of the font's companion are written with the companion selected, and the font is
// selected again behind them.
bool ShapedRunWriter::WriteGlyphs(const LineGlyphs& line) {
  WriteSetCursor(out_, line.firstX, line.firstY);
  const FONTENTRY* entry = FindDownloadedFontW(list_, context_.nFontId);
  for (size_t i = 0; i < line.codes.size();) {
    const bool inCompanion = line.inCompanion[i];
    size_t end = i;
    while (end < line.codes.size() && line.inCompanion[end] == inCompanion &&
           end - i < kMaxShapedTextGlyphs) {
      ++end;
    }
    const bool switchFont = inCompanion && entry && entry->pCompanion;
    if (switchFont) SelectTextFont(out_.stream(), *entry->pCompanion, text_);
    const size_t written =
        WriteShapedText(out_, &line.codes[i], &line.xs[i], line.vertical ? &line.ys[i] : nullptr,
                        static_cast<uint32_t>(end - i));
    if (switchFont) SelectTextFont(out_.stream(), *entry, text_);
    if (written == 0) return false;
    i = end;
  }
  return true;
}

// The line's clusters at the cursor, with its underline; a line the page would not show whole
// ends the run with a full page instead.
int32_t ShapedRunWriter::PutLine(uint32_t end) {
  if (nCursorY_ > nLowestBaseline_) return StopAtFullPage(list_, text_, UnitOf(first_));
  if (end == first_) return kGoOn;
  if (!WriteGlyphs(Place(VisualOrder(end)))) return 3;
  const auto width = static_cast<uint32_t>(std::max<int64_t>(0, ToPage(Advance(first_, end))));
  if (text_.bUnderline == 1 && !PaintUnderlineBar(out_, list_.hDC, nCursorX_, nCursorY_, width)) {
    return 3;
  }
  return kGoOn;
}

// The part of the line before the stop cluster is on the page; the caller goes on at the
// cluster's first unit, right behind that part.
int32_t ShapedRunWriter::StopAtMissingGlyph(const Measured& line) {
  if (line.end > first_) {
    if (const int32_t r = PutLine(line.end); r != kGoOn) return r;
  }
  text_.nOffsetToText = Wrap(static_cast<uint32_t>(text_.nOffsetToText) + UnitOf(line.end));
  const int64_t width = std::max<int64_t>(0, ToPage(line.advance));
  const uint64_t nStopX = static_cast<uint64_t>(static_cast<uint32_t>(nCursorX_)) + width;
  if (nStopX <= kRightLimit) context_.nNextX = Wrap(static_cast<uint32_t>(nStopX));
  return 1;
}

}  // namespace

int32_t WriteShapedRun(FONTLIST& list, pclxl::JobOutput& out, TEXTINFOW& text,
                       DOWNLOADCONTEXT& context, PageCursor cursor, int64_t nLowestBaseline) {
  const FONTENTRY* entry = FindDownloadedFontW(list, context.nFontId);
  const uint32_t nResolution = entry ? entry->nResolution : context.nResolution;
  if (context.shaped->clusters.empty() || context.shaped->unitsPerEm == 0) return 0;
  ShapedRunWriter writer(list, out, text, context, cursor, nLowestBaseline,
                         CharacterSize(text.FontHeight, nResolution));
  return writer.Write();
}

}  // namespace tavrfndl
