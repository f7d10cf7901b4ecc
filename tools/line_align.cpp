#include "line_align.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "platform/shaping.h"
#include "text_utf.h"

namespace fndl {
namespace {

using tavrfndl::pclxl::Attribute;
using tavrfndl::pclxl::DataType;
using tavrfndl::pclxl::Operator;
using tavrfndl::pclxl::XlAttribute;
using tavrfndl::pclxl::XlOperator;

// Writes a 16-bit coordinate over the one the library wrote, in the stream's byte order.
bool Overwrite(std::FILE* file, size_t offset, bool bigEndian, int32_t value) {
  auto bits = static_cast<uint16_t>(value);
  unsigned char bytes[2] = {static_cast<unsigned char>(bits & 0xFF),
                            static_cast<unsigned char>(bits >> 8)};
  if (bigEndian) std::swap(bytes[0], bytes[1]);
  return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 &&
         std::fwrite(bytes, 1, 2, file) == 2;
}

}  // namespace

bool IsRightToLeft(std::u16string_view paragraph) {
  // No character below the Hebrew block is strong right to left: most text asks nothing more.
  if (std::all_of(paragraph.begin(), paragraph.end(), [](char16_t c) { return c < 0x0590; })) {
    return false;
  }
  const std::span<const uint16_t> units(reinterpret_cast<const uint16_t*>(paragraph.data()),
                                        paragraph.size());
  std::vector<uint8_t> levels(units.size());
  uint8_t paragraphLevel = 0;
  return tavrfndl::platform::ResolveBidiLevels(units, levels, paragraphLevel) &&
         (paragraphLevel & 1) != 0;
}

void RightAligner::Begin(bool align) {
  active_ = align;
  lines_.clear();
}

// Coordinate index of a 16-bit xy pair or box; any other form leaves the line unmovable.
void RightAligner::AddX(const XlAttribute& attribute, size_t base, unsigned index) {
  const auto& value = attribute.value;
  if (value.type != DataType::sint16_xy && value.type != DataType::sint16_box) {
    lines_.back().movable = false;
    return;
  }
  lines_.back().xs.push_back(Field{base + attribute.offset + 1 + 2 * index, value.bigEndian,
                                   static_cast<int32_t>(value.number[index])});
}

void RightAligner::Note(const XlOperator& op, size_t base) {
  if (!active_) return;
  if (op.tag == Operator::SetCursor) {
    const XlAttribute* point = op.Find(Attribute::Point);
    if (!point) return;
    Line line;
    line.y = static_cast<int32_t>(point->value.number[1]);
    line.start = line.end = static_cast<int32_t>(point->value.number[0]);
    lines_.push_back(line);
    AddX(*point, base, 0);
  } else if (lines_.empty()) {
    return;
  } else if (op.tag == Operator::Text) {
    const XlAttribute* spacing = op.Find(Attribute::XSpacingData);
    for (uint32_t i = 0; spacing && i < spacing->value.count; ++i) {
      lines_.back().end += static_cast<int32_t>(spacing->value.Element(i));
    }
  } else if (op.tag == Operator::RectanglePath) {
    if (const XlAttribute* box = op.Find(Attribute::BoundingBox)) {
      AddX(*box, base, 0);
      AddX(*box, base, 2);
    }
  }
}

// The parts of one line, which the runs of a paragraph (its spans, the stretches another face
// had, the text behind a tab) wrote one behind the other on its baseline, read right to left in
// a right-to-left paragraph: the first ends at the limit, each next one where the one before
// starts, less the gap the tool left between them. A line that reaches the limit stays.
bool RightAligner::Place(std::FILE* file, size_t first, size_t last, int32_t limit) const {
  for (size_t i = first; i < last; ++i) {
    if (!lines_[i].movable || lines_[i].end >= limit) return true;
  }
  int32_t right = limit;
  bool ok = true;
  for (size_t i = first; ok && i < last; ++i) {
    const Line& part = lines_[i];
    if (i > first) right -= std::max(0, part.start - lines_[i - 1].end);
    const int32_t shift = right - part.end;
    right -= part.end - part.start;
    for (const Field& x : part.xs) {
      const int32_t moved = x.value + shift;
      ok = ok && moved >= 0 && moved <= INT16_MAX && Overwrite(file, x.offset, x.bigEndian, moved);
    }
  }
  return ok;
}

bool RightAligner::Finish(const std::string& path, int32_t limit, std::string& error) {
  if (!active_ || lines_.empty()) return true;
  active_ = false;
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  bool ok = file != nullptr;
  for (size_t first = 0, last = 0; ok && first < lines_.size(); first = last) {
    for (last = first; last < lines_.size() && lines_[last].y == lines_[first].y; ++last) {
    }
    ok = Place(file, first, last, limit);
  }
  if (file && std::fclose(file) != 0) ok = false;
  if (!ok) error = "cannot align a line to the right margin in " + path;
  return ok;
}

}  // namespace fndl
