// Shaped runs through the download and the page text, where the public interface cannot reach:
// a continuation call, and a font whose spare codes have run out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "entry/download.h"
#include "pagetext/pagetext.h"
#include "support/driver.h"
#include "support/fontfile.h"
#include "support/xl_ops.h"

namespace tavrfndl {
namespace {

using pclxl::Attribute;
using pclxl::Operator;
using testing::WireOp;

constexpr uint32_t kFontId = 7;

std::string NameOf(const WireOp& op, Attribute id) {
  std::string name;
  for (double c : op.Elements(id)) name += static_cast<char>(c);
  return name;
}

// DejaVu Sans in file mode, with the call's font selected as the entry point selects it (the
// Windows shaper shapes on it).
struct ShapedJob {
  FONTLIST list;
  platform::HFONT font = nullptr;
  std::FILE* file = std::tmpfile();
  XlStreamPtr writer{XlStreamCreate(4096, pclxl::JobOutput::Flush, 0)};
  pclxl::JobOutput out{file};
  int32_t fileError = 0;

  ShapedJob() {
    platform::FontEngine& engine = platform::CurrentFontEngine();
    platform::LOGFONTA lf;
    lf.lfHeight = 120;
    std::memcpy(lf.lfFaceName, testing::kDejaVuSans, sizeof lf.lfFaceName - 1);
    list.hDC = engine.CreateCompatibleDC();
    font = engine.CreateFontIndirectA(lf, testing::kDejaVuSans);
    engine.SelectObject(list.hDC, font);
    out.Attach(writer.get());
  }
  ~ShapedJob() {
    out.Detach(writer.get());
    if (file) std::fclose(file);
    platform::CurrentFontEngine().DeleteDC(list.hDC);
    platform::CurrentFontEngine().DeleteObject(font);
  }

  int32_t Run(const std::u16string& text, int32_t offset = 0) {
    DOWNLOADCONTEXT context;
    context.nFontId = kFontId;
    context.nResolution = 600;
    const std::string path = testing::kDejaVuSans;
    context.pszFont.reset(new char[path.size() + 1]);
    std::memcpy(context.pszFont.get(), path.c_str(), path.size() + 1);
    TEXTINFOW t = testing::Text(text, 120);
    context.anLeadingUnits.assign(t.chText, t.chText + offset);
    std::memmove(t.chText, t.chText + offset, (text.size() - offset + 1) * sizeof t.chText[0]);
    if (!DownloadFontW(list, writer.get(), t, context, true, &fileError, nullptr)) return -1;
    int32_t x = 100, y = 1000;
    return WriteToCoverPageW(list, out, t, context, true, {&x, &y});
  }

  std::vector<WireOp> Ops() {
    std::fflush(file);  // the last Text took everything the writer held
    std::vector<uint8_t> bytes(static_cast<size_t>(std::ftell(file)));
    std::rewind(file);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::string error;
    auto ops = testing::ReadOps(bytes, &error);
    EXPECT_EQ(error, "");
    return ops;
  }
};

// A call that goes on inside a paragraph keeps the paragraph's direction: in a right-to-left
// paragraph the full stop after a Latin word stands to its left.
TEST(ShapedRun, ContinuationKeepsTheParagraphsDirection) {
  testing::FontFile face(testing::kDejaVuSans);
  ASSERT_TRUE(face.ok());
  ShapedJob job;
  ASSERT_EQ(job.Run(u"\u05E9\u05DC\u05D5\u05DD abc.", 5), 0);
  std::vector<double> codes;
  for (const WireOp& op : job.Ops()) {
    if (op.tag == Operator::Text) codes = op.Elements(Attribute::TextData);
  }
  EXPECT_EQ(codes, (std::vector<double>{'.', 'a', 'b', 'c'}));
}

// A blank is written even where the face lacks it, but a mark on it is a glyph like any other.
TEST(ShapedRun, MarkTheFaceLacksOnASpaceStopsTheRun) {
  ShapedJob job;
  ASSERT_EQ(job.Run(u"a \u1AB0b"), 1);
}

TEST(CompanionFont, GlyphsPastTheLastSpareCodeGoToACompanionSelectedAroundThem) {
  testing::FontFile face(testing::kDejaVuSans);
  ASSERT_TRUE(face.ok());
  ShapedJob job;
  // U+1D538 and U+1D539 (double-struck A and B) are mapped only beyond the BMP.
  ASSERT_EQ(job.Run(u"\U0001D538"), 0);
  FONTENTRY* entry = FindDownloadedFontW(job.list, kFontId);
  ASSERT_NE(entry, nullptr);
  entry->nNextSpare = 0x800 + kGlyphMapSize;
  ASSERT_EQ(job.Run(u"\U0001D539\U0001D538"), 0);
  ASSERT_NE(entry->pCompanion, nullptr);

  const std::string main = entry->chPCLFontName;
  const std::string companion = entry->pCompanion->chPCLFontName;
  EXPECT_EQ(companion.substr(0, companion.size() - 1), main.substr(0, main.size() - 1));
  std::vector<std::string> seen;  // font headers, selections and texts in order
  std::string font;
  for (const WireOp& op : job.Ops()) {
    if (op.tag == Operator::BeginFontHeader)
      seen.push_back("header " + NameOf(op, Attribute::FontName));
    if (op.tag == Operator::BeginChar) font = NameOf(op, Attribute::FontName);
    if (op.tag == Operator::ReadChar && font == companion) {
      EXPECT_EQ(testing::BeU16(op.data, 4), face.GlyphIndex(0x1D539));
    }
    if (op.tag == Operator::SetFont) seen.push_back("select " + NameOf(op, Attribute::FontName));
    if (op.tag == Operator::Text) seen.push_back("text");
  }
  // The first run: header, selection, text; the second: selection, the companion's header, then
  // B in the companion and A in the font.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"header " + main, "select " + main, "text", "select " + main,
                                      "header " + companion, "select " + companion, "text",
                                      "select " + main, "text"}));
}

}  // namespace
}  // namespace tavrfndl
