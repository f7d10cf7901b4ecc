#include <algorithm>
#include <iterator>

#include "unicode/utf16.h"

namespace tavrfndl::unicode {
namespace {

struct Range {
  uint16_t first;
  uint16_t last;
};

// Blocks of the BMP whose characters need the shaper, sorted. Surrogates stand for every
// character beyond the BMP.
constexpr Range kComplexRanges[] = {
    {0x0300, 0x036F},  // combining diacritical marks
    {0x0483, 0x0489},  // Cyrillic combining marks
    {0x0590, 0x08FF},  // Hebrew, Arabic, Syriac, Thaana, N'Ko, Samaritan, Mandaic
    {0x0900, 0x0DFF},  // the Indic scripts and Sinhala
    {0x0E00, 0x0FFF},  // Thai, Lao, Tibetan
    {0x1000, 0x109F},  // Myanmar
    {0x1100, 0x11FF},  // Hangul jamo
    {0x1700, 0x18AF},  // Philippine scripts, Khmer, Mongolian
    {0x1900, 0x1AFF},  // Limbu, Tai Le, New Tai Lue, Buginese, Tai Tham, combining marks
    {0x1B00, 0x1CFF},  // Balinese, Sundanese, Batak, Lepcha, Vedic extensions
    {0x1DC0, 0x1DFF},  // combining diacritical marks supplement
    {0x200C, 0x200F},  // joiners, direction marks
    {0x202A, 0x202E},  // bidi embeddings and overrides
    {0x2066, 0x2069},  // bidi isolates
    {0x20D0, 0x20FF},  // combining marks for symbols
    {0x2CEF, 0x2CF1},  // Coptic combining marks
    {0x2D7F, 0x2D7F},  // Tifinagh consonant joiner
    {0x2DE0, 0x2DFF},  // Cyrillic extended-A (combining)
    {0x302A, 0x302F},  // ideographic tone marks, Hangul tone marks
    {0x3099, 0x309A},  // kana voicing marks
    {0xA66F, 0xA67D},  // Cyrillic combining marks
    {0xA6F0, 0xA6F1},  // Bamum combining marks
    {0xA800, 0xA82F},  // Syloti Nagri
    {0xA840, 0xA8FF},  // Phags-pa, Saurashtra, Devanagari extended
    {0xA900, 0xA9FF},  // Kayah Li, Rejang, Hangul jamo extended-A, Javanese
    {0xAA00, 0xAAFF},  // Cham, Myanmar extended, Tai Viet, Meetei Mayek extensions
    {0xABC0, 0xABFF},  // Meetei Mayek
    {0xD7B0, 0xDFFF},  // Hangul jamo extended-B, surrogates
    {0xFB1D, 0xFDFF},  // Hebrew and Arabic presentation forms
    {0xFE00, 0xFE0F},  // variation selectors
    {0xFE20, 0xFE2F},  // combining half marks
    {0xFE70, 0xFEFE},  // Arabic presentation forms-B
};

}  // namespace

bool NeedsShaping(std::span<const uint16_t> text) {
  for (const uint16_t u : text) {
    // Everything below the first range is Latin, Greek and the like, the common case.
    if (u < 0x0300) continue;
    const auto* r = std::lower_bound(std::begin(kComplexRanges), std::end(kComplexRanges), u,
                                     [](const Range& range, uint16_t v) { return range.last < v; });
    if (r != std::end(kComplexRanges) && r->first <= u) return true;
  }
  return false;
}

}  // namespace tavrfndl::unicode
