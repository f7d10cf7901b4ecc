/*
 * Drives one print through a table of exported functions and reads the job back. It sets the
 * cursor, fills a text run and a page description, then calls FontDownloadW. After each
 * FNDL_RESULT_NO_GLYPH it steps past that character and calls again, stopping on another result or
 * at the text's end. Then it removes the font and parses the written file as the strict printer.
 * MappedText uses FreeType to choose test text from the font's Unicode map.
 */
#include "support/strict_print.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <fstream>
#include <iterator>

namespace tavrfndl::testing {
namespace {

constexpr int32_t kFontHeight = 120;  // tenths of a point

// Copies at most N - 1 code units and terminates: 300 units into a 256-unit field keep 255, then
// 0.
template <size_t N>
void Put(FNDL_WCHAR (&field)[N], const std::u16string& s) {
  size_t i = 0;
  for (; i < s.size() && i + 1 < N; ++i) field[i] = s[i];
  field[i] = 0;
}

PAGEINFOW Page(const std::string& fontPath, FontMode mode, uint32_t fontId,
               const std::string& jobPath) {
  PAGEINFOW page{};
  // Each byte of the path becomes one code unit, so only an ASCII path keeps its meaning.
  Put(page.chFont, std::u16string(fontPath.begin(), fontPath.end()));
  Put(page.chOutFile, std::u16string(jobPath.begin(), jobPath.end()));
  page.nFontId = fontId;
  page.nResolution = 600;
  page.nLineSpacing = 100;
  page.lfWeight = 400;
  page.bTTE = mode == FontMode::kFile ? 1 : 0;
  return page;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A character with an outline: these prints are for the glyphs a rasterizer draws. Blanks (a
// no-break space, say) have their own tests (printer/blanks_test.cpp).
bool Visible(FT_Face face, FT_ULong c, FT_UInt glyph) {
  if (c < 0x21 || c > 0x10FFFF || c == 0x7F || (c >= 0x80 && c < 0xA0) ||
      (c >= 0xD800 && c < 0xE000) || (c >= 0xFFFE && c < 0x10000)) {
    return false;
  }
  return FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) == 0 && face->glyph->outline.n_points > 0;
}

}  // namespace

const char* FontModeName(FontMode mode) {
  return mode == FontMode::kFile ? "file mode" : "engine mode";
}

StrictPrint PrintStrictly(const PrintExports& exports, const std::string& fontPath, FontMode mode,
                          uint32_t fontId, const std::u16string& text, const std::string& jobPath) {
  // Removes an earlier job file so that ReadAll sees only what this print wrote.
  std::remove(jobPath.c_str());
  const int32_t x0 = 300, y0 = 400;
  exports.SetCursor(&x0, &y0);
  TEXTINFOW run{};
  Put(run.chText, text);
  run.FontHeight = kFontHeight;
  PAGEINFOW page = Page(fontPath, mode, fontId, jobPath);
  StrictPrint out;
  // At most text.size() + 1 calls, which bounds the loop even if the offset stops advancing.
  for (size_t call = 0; call <= text.size(); ++call) {
    out.lastResult = exports.FontDownloadW(&run, &page);
    if (call == 0) out.firstResult = out.lastResult;
    if (out.lastResult != FNDL_RESULT_NO_GLYPH) break;
    ++out.noGlyph;
    // The character without a glyph is skipped whole, a surrogate pair as one.
    const auto at = static_cast<size_t>(run.nOffsetToText);
    // A high surrogate with a unit after it is skipped as two: units a, D83D, DE00, b at offset 1
    // move the offset to 3.
    const size_t units = at + 1 < text.size() && text[at] >= 0xD800 && text[at] < 0xDC00 ? 2 : 1;
    // Nothing follows the skipped character, so no further call is made.
    if (at + units >= text.size()) break;
    run.nOffsetToText += static_cast<int32_t>(units);
    // The next call starts where nNextX left the pen, at the Y that GetCursor reports.
    const int32_t x = page.nNextX, y = exports.GetCursor();
    exports.SetCursor(&x, &y);
  }
  exports.RemoveFontW(&fontId);
  out.job = ReadAll(jobPath);
  out.report = ReadAsStrictPrinter(out.job);
  return out;
}

std::u16string MappedText(const std::string& fontPath, size_t count) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib)) return {};
  FT_Face face = nullptr;
  std::u32string ascii, rest;
  if (FT_New_Face(lib, fontPath.c_str(), 0, &face) == 0) {
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    FT_UInt glyph = 0;
    // FT_Get_Next_Char reports glyph 0 once the map is exhausted, which ends the walk.
    for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0;
         c = FT_Get_Next_Char(face, c, &glyph)) {
      if (!Visible(face, c, glyph)) continue;
      (c < 0x7F ? ascii : rest) += static_cast<char32_t>(c);
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  std::u32string chosen = ascii.substr(0, count);
  // How many more characters are needed beyond the ASCII taken.
  const size_t more = count - chosen.size();
  for (size_t i = 0; i < more && i < rest.size(); ++i) {
    // When rest is longer than needed, evenly spaced samples are taken: with 1000 characters and 4
    // wanted, indices 0, 250, 500 and 750.
    chosen += rest[rest.size() <= more ? i : i * rest.size() / more];
  }
  // Characters beyond the BMP as their surrogate pairs.
  std::u16string text;
  for (const char32_t c : chosen) {
    if (c < 0x10000) {
      text += static_cast<char16_t>(c);
    } else {
      // U+1F600 minus 0x10000 is 0xF600; its top ten bits give high D83D and its low ten bits give
      // DE00.
      text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return text;
}

}  // namespace tavrfndl::testing
