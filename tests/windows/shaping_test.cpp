// Uniscribe's shaping and levels against what HarfBuzz and FriBidi, the POSIX engine's, give for
// the same font file and text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/driver.h"

namespace tavrfndl::testing {
namespace {

namespace pf = tavrfndl::platform;

struct Glyph {
  uint32_t glyph, cluster;
  int32_t xAdvance, xOffset, yOffset;
  bool operator==(const Glyph&) const = default;
};

void PrintTo(const Glyph& g, std::ostream* os) {
  *os << "{" << g.glyph << ", " << g.cluster << ", " << g.xAdvance << ", " << g.xOffset << ", "
      << g.yOffset << "}";
}

// DejaVu Sans from its file, as the library selects it in file mode, at a size of its own.
class Uniscribe : public ::testing::Test {
 protected:
  void SetUp() override {
    pf::LOGFONTA lf;
    lf.lfHeight = 120;
    lf.lfWeight = 400;
    std::memcpy(lf.lfFaceName, kDejaVuSans, sizeof lf.lfFaceName - 1);  // 31 bytes of the path
    dc_ = engine_.CreateCompatibleDC();
    font_ = engine_.CreateFontIndirectA(lf, kDejaVuSans);
    ASSERT_NE(font_, nullptr);
    engine_.SelectObject(dc_, font_);
  }
  void TearDown() override {
    engine_.DeleteDC(dc_);
    engine_.DeleteObject(font_);
  }

  // The glyphs for text[start, end), left to right on the page; empty when shaping fails.
  // Without a face file the shaper has no bytes, as in engine mode.
  std::vector<Glyph> Shape(const std::u16string& text, bool rightToLeft, uint32_t start = 0,
                           const char* faceFile = kDejaVuSans) {
    std::shared_ptr<const pf::MappedFile> file;
    if (faceFile != nullptr && !(file = pf::MapFileShared(faceFile))) return {};
    const pf::FaceBytes face{file, file ? file->data() : nullptr,
                             file ? static_cast<uint32_t>(file->size()) : 0};
    const std::span<const uint16_t> units(reinterpret_cast<const uint16_t*>(text.data()),
                                          text.size());
    pf::ShapedText out;
    if (!engine_.ShapeText(dc_, face, {units, start, uint32_t(text.size()) - start, rightToLeft},
                           out)) {
      return {};
    }
    EXPECT_EQ(out.unitsPerEm, 2048u);
    std::vector<Glyph> glyphs;
    for (const pf::ShapedGlyph& g : out.glyphs) {
      glyphs.push_back({g.glyph, g.cluster, g.xAdvance, g.xOffset, g.yOffset});
    }
    return glyphs;
  }

