/*
 * Converts input bytes in other character sets to UTF-8 through iconv, and converts between UTF-8
 * and UTF-16 through the library's unicode module. Converter owns one iconv descriptor, and its
 * Run method replaces each rejected byte with U+FFFD. Utf16ToUtf8 walks the text with CodePointAt
 * and encodes each code point with AppendUtf8, which DescribeCodePoint also uses.
 */
#include "text_utf.h"

#include <iconv.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <span>

#include "unicode/utf16.h"
#include "unicode/utf8.h"

namespace fndl {
namespace {

namespace unicode = tavrfndl::unicode;

bool IsUtf8Name(const std::string& charset) {
  return charset.empty() || strcasecmp(charset.c_str(), "UTF-8") == 0 ||
         strcasecmp(charset.c_str(), "utf8") == 0;
}

class Converter {
 public:
  // iconv_open returns (iconv_t)-1 for an unknown set; ok() must be checked before Run is called.
  explicit Converter(const std::string& charset) : cd_(iconv_open("UTF-8", charset.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts everything; a byte iconv rejects (or an incomplete sequence at the end) becomes
  // U+FFFD and the conversion goes on after it.
  std::vector<uint8_t> Run(std::vector<uint8_t>& in, size_t& invalid) {
    // The first guess is four output bytes per input byte plus slack; E2BIG grows the buffer later
    // if that is not enough.
    std::vector<uint8_t> out(in.size() * 4 + 16);
    char* from = reinterpret_cast<char*>(in.data());
    size_t left = in.size();
    size_t used = 0;
    while (left > 0) {
      char* to = reinterpret_cast<char*>(out.data() + used);
      size_t room = out.size() - used;
      size_t done = iconv(cd_, &from, &left, &to, &room);
      // The filled length is taken before any resize, so after the buffer doubles the next pass
      // writes on from the same point.
      used = out.size() - room;
      // Any result other than -1 means iconv consumed all of the input. Empty input skips the loop
      // and returns an empty vector.
      if (done != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      // Makes room for the three UTF-8 bytes of U+FFFD.
      if (out.size() - used < 3) out.resize(out.size() * 2);
      for (uint8_t b : {0xEF, 0xBF, 0xBD}) out[used++] = b;
      ++invalid;
      // Exactly one input byte is skipped per replacement, and iconv then retries from the next
      // byte. Invalid is incremented, never reset, so the caller's count accumulates.
      ++from;
      --left;
    }
    out.resize(used);
    return out;
  }

 private:
  iconv_t cd_;
};

}  // namespace

bool ConvertToUtf8(const std::string& charset, std::vector<uint8_t>& bytes, size_t& invalid,
                   std::string& error) {
  // A UTF-8 name leaves both bytes and invalid untouched.
  if (IsUtf8Name(charset)) return true;
  Converter converter(charset);
  if (!converter.ok()) {
    error = "the character set \"" + charset + "\" is not known";
    return false;
  }
  bytes = converter.Run(bytes, invalid);
  return true;
}

std::u16string Utf8ToUtf16(std::string_view text, size_t* invalid) {
  std::u16string out;
  // A UTF-8 sequence of n bytes never yields more than n UTF-16 units, so this reserve is enough.
  out.reserve(text.size());
  const size_t bad = unicode::Utf8ToUtf16(text, [&out](char16_t unit) {
    out.push_back(unit);
    return true;
  });
  if (invalid) *invalid = bad;
  return out;
}

void AppendUtf8(std::string& out, char32_t c) {
  // Replacing surrogates and values above U+10FFFF means the encoder only gets scalar values,
  // which take at most four bytes.
  if (unicode::IsSurrogate(c) || c > 0x10FFFF) c = unicode::kReplacementCharacter;
  char bytes[4];
  out.append(bytes, unicode::EncodeUtf8(c, bytes));
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // CodePointAt sets skip before the increment, so i advances by 1, or by 2 for a pair. For
  // example, "a" then a pair gives i = 0, then 1, then 3.
  for (size_t i = 0, skip = 1; i < text.size(); i += skip) {
    AppendUtf8(out, CodePointAt(text, i, skip));
  }
  return out;
}

char32_t CodePointAt(std::u16string_view text, size_t offset, size_t& skip) {
  // char16_t and uint16_t have the same size, so the library's span views the same units without a
  // copy.
  const std::span<const uint16_t> units(reinterpret_cast<const uint16_t*>(text.data()),
                                        text.size());
  const unicode::Utf16Step step = unicode::CodePointAt(units, offset);
  skip = step.units;
  return step.codePoint;
}

std::string DescribeCodePoint(char32_t c) {
  char number[16];
  std::snprintf(number, sizeof(number), "U+%04X", static_cast<unsigned>(c));
  std::string text = number;
  // C0 controls, DEL, the C1 range, surrogates and out-of-range values get only their number: 0x0A
  // gives "U+000A", while 0x1F600 gives "U+1F600" followed by the character, because %04X pads
  // only up to four digits.
  bool printable = c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && !unicode::IsSurrogate(c) &&
                   c <= 0x10FFFF;
  if (printable) {
    text += " '";
    AppendUtf8(text, c);
    text += "'";
  }
  return text;
}

}  // namespace fndl
