/*
 * Replays a list of wire operators to recover the glyphs drawn. A font header starts a code map
 * for its name, seeded with the space. Character records fill the map of the font last named by
 * BeginChar. SetFont picks the map that Text looks up, and SetCursor moves the pen and opens a new
 * line. A name never defined yields an empty map through operator[], so its codes resolve to
 * kNoRecord.
 */
#include "support/drawn.h"

#include <map>
#include <string>

#include "support/fontfile.h"

namespace tavrfndl::testing {
namespace {

using CodeMap = std::map<uint32_t, uint32_t>;  // code -> glyph index

// Font names travel as arrays of numbers, one per byte, and each element is narrowed back to a
// char.
std::string FontNameOf(const WireOp& op) {
  std::string name;
  for (double c : op.Elements(Attribute::FontName)) name.push_back(static_cast<char>(c));
  return name;
}

// Each glyph at the pen, which each advance then moves (a missing Y advance is 0).
void Draw(const WireOp& text, const CodeMap& codes, double& x, double& y, DrawnLine& line) {
  const std::vector<double> data = text.Elements(Attribute::TextData);
  const std::vector<double> dx = text.Elements(Attribute::XSpacingData);
  const std::vector<double> dy = text.Elements(Attribute::YSpacingData);
  // Each glyph takes the pen before its own advance: from x 100 with dx {10, 12}, glyphs land at
  // 100 and 110, and the pen ends at 122.
  for (size_t i = 0; i < data.size(); ++i) {
    const auto found = codes.find(static_cast<uint32_t>(data[i]));
    line.push_back({found == codes.end() ? kNoRecord : found->second, x, y});
    x += i < dx.size() ? dx[i] : 0;
    y += i < dy.size() ? dy[i] : 0;
  }
}

}  // namespace

std::vector<DrawnLine> DrawnLines(const std::vector<WireOp>& ops, uint32_t spaceGlyph) {
  std::map<std::string, CodeMap> fonts;
  std::string defining, selected;
  std::vector<DrawnLine> lines;
  double x = 0, y = 0;
  for (const WireOp& op : ops) {
    if (op.tag == Operator::BeginFontHeader) {
      // A new header replaces any map already stored under that name, so records from an earlier
      // download of it are dropped.
      fonts[FontNameOf(op)] = {{0x20, spaceGlyph}};
    } else if (op.tag == Operator::BeginChar) {
      defining = FontNameOf(op);
    } else if (op.tag == Operator::ReadChar) {
      // The glyph index is the big-endian 16-bit value at byte 4 of the operator's data.
      fonts[defining][static_cast<uint32_t>(op.Number(Attribute::CharCode))] = BeU16(op.data, 4);
    } else if (op.tag == Operator::SetFont) {
      selected = FontNameOf(op);
    } else if (op.tag == Operator::SetCursor) {
      x = op.Number(Attribute::Point, 0);
      y = op.Number(Attribute::Point, 1);
      // Every SetCursor opens a line, even one no Text follows, so empty lines can appear in the
      // result.
      lines.emplace_back();
    } else if (op.tag == Operator::Text) {
      // Text before any SetCursor lands in a line started at the initial pen position 0,0.
      if (lines.empty()) lines.emplace_back();
      Draw(op, fonts[selected], x, y, lines.back());
    }
  }
  return lines;
}

}  // namespace tavrfndl::testing