  pf::FontEngine& engine_ = pf::PlatformFontEngine();
  pf::HDC dc_ = nullptr;
  pf::HFONT font_ = nullptr;
};

// The expected glyphs are HarfBuzz 6.0's (hb_shape, cluster level MONOTONE_GRAPHEMES) for
// Debian's DejaVuSans.ttf 2.37 (759720 bytes), in the order HarfBuzz gives them.
TEST_F(Uniscribe, ArabicJoinsAndMarksSitWhereHarfBuzzPutsThem) {
  // مرحبا: initial meem, final reh, initial hah, medial beh, final alef.
  std::vector<Glyph> word = {{5256, 4, 624, 0, 0},
                             {5260, 3, 618, 0, 0},
                             {5277, 2, 1266, 0, 0},
                             {5288, 1, 1130, 0, 0},
                             {5341, 0, 1097, 0, 0}};
  EXPECT_EQ(Shape(u"\u0645\u0631\u062D\u0628\u0627", true), word);
  // A stretch after others: clusters count from the start of the whole text.
  for (Glyph& g : word) g.cluster += 2;
  EXPECT_EQ(Shape(u"a \u0645\u0631\u062D\u0628\u0627", true, 2), word);
  // بِسم: the kasra below and left of the initial beh, in its cluster; y is up.
  EXPECT_EQ(Shape(u"\u0628\u0650\u0633\u0645", true), (std::vector<Glyph>{{5340, 3, 1363, 0, 0},
                                                                          {5294, 2, 1827, 0, 0},
                                                                          {1401, 0, 0, -213, -350},
                                                                          {5259, 0, 570, 0, 0}}));
}

TEST_F(Uniscribe, HebrewPointsJoinTheirLettersClusters) {
  // שָׁלוֹם: shin with qamats and shin dot, lamed, vav with holam, final mem.
  const std::vector<Glyph> glyphs = Shape(u"\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD", true);
  ASSERT_EQ(glyphs.size(), 7u);
  EXPECT_EQ(
      std::vector<Glyph>(glyphs.begin(), glyphs.begin() + 4),
      (std::vector<Glyph>{
          {1332, 6, 1359, 0, 0}, {1306, 4, 0, 0, 0}, {1324, 4, 558, 0, 0}, {1331, 3, 1164, 0, 0}}));
  // HarfBuzz gives qamats 1305, shin dot 1314, shin 1344, all at offset 0: it puts the shin dot
  // before the vowel, as Windows does, and the font's positioning of the qamats under a dotted
  // shin expects that order. Wine's Uniscribe keeps the text's order and places the qamats as
  // under an undotted shin (127 to the right). The cluster and its glyphs are the same.
  EXPECT_EQ(glyphs[6], (Glyph{1344, 0, 1451, 0, 0}));
  for (size_t i : {4, 5}) {
    EXPECT_EQ(glyphs[i].cluster, 0u);
    EXPECT_EQ(glyphs[i].xAdvance, 0);
  }
  EXPECT_EQ(std::min(glyphs[4].glyph, glyphs[5].glyph), 1305u);
  EXPECT_EQ(std::max(glyphs[4].glyph, glyphs[5].glyph), 1314u);
}

TEST_F(Uniscribe, FaceThatIsNotTheSelectedFontIsNotShaped) {
  EXPECT_TRUE(
      Shape(u"\u05D0", true, 0, "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf").empty());
  EXPECT_FALSE(Shape(u"\u05D0", true).empty());
}

TEST_F(Uniscribe, WithoutBytesTheSelectedFontIsTheFace) {
  const std::u16string word = u"\u0628\u0650\u0633\u0645";
  const std::vector<Glyph> fromFile = Shape(word, true);
  ASSERT_FALSE(fromFile.empty());
  EXPECT_EQ(Shape(word, true, 0, nullptr), fromFile);
}

// The expected levels are FriBidi's (fribidi_get_par_embedding_levels_ex, FRIBIDI_PAR_ON).
TEST(UniscribeBidi, LevelsAndParagraphLevelAreFriBidis) {
  struct Case {
    std::u16string text;
    uint8_t paragraph;
    std::vector<uint8_t> levels;
  };
  const Case cases[] = {
      {u"abc \u05D0\u05D1\u05D2", 0, {0, 0, 0, 0, 1, 1, 1}},
      {u"\u05D0\u05D1\u05D2 abc", 1, {1, 1, 1, 1, 2, 2, 2}},
      // A number after left-to-right text stays at 0 however close the right-to-left text.
      {u"a1\u05D0\u05D1", 0, {0, 0, 1, 1}},
      {u"\u05D0 12", 1, {1, 1, 2, 2}},
      // An isolate's content does not set the paragraph's direction.
      {u"\u2067\u05D0\u2069 a", 0, {0, 1, 0, 0, 0}},
      {u"12", 0, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    const std::span<const uint16_t> units(reinterpret_cast<const uint16_t*>(c.text.data()),
                                          c.text.size());
    std::vector<uint8_t> levels(units.size(), 99);
    uint8_t paragraph = 99;
    ASSERT_TRUE(pf::ResolveBidiLevels(units, levels, paragraph));
    EXPECT_EQ(paragraph, c.paragraph);
    EXPECT_EQ(levels, c.levels);
  }
}

}  // namespace
}  // namespace tavrfndl::testing
