// Shaped text through the C interface, judged against HarfBuzz on the same font file: what the job
// draws (support/drawn.h) is HarfBuzz's glyphs at HarfBuzz's positions, in both font sources;
// a paragraph breaks into lines in logical order, each in visual order; runs stopped by a full
// page or a missing glyph go on without losing or repeating a character; and text that pushes
// the shaper and the bidi levels to their limits still gives a job a strict printer takes.
//
// The expected visual order of mixed-direction lines is written here by hand, segment by segment,
// rather than computed by a second bidi algorithm.
#include <hb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "hostile/stream_checks.h"
#include "support/drawn.h"
#include "support/driver.h"
#include "support/strict_print.h"

namespace tavrfndl::testing {
namespace {

#define NOTO "/usr/share/fonts/truetype/noto/"
constexpr const char* kFreeSerif = "/usr/share/fonts/truetype/freefont/FreeSerif.ttf";
constexpr const char* kNaskh = NOTO "NotoNaskhArabic-Regular.ttf";
constexpr const char* kDevanagari = NOTO "NotoSansDevanagari-Regular.ttf";
constexpr const char* kBengali = NOTO "NotoSansBengali-Regular.ttf";
constexpr const char* kThai = NOTO "NotoSansThai-Regular.ttf";
#undef NOTO

constexpr int32_t kX0 = 300, kY0 = 400;
constexpr double kRightLimit = 4725;  // where the library ends its lines
constexpr int32_t kHeight = 120;      // 12 pt: a character size of 100 at 600 dpi
constexpr double kSize = 100;

// The character size at 600 dpi of a height in tenths of a point, whole points only.
double SizeOf(int32_t height) {
  return (height / 10) * 600 / 72;
}

// A font file as HarfBuzz reads it, at its own units per em.
class HbFont {
 public:
  explicit HbFont(const std::string& path) {
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
    if (!blob) return;
    hb_face_t* face = hb_face_create(blob, 0);
    font_ = hb_font_create(face);
    upem_ = hb_face_get_upem(face);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
  }
  ~HbFont() { hb_font_destroy(font_); }
  HbFont(const HbFont&) = delete;
  HbFont& operator=(const HbFont&) = delete;

  hb_font_t* get() const { return font_; }
  double Scale(double size) const { return size / upem_; }
  uint32_t Glyph(char32_t c) const {
    hb_codepoint_t g = 0;
    hb_font_get_nominal_glyph(font_, c, &g);
    return g;
  }

 private:
  hb_font_t* font_ = nullptr;
  unsigned upem_ = 0;
};

struct Placed {
  uint32_t glyph, cluster;
  int32_t advance, xOffset, yOffset;  // font units, y up
};

// HarfBuzz's glyphs for text[start, start + length), the whole text as context, left to right.
std::vector<Placed> Shape(const HbFont& font, const std::u16string& text, size_t start,
                          size_t length) {
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()),
                      static_cast<int>(text.size()), static_cast<unsigned>(start),
                      static_cast<int>(length));
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(font.get(), buffer, nullptr, 0);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
  std::vector<Placed> out;
  for (unsigned i = 0; i < n; ++i) {
    out.push_back(
        {info[i].codepoint, info[i].cluster, pos[i].x_advance, pos[i].x_offset, pos[i].y_offset});
  }
  hb_buffer_destroy(buffer);
  return out;
}

// The glyphs where a printer draws them with the pen starting at (x, baseline).
DrawnLine Layout(const std::vector<Placed>& glyphs, double scale, double x, double baseline) {
  DrawnLine out;
  double pen = 0;
  for (const Placed& g : glyphs) {
    out.push_back({g.glyph, x + std::round((pen + g.xOffset) * scale),
                   baseline - std::round(g.yOffset * scale)});
    pen += g.advance;
  }
  return out;
}

std::string Glyphs(const DrawnLine& line) {
  std::string out;
  for (const DrawnGlyph& g : line) out.append(" ").append(std::to_string(g.glyph));
  return out;
}

