#include "softfont/shaping.h"

#include <algorithm>
#include <memory>
#include <new>

#include "platform/platform.h"

namespace tavrfndl {
namespace {

constexpr uint16_t kSpace = 0x20;
constexpr uint32_t kSurrogates = 0x800;
constexpr uint16_t kFirstSurrogate = 0xD800;

bool IsSurrogate(uint32_t c) {
  return c >= kFirstSurrogate && c < kFirstSurrogate + kSurrogates;
}

// The bytes the glyphs come from, kept alive for the shaper.
platform::FaceBytes FaceBytesOf(WholeFont& font) {
  platform::FaceBytes face;
  face.data = font.view.data();
  face.size = static_cast<uint32_t>(font.view.size());
  if (font.file) {
    face.holder = font.file;
  } else if (font.engine.bytes) {
    face.holder = std::shared_ptr<const uint8_t[]>(font.engine.bytes.release());
  } else {
    face.holder = font.engine.lent.holder;
  }
  return face;
}

struct Group {
  uint32_t start;
  uint32_t first;
  uint32_t count;
};

// The shaper's glyphs of one stretch as clusters, in logical order: consecutive glyphs of one
// cluster value are one cluster; units the shaper gave no glyph of join the cluster before them,
// or the first one.
std::vector<Group> GroupClusters(const std::vector<platform::ShapedGlyph>& glyphs) {
  std::vector<Group> groups;
  for (uint32_t i = 0; i < glyphs.size(); ++i) {
    if (groups.empty() || glyphs[i].cluster != glyphs[i - 1].cluster) {
      groups.push_back(Group{glyphs[i].cluster, i, 0});
    }
    ++groups.back().count;
  }
  std::stable_sort(groups.begin(), groups.end(),
                   [](const Group& a, const Group& b) { return a.start < b.start; });
  return groups;
}

void AppendStretch(const platform::ShapedText& shaped, uint32_t start, uint32_t end, uint8_t level,
                   ShapedRun& out) {
  std::vector<Group> groups = GroupClusters(shaped.glyphs);
  if (groups.empty()) groups.push_back(Group{start, 0, 0});
  groups.front().start = start;
  for (size_t k = 0; k < groups.size(); ++k) {
    ShapedCluster cluster;
    cluster.start = std::clamp(groups[k].start, start, end);
    cluster.end = k + 1 < groups.size() ? std::clamp(groups[k + 1].start, start, end) : end;
    cluster.firstGlyph = static_cast<uint32_t>(out.glyphs.size());
    cluster.glyphCount = groups[k].count;
    cluster.level = level;
    for (uint32_t g = 0; g < groups[k].count; ++g) {
      const platform::ShapedGlyph& glyph = shaped.glyphs[groups[k].first + g];
      out.glyphs.push_back(glyph);
      cluster.advance += glyph.xAdvance;
    }
    out.clusters.push_back(cluster);
  }
}

// The code of a glyph no character maps to: the surrogates first (never a character by
// themselves), then the codes the face does not map, which text in the font can never draw.
uint16_t NextSpareCode(FONTENTRY& entry) {
  while (entry.nNextSpare < kSurrogates + kGlyphMapSize) {
    const uint32_t k = entry.nNextSpare++;
    if (k < kSurrogates) return static_cast<uint16_t>(kFirstSurrogate + k);
    const uint32_t c = k - kSurrogates;
    if (c != 0 && !IsSurrogate(c) && entry.pdwGlyphMap[c] == kUnmappedGlyph &&
        !IsWrittenWithoutGlyph(c)) {
      return static_cast<uint16_t>(c);
    }
  }
  return kNoGlyphCode;
}

// Each glyph the character map reaches, under its lowest code outside the surrogates.
bool MakeGlyphCodes(FONTENTRY& entry) {
  entry.pwGlyphCode.reset(new (std::nothrow) uint16_t[entry.nGlyphs]);
  if (!entry.pwGlyphCode) return false;
  std::fill_n(entry.pwGlyphCode.get(), entry.nGlyphs, kNoGlyphCode);
  for (uint32_t c = 0; c < kGlyphMapSize; ++c) {
    const uint32_t g = entry.pdwGlyphMap[c];
    if (g < entry.nGlyphs && !IsSurrogate(c) && entry.pwGlyphCode[g] == kNoGlyphCode) {
      entry.pwGlyphCode[g] = static_cast<uint16_t>(c);
    }
  }
  return true;
}

uint16_t CodeOfGlyph(FONTENTRY& entry, uint32_t glyph) {
  if (glyph >= entry.nGlyphs) return kNoGlyphCode;
  uint16_t& code = entry.pwGlyphCode[glyph];
  if (code == kNoGlyphCode) code = NextSpareCode(entry);
  return code;
}

// The code of one glyph of a cluster, its glyph sent when the printer lacks it; kNoGlyphCode when
// the glyph cannot be printed.
uint16_t PrintableCode(FONTENTRY& entry, GlyphSender& sender, uint16_t firstUnit, uint32_t glyph) {
  // A blank or '=' the face lacks is written all the same, as in unshaped runs.
  if (glyph == 0 && IsWrittenWithoutGlyph(firstUnit)) return firstUnit;
  if (glyph == 0) return kNoGlyphCode;
  const uint16_t code = CodeOfGlyph(entry, glyph);
  if (code == kNoGlyphCode || entry.IsDownloaded(code)) return code;
  // The printer never draws a space; its advance comes with the text.
  if (code != kSpace && !sender.Send(code, static_cast<uint16_t>(glyph))) return kNoGlyphCode;
  entry.MarkDownloaded(code);
  return code;
}

}  // namespace

bool ShapeRunText(const FontSource& source, std::span<const uint16_t> text, ShapedRun& out) {
  std::vector<uint8_t> levels(text.size());
  WholeFont font;
  if (!platform::ResolveBidiLevels(text, levels, out.paragraphLevel) ||
      !LoadWholeFont(source, font)) {
    return false;
  }
  const platform::FaceBytes face = FaceBytesOf(font);
  platform::FontEngine& engine = platform::CurrentFontEngine();
  platform::ShapedText shaped;
  for (uint32_t start = 0; start < text.size();) {
    uint32_t end = start + 1;
    while (end < text.size() && levels[end] == levels[start]) ++end;
    const platform::ShapeRequest request{text, start, end - start, (levels[start] & 1) != 0};
    if (!engine.ShapeText(source.hDC, face, request, shaped)) return false;
    AppendStretch(shaped, start, end, levels[start], out);
    start = end;
  }
  out.unitsPerEm = shaped.unitsPerEm;
  return out.unitsPerEm != 0;
}

void AddShapedGlyphsToFont(FONTLIST& list, FONTENTRY& entry, XlStream* pStream,
                           std::span<const uint16_t> text, ShapedRun& run, bool bTTE,
                           int32_t* pbFontFileError, sfnt::Findings* findings, EmFont* emFont) {
  const bool codes = entry.pwGlyphCode || MakeGlyphCodes(entry);
  GlyphSender sender(list, entry, pStream, bTTE, pbFontFileError, findings, emFont);
  run.codes.assign(run.glyphs.size(), kNoGlyphCode);
  for (ShapedCluster& cluster : run.clusters) {
    const uint16_t firstUnit = cluster.start < text.size() ? text[cluster.start] : 0;
    for (uint32_t i = cluster.firstGlyph; i < cluster.firstGlyph + cluster.glyphCount; ++i) {
      run.codes[i] =
          codes ? PrintableCode(entry, sender, firstUnit, run.glyphs[i].glyph) : kNoGlyphCode;
      if (run.codes[i] == kNoGlyphCode) cluster.missing = true;
    }
  }
}

}  // namespace tavrfndl
