// The bidirectional algorithm is Uniscribe's: ScriptItemize, given a state, resolves the levels
// for the paragraph level it is given. Two things are made up for here:
// - Uniscribe does not find the paragraph level; it is taken from the first strong character
//   outside isolates, by the bidi class GetStringTypeW gives (which classes UTF-16 units only:
//   beyond the BMP the class comes from the few areas below).
// - Uniscribe raises a European number that the algorithm leaves at level 0 (after left-to-right
//   text in a left-to-right paragraph) to level 2, as Windows does and Wine copies. Where no
//   explicit embedding is in play, a number at level 2 that follows a unit at level 0 (or starts
//   the text) is such a number: the algorithm puts it at 2 only after right-to-left text, whose
//   neutrals and marks up to the number are at 1. Left at 2, it would be placed after right-to-
//   left text that follows it.
#include <vector>

#include "platform/shaping.h"
#include "unicode/utf16.h"

#include "platform/windows/win32.h"
// After <windows.h>, which it needs.
#include <usp10.h>

namespace tavrfndl::platform {
namespace {

constexpr uint16_t kFirstIsolate = 0x2066;  // LRI, RLI, FSI
constexpr uint16_t kLastIsolate = 0x2068;
constexpr uint16_t kPopIsolate = 0x2069;
constexpr uint16_t kFirstEmbedding = 0x202A;  // LRE, RLE, PDF, LRO, RLO
constexpr uint16_t kLastEmbedding = 0x202E;

std::vector<WORD> BidiClasses(std::span<const uint16_t> text) {
  std::vector<WORD> classes(text.size(), C2_NOTAPPLICABLE);
  if (!text.empty()) {
    ::GetStringTypeW(CT_CTYPE2, reinterpret_cast<const WCHAR*>(text.data()),
                     static_cast<int>(text.size()), classes.data());
  }
  return classes;
}

// 1 for a strong right-to-left character, 0 for a strong left-to-right one, -1 for any other.
int StrongLevel(char32_t codePoint, WORD bidiClass) {
  if (codePoint > 0xFFFF) {
    // The right-to-left scripts beyond the BMP lie in these two areas; the symbols and emoji
    // after them, and the tags and variation selectors, are neutral; the rest is left to right.
    if ((codePoint >= 0x10800 && codePoint < 0x11000) ||
        (codePoint >= 0x1E800 && codePoint < 0x1F000)) {
      return 1;
    }
    if ((codePoint >= 0x1F000 && codePoint < 0x20000) ||
        (codePoint >= 0xE0000 && codePoint < 0xF0000)) {
      return -1;
    }
    return 0;
  }
  return bidiClass == C2_RIGHTTOLEFT ? 1 : bidiClass == C2_LEFTTORIGHT ? 0 : -1;
}

uint8_t ParagraphLevel(std::span<const uint16_t> text, const std::vector<WORD>& classes) {
  size_t isolates = 0;
  for (size_t i = 0; i < text.size();) {
    const unicode::Utf16Step step = unicode::CodePointAt(text, i);
    if (step.codePoint >= kFirstIsolate && step.codePoint <= kLastIsolate) {
      ++isolates;
    } else if (step.codePoint == kPopIsolate) {
      if (isolates > 0) --isolates;
    } else if (isolates == 0) {
      const int level = StrongLevel(step.codePoint, classes[i]);
      if (level >= 0) return static_cast<uint8_t>(level);
    }
    i += step.units;
  }
  return 0;
}

bool IsNumberPart(WORD bidiClass) {
  return bidiClass == C2_EUROPENUMBER || bidiClass == C2_EUROPESEPARATOR ||
         bidiClass == C2_EUROPETERMINATOR || bidiClass == C2_COMMONSEPARATOR;
}

bool HasExplicitEmbedding(std::span<const uint16_t> text) {
  for (uint16_t unit : text) {
    if (unit >= kFirstEmbedding && unit <= kLastEmbedding) return true;
  }
  return false;
}

// Puts the European numbers that Uniscribe raised to level 2 back at 0.
void LowerNumbers(std::span<const uint16_t> text, const std::vector<WORD>& classes,
                  std::span<uint8_t> levels) {
  if (HasExplicitEmbedding(text)) return;
  for (size_t i = 0; i < text.size();) {
    size_t end = i;
    while (end < text.size() && levels[end] == 2 && IsNumberPart(classes[end])) ++end;
    const bool raised =
        end > i && (i == 0 || levels[i - 1] == 0) && (end == text.size() || levels[end] != 2);
    for (size_t k = i; raised && k < end; ++k) levels[k] = 0;
    i = end > i ? end : i + 1;
  }
}

}  // namespace

bool ResolveBidiLevels(std::span<const uint16_t> text, std::span<uint8_t> levels,
                       uint8_t& paragraphLevel) {
  if (levels.size() < text.size()) return false;
  const std::vector<WORD> classes = BidiClasses(text);
  paragraphLevel = ParagraphLevel(text, classes);
  if (text.empty()) return true;
  SCRIPT_CONTROL control{};
  SCRIPT_STATE state{};
  state.uBidiLevel = paragraphLevel;
  std::vector<SCRIPT_ITEM> items(text.size() + 1);
  int count = 0;
  if (FAILED(::ScriptItemize(reinterpret_cast<const WCHAR*>(text.data()),
                             static_cast<int>(text.size()), static_cast<int>(items.size()),
                             &control, &state, items.data(), &count))) {
    return false;
  }
  for (int item = 0; item < count; ++item) {
    for (int i = items[item].iCharPos; i < items[item + 1].iCharPos; ++i) {
      levels[static_cast<size_t>(i)] = static_cast<uint8_t>(items[item].a.s.uBidiLevel);
    }
  }
  if (paragraphLevel == 0) LowerNumbers(text, classes, levels);
  return true;
}

}  // namespace tavrfndl::platform