// Empty when the line has the expected glyphs, each within a page unit of where expected.
std::string Mismatch(const DrawnLine& drawn, const DrawnLine& expected) {
  if (Glyphs(drawn) != Glyphs(expected)) {
    return "glyphs" + Glyphs(drawn) + "\nexpected" + Glyphs(expected);
  }
  for (size_t i = 0; i < drawn.size(); ++i) {
    const DrawnGlyph &d = drawn[i], &e = expected[i];
    if (std::abs(d.x - e.x) > 1 || std::abs(d.y - e.y) > 1) {
      return "glyph " + std::to_string(i) + " (" + std::to_string(d.glyph) + ") at " +
             std::to_string(d.x) + ", " + std::to_string(d.y) + ", expected " +
             std::to_string(e.x) + ", " + std::to_string(e.y);
    }
  }
  return "";
}

// Runs in one font, printed into a job of their own as a driver prints them.
class Job {
 public:
  Job(const Library& lib, const std::string& font, FontMode mode, uint32_t lineSpacing = 100)
      : lib_(lib), path_(TempPath("shaped.pxl")) {
    static uint32_t id = 100;
    page_ = FilePage(font, path_, ++id, 600, lineSpacing);
    page_.bTTE = mode == FontMode::kFile;
  }
  int32_t Print(TEXTINFOW& text, int32_t x = kX0, int32_t y = kY0) {
    lib_.SetCursorTo(x, y);
    return lib_.FontDownloadW(&text, &page_);
  }
  const PAGEINFOW& page() const { return page_; }
  // Removes the font, as at the end of a job.
  std::vector<uint8_t> Finish() {
    lib_.RemoveFontW(&page_.nFontId);
    return ReadFileBytes(path_);
  }

 private:
  const Library& lib_;
  std::string path_;
  PAGEINFOW page_;
};

// The face a sample is printed in: by file in file mode, by family name through the font engine.
struct Face {
  const char* file;
  const char* family;
};
constexpr Face kDejaVu{kDejaVuSans, "DejaVu Sans"};

const char* Named(const Face& face, FontMode mode) {
  return mode == FontMode::kFile ? face.file : face.family;
}

struct Segment {
  size_t start, length;
};

struct Sample {
  const char* what;
  Face face;
  std::u16string text;
  // The text's directional segments, left to right on the page; none: the whole text.
  std::vector<Segment> visual = {};
  int32_t height = kHeight;
};

void PrintTo(const Sample& s, std::ostream* out) {
  *out << s.what;
}

std::string TestName(const ::testing::TestParamInfo<Sample>& info) {
  std::string name;
  for (const char* c = info.param.what; *c; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) name.push_back(*c);
  }
  return name;
}

DrawnLine ExpectedLine(const HbFont& font, const Sample& s) {
  std::vector<Placed> glyphs;
  const std::vector<Segment> visual =
      s.visual.empty() ? std::vector<Segment>{{0, s.text.size()}} : s.visual;
  for (const Segment& segment : visual) {
    const std::vector<Placed> part = Shape(font, s.text, segment.start, segment.length);
    glyphs.insert(glyphs.end(), part.begin(), part.end());
  }
  return Layout(glyphs, font.Scale(SizeOf(s.height)), kX0, kY0);
}

class ShapedLine : public ::testing::TestWithParam<Sample> {};

TEST_P(ShapedLine, DrawsHarfBuzzGlyphsAtHarfBuzzPositionsInBothFontSources) {
  const Sample& s = GetParam();
  if (!std::filesystem::exists(s.face.file)) GTEST_SKIP() << s.face.file << " is not installed";
  const HbFont font(s.face.file);
  const DrawnLine expected = ExpectedLine(font, s);
  const Library lib = Library::Load();
  for (FontMode mode : {FontMode::kFile, FontMode::kEngine}) {
    SCOPED_TRACE(FontModeName(mode));
    Job job(lib, Named(s.face, mode), mode);
    TEXTINFOW text = Text(s.text, s.height);
    EXPECT_EQ(job.Print(text), FNDL_RESULT_OK);
    const std::vector<uint8_t> bytes = job.Finish();
    const std::vector<DrawnLine> lines = DrawnLines(ReadOps(bytes), font.Glyph(' '));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Mismatch(lines[0], expected), "");
    const StrictConsumerReport report = ReadAsStrictPrinter(bytes);
    EXPECT_TRUE(report.ok()) << report.Summary();
  }
}

constexpr Face kNaskhFace{kNaskh, "Noto Naskh Arabic"}, kFreeSerifFace{kFreeSerif, "FreeSerif"};

