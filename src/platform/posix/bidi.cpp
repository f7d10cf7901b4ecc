// The bidirectional algorithm is FriBidi's, on the run's code points.
#include <fribidi.h>

#include <vector>

#include "platform/shaping.h"
#include "unicode/utf16.h"

namespace tavrfndl::platform {

// Resolves levels per code point and copies each point's level to every UTF-16 unit it spans;
// false when levels is shorter than text or FriBidi fails.
bool ResolveBidiLevels(std::span<const uint16_t> text, std::span<uint8_t> levels,
                       uint8_t& paragraphLevel) {
  if (levels.size() < text.size()) return false;
  // Each code point with the index of its first unit.
  std::vector<FriBidiChar> points;
  std::vector<uint32_t> firstUnit;
  points.reserve(text.size());
  firstUnit.reserve(text.size());
  for (uint32_t i = 0; i < text.size();) {
    const unicode::Utf16Step step = unicode::CodePointAt(text, i);
    points.push_back(step.codePoint);
    firstUnit.push_back(i);
    i += step.units;
  }
  const auto n = static_cast<FriBidiStrIndex>(points.size());
  std::vector<FriBidiCharType> types(points.size());
  std::vector<FriBidiBracketType> brackets(points.size());
  std::vector<FriBidiLevel> pointLevels(points.size());
  fribidi_get_bidi_types(points.data(), n, types.data());
  fribidi_get_bracket_types(points.data(), n, types.data(), brackets.data());
  // Neutral paragraph direction lets FriBidi take it from the text; FriBidi writes back the
  // direction it resolved.
  FriBidiParType direction = FRIBIDI_PAR_ON;
  // Empty text skips FriBidi: direction stays neutral, so paragraphLevel comes out 0 and no level
  // is written.
  if (n > 0 && fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction,
                                                   pointLevels.data()) == 0) {
    return false;
  }
  paragraphLevel = FRIBIDI_IS_RTL(direction) ? 1 : 0;
  for (size_t p = 0; p < points.size(); ++p) {
    // The span ends at the next point's first unit: a surrogate pair at units 3 and 4, next point
    // at 5, fills levels[3] and levels[4].
    const uint32_t last =
        p + 1 < points.size() ? firstUnit[p + 1] : static_cast<uint32_t>(text.size());
    for (uint32_t i = firstUnit[p]; i < last; ++i) levels[i] = pointLevels[p];
  }
  return true;
}

}  // namespace tavrfndl::platform
