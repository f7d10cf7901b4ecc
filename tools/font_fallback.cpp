#include "font_fallback.h"

#include "platform/posix/face_query.h"
#include "text_utf.h"

namespace fndl {
namespace {

// The weight the print command asks for: bold is simulated on the printer.
constexpr int32_t kRegular = 400;

bool InRange(char32_t c, char32_t first, char32_t last) {
  return c >= first && c <= last;
}

// Combining marks, joiners, variation selectors, emoji modifiers and tags belong to the
// character before them.
bool Clings(char32_t c) {
  return InRange(c, 0x0300, 0x036F) || InRange(c, 0x1AB0, 0x1AFF) || InRange(c, 0x1DC0, 0x1DFF) ||
         InRange(c, 0x20D0, 0x20FF) || InRange(c, 0xFE20, 0xFE2F) || InRange(c, 0x200C, 0x200D) ||
         InRange(c, 0xFE00, 0xFE0F) || InRange(c, 0x1F3FB, 0x1F3FF) ||
         InRange(c, 0xE0020, 0xE007F) || InRange(c, 0xE0100, 0xE01EF);
}

// Blanks, punctuation and direction marks, which belong to no script.
bool Neutral(char32_t c) {
  bool asciiLetterOrDigit = InRange(c, '0', '9') || InRange(c, 'A', 'Z') || InRange(c, 'a', 'z');
  return (c < 0x80 && !asciiLetterOrDigit) || c == 0xA0 || InRange(c, 0x2000, 0x206F) ||
         InRange(c, 0x3000, 0x3003);
}

}  // namespace

FontFallback::FontFallback(const std::string& face, bool faceIsFile, bool italic)
    : faces_(std::make_unique<tavrfndl::platform::posix::CoveringFaces>(
          faceIsFile ? "" : face.c_str(), faceIsFile ? face.c_str() : nullptr, kRegular, italic)) {}

FontFallback::~FontFallback() = default;

int FontFallback::FaceFor(char32_t c) {
  auto known = chosen_.find(c);
  if (known != chosen_.end() && !refused_.count(known->second)) return known->second;
  int rank = faces_->FirstCovering(c, 0);
  while (rank >= 0 && refused_.count(rank)) rank = faces_->FirstCovering(c, rank + 1);
  chosen_[c] = rank;
  return rank;
}

const char* FontFallback::File(int rank) const {
  return faces_->File(rank);
}

size_t FontFallback::Stretch(std::u16string_view text, size_t offset, int rank) const {
  size_t skip = 1;
  CodePointAt(text, offset, skip);
  // The library found no glyph for the first character, whatever the face's map says.
  size_t end = offset + skip;
  for (size_t at = end; at < text.size(); at += skip) {
    char32_t c = CodePointAt(text, at, skip);
    if (!faces_->Covers(rank, c)) break;
    if (!faces_->FaceCovers(c) || (Clings(c) && at == end)) {
      end = at + skip;
    } else if (!Neutral(c)) {
      break;
    }
  }
  return end - offset;
}

void FontFallback::Refuse(int rank) {
  refused_.insert(rank);
}

}  // namespace fndl