INSTANTIATE_TEST_SUITE_P(
    Samples, ShapedLine,
    ::testing::Values(
        Sample{"Arabic", kDejaVu, u"السلام عليكم"},
        Sample{"Arabic with vowel marks", kNaskhFace, u"بِسْمِ ٱللَّهِ ٱلرَّحْمَٰنِ"},
        Sample{"Hebrew with points", kFreeSerifFace, u"שָׁלוֹם עוֹלָם"},
        Sample{"Devanagari", {kDevanagari, "Noto Sans Devanagari"}, u"नमस्ते दुनिया क्षत्रिय"},
        Sample{"Bengali", {kBengali, "Noto Sans Bengali"}, u"বাংলা কিশোর"},
        Sample{"Thai", {kThai, "Noto Sans Thai"}, u"ที่นี่สวัสดี"},
        Sample{"Latin with combining marks", kDejaVu, u"Cafe\u0301 na\u0308ive"},
        Sample{"Beyond the BMP", kFreeSerifFace, u"𝐀𝐁𝐂 = 𝐱𝐲𝐳"},
        // Each lone vowel sign is two glyphs (a dotted circle and the sign): more glyphs than
        // one Text takes, at 1 pt so that they fit one line.
        Sample{"More glyphs than one Text takes",
               {kBengali, "Noto Sans Bengali"},
               std::u16string(450, u'\u09CB'),
               {},
               10},
        // Paragraph level 0: the spaces take the paragraph's direction.
        Sample{"Left to right paragraph", kDejaVu, u"abc אבג def", {{0, 4}, {4, 3}, {7, 4}}},
        // Paragraph level 1: " דהו" leftmost, then "abc", then "אבג ".
        Sample{"Right to left paragraph", kDejaVu, u"אבג abc דהו", {{7, 4}, {4, 3}, {0, 4}}}),
    TestName);

// At 100 pt two hundred stacked marks climb past what one signed 16-bit move can say. The marks
// past 16000 units above the baseline are held there (off any page), and the letters after them
// are back at HarfBuzz's positions on the baseline.
TEST(ShapedRuns, MarksStackedOutOfAMovesReachDoNotCarryTheLineAway) {
  const Sample s{"stack", kDejaVu, u"a" + std::u16string(200, u'\u0301') + u"bc", {}, 1000};
  const HbFont font(kDejaVuSans);
  DrawnLine expected = ExpectedLine(font, s);
  for (DrawnGlyph& g : expected) g.y = std::max(g.y, double{kY0 - 16000});
  const Library lib = Library::Load();
  for (FontMode mode : {FontMode::kFile, FontMode::kEngine}) {
    Job job(lib, Named(s.face, mode), mode);
    TEXTINFOW text = Text(s.text, s.height);
    EXPECT_EQ(job.Print(text), FNDL_RESULT_OK);
    const std::vector<DrawnLine> lines = DrawnLines(ReadOps(job.Finish()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Mismatch(lines[0], expected), "") << FontModeName(mode);
  }
}

// A left-to-right line that ends in a blank after a right-to-left word: the blank takes the
// paragraph's direction (it is at the end of the line), so it sits right of the word, not
// between the word and the text before it.
TEST(ShapedRuns, BlankEndingALineTakesTheParagraphsDirection) {
  // The long word fits the second line but not behind "abc אבג ".
  const std::u16string text = u"abc \u05D0\u05D1\u05D2 " + std::u16string(85, u'\u05D3');
  const HbFont font(kDejaVuSans);
  const DrawnLine expected =
      ExpectedLine(font, {"first line", kDejaVu, text.substr(0, 8), {{0, 4}, {4, 3}, {7, 1}}});
  const Library lib = Library::Load();
  for (FontMode mode : {FontMode::kFile, FontMode::kEngine}) {
    Job job(lib, Named(kDejaVu, mode), mode);
    TEXTINFOW t = Text(text, kHeight);
    EXPECT_EQ(job.Print(t), FNDL_RESULT_OK);
    const std::vector<DrawnLine> lines = DrawnLines(ReadOps(job.Finish()), font.Glyph(' '));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Mismatch(lines[0], expected), "") << FontModeName(mode);
  }
}

// An Arabic paragraph several lines long at 24 pt.
constexpr int32_t kParagraphHeight = 240;
constexpr double kParagraphSize = 200;
constexpr uint32_t kLineSpacing = 250;

std::u16string ArabicParagraph() {
  std::u16string text;
  for (int i = 0; i < 5; ++i) text += u"السلام عليكم ورحمة الله وبركاته ";
  text.pop_back();
  return text;
}

// The lines against HarfBuzz's shaping of the whole paragraph: each line takes the next glyphs in
// logical order and draws them right to left from kX0 at its baseline; every line but the last
// ends at a space.
void ExpectParagraphLines(const std::vector<DrawnLine>& lines, const std::vector<double>& baselines,
                          const std::u16string& text) {
  const HbFont font(kDejaVuSans);
  std::vector<Placed> logical = Shape(font, text, 0, text.size());
  std::reverse(logical.begin(), logical.end());
  ASSERT_EQ(lines.size(), baselines.size());
  size_t next = 0;
  for (size_t k = 0; k < lines.size(); ++k) {
    ASSERT_LE(next + lines[k].size(), logical.size()) << "line " << k;
    std::vector<Placed> visual(logical.begin() + static_cast<long>(next),
                               logical.begin() + static_cast<long>(next + lines[k].size()));
    next += lines[k].size();
    std::reverse(visual.begin(), visual.end());
    const DrawnLine expected = Layout(visual, font.Scale(kParagraphSize), kX0, baselines[k]);
    EXPECT_EQ(Mismatch(lines[k], expected), "") << "line " << k;
    if (k + 1 < lines.size()) {
      EXPECT_EQ(visual.front().glyph, font.Glyph(' ')) << "line " << k;
    }
  }
  EXPECT_EQ(next, logical.size());
}

std::vector<double> Baselines(size_t n) {
  std::vector<double> out;
  for (size_t k = 0; k < n; ++k) out.push_back(kY0 + static_cast<double>(k * kLineSpacing));
  return out;
}

// The paragraph in DejaVu Sans, one call from the top of the page; or, when low is given, first
// at low, where one line fits above the bottom of the page, then on from the top of the next.
std::vector<DrawnLine> PrintParagraph(const Library& lib, FontMode mode, const std::u16string& s,
                                      int32_t low = 0) {
  Job job(lib, Named(kDejaVu, mode), mode, kLineSpacing);
  TEXTINFOW text = Text(s, kParagraphHeight);
  text.nStartX = kX0;
  if (low) {
    EXPECT_EQ(job.Print(text, kX0, low), FNDL_RESULT_PAGE_FULL);
    EXPECT_EQ(text.bPageFull, 1);
  }
  EXPECT_EQ(job.Print(text), FNDL_RESULT_OK);
  return DrawnLines(ReadOps(job.Finish()), HbFont(kDejaVuSans).Glyph(' '));
}

// The line as drawn dy further down.
DrawnLine Lowered(DrawnLine line, double dy) {
  for (DrawnGlyph& g : line) g.y += dy;
  return line;
}

TEST(ShapedRuns, ParagraphGoesDownInLogicalOrderAndOnAfterAFullPageAsInOneCall) {
  constexpr int32_t kLow = 6400 - 60;
  // The Latin word does not fit on the first line: the next page starts with it, in a paragraph
  // that is still right to left.
  const std::u16string mixed = u"السلام عليكم ورحمة abcdefghijklmnopqrstuvwxyz الله وبركاته";
  const Library lib = Library::Load();
  for (FontMode mode : {FontMode::kFile, FontMode::kEngine}) {
    SCOPED_TRACE(FontModeName(mode));
    const std::vector<DrawnLine> whole = PrintParagraph(lib, mode, ArabicParagraph());
    ASSERT_GE(whole.size(), 3u);
    ExpectParagraphLines(whole, Baselines(whole.size()), ArabicParagraph());
    for (const std::u16string& s : {ArabicParagraph(), mixed}) {
      const std::vector<DrawnLine> one = PrintParagraph(lib, mode, s);
      const std::vector<DrawnLine> split = PrintParagraph(lib, mode, s, kLow);
      ASSERT_EQ(split.size(), one.size());
      ASSERT_GE(one.size(), 2u);
      EXPECT_EQ(Mismatch(split[0], Lowered(one[0], kLow - kY0)), "");
      for (size_t k = 1; k < one.size(); ++k) {
        EXPECT_EQ(Mismatch(split[k], Lowered(one[k], -double{kLineSpacing})), "") << "line " << k;
      }
    }
  }
}

TEST(ShapedRuns, MissingGlyphStopsAtItsClusterAndTheRunGoesOnBehindIt) {
  // DejaVu Sans has no Devanagari.
  const std::u16string line = u"السلام عليكم क ورحمة الله";
  const size_t missing = line.find(u'क');
  const HbFont font(kDejaVuSans);
  std::vector<uint32_t> expected;  // every glyph but the missing one, in logical order
  double before = 0;               // the advances of the glyphs before it
  for (const Placed& g : Shape(font, line, 0, line.size())) {
    if (g.glyph != 0) expected.insert(expected.begin(), g.glyph);
    if (g.cluster < missing) before += g.advance;
  }
  const Library lib = Library::Load();
  for (FontMode mode : {FontMode::kFile, FontMode::kEngine}) {
    SCOPED_TRACE(FontModeName(mode));
    Job job(lib, Named(kDejaVu, mode), mode);
    TEXTINFOW text = Text(line, kHeight);
    ASSERT_EQ(job.Print(text), FNDL_RESULT_NO_GLYPH);
    EXPECT_EQ(static_cast<size_t>(text.nOffsetToText), missing);
    EXPECT_NEAR(job.page().nNextX, kX0 + before * font.Scale(kSize), 1);
    ++text.nOffsetToText;
    EXPECT_EQ(job.Print(text, job.page().nNextX, kY0), FNDL_RESULT_OK);
    // Each call's line is right to left: its glyphs read backwards are in logical order.
    std::vector<uint32_t> drawn;
    for (const DrawnLine& l : DrawnLines(ReadOps(job.Finish()), font.Glyph(' '))) {
      for (auto g = l.rbegin(); g != l.rend(); ++g) drawn.push_back(g->glyph);
    }
    EXPECT_EQ(drawn, expected);
  }
}

std::u16string Repeat(const std::u16string& s, size_t n) {
  std::u16string out;
  while (n-- > 0) out += s;
  return out;
}

// How far right the pen gets at the end of any Text.
double FurthestPen(const std::vector<WireOp>& ops) {
  double x = 0, furthest = 0;
  for (const WireOp& op : ops) {
    if (op.tag == Operator::SetCursor) x = op.Number(Attribute::Point, 0);
    if (op.tag != Operator::Text) continue;
    for (double dx : op.Elements(Attribute::XSpacingData)) x += dx;
    furthest = std::max(furthest, x);
  }
  return furthest;
}

// Text that strains the shaper and the bidi levels: no line passes the right limit, and the job
// is one the strict printer takes.
TEST(ShapedRuns, HostileTextEndsWellInBothFontSources) {
  const struct {
    const char* what;
    std::u16string text;
  } cases[] = {
      {"lone surrogates", u"سلام " + std::u16string{0xD800, u'x', 0xDFFF, 0xDBFF} + u" عليكم"},
      {"the last code point and noncharacters", u"سلام \U0010FFFF\uFFFF\uFFFE عليكم"},
      {"400 marks on one letter",
       std::u16string(u"a").append(Repeat(u"\u0301\u0651", 200)) + u" بِ"},
      {"a word wider than the line", Repeat(u"بسم", 170)},
      {"embeddings past the deepest level", Repeat(u"\u202B\u202A", 70) + u"abc سلام 123"},
      {"isolates and overrides left open", u"\u2067abc \u202Eسلام\u2066 def \u2068"},
      {"joiners between every letter", Repeat(u"س\u200D\u200C", 60)},
  };
  const Library lib = Library::Load();
  const PrintExports exports{lib.FontDownloadW, lib.RemoveFontW, lib.GetCursor, lib.SetCursor};
  uint32_t id = 200;
  for (const auto& c : cases) {
    for (FontMode mode : {FontMode::kFile, FontMode::kEngine}) {
      SCOPED_TRACE(std::string(c.what) + ", " + FontModeName(mode));
      const StrictPrint print =
          PrintStrictly(exports, Named(kDejaVu, mode), mode, ++id, c.text, TempPath("hostile.pxl"));
      EXPECT_EQ(print.lastResult, FNDL_RESULT_OK);
      EXPECT_EQ(StreamProblem(print.job), "");
      EXPECT_TRUE(print.report.ok()) << print.report.Summary();
      EXPECT_LE(FurthestPen(ReadOps(print.job)), kRightLimit);
    }
  }
}

}  // namespace
}  // namespace tavrfndl::testing
