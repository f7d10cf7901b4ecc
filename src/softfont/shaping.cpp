#include "softfont/shaping.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "platform/platform.h"
#include "unicode/utf8.h"

namespace tavrfndl {
namespace {

constexpr uint16_t kSpace = 0x20;
// Spare codes are the surrogates first (never a character alone), then unmapped BMP codes.
constexpr uint32_t kSurrogates = 0x800;
constexpr uint16_t kFirstSurrogate = 0xD800;

// The bytes the glyphs come from, kept alive for the shaper: the mapped file, or the whole font
// the engine lends. An engine that lends none (GDI) is given none and shapes the call's font,
// which is the face: a copy of the whole font for every run would cost more than the run.
bool ShaperFaceBytes(const FontSource& source, platform::FaceBytes& face) {
  if (!source.bTTE) {
    platform::LentFontData lent;
    if (platform::CurrentFontEngine().LendFontData(source.hDC, 0, lent)) {
      face = platform::FaceBytes{lent.holder, lent.data, lent.size};
    }
    return true;
  }
  WholeFont font;
  if (!LoadWholeFont(source, font)) return false;
  face = platform::FaceBytes{font.file, font.view.data(), static_cast<uint32_t>(font.view.size())};
  return true;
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

// The stretch's clusters, their units counted from the run's first unit `from`.
void AppendStretch(const platform::ShapedText& shaped, uint32_t start, uint32_t end, uint8_t level,
                   uint32_t from, ShapedRun& out) {
  std::vector<Group> groups = GroupClusters(shaped.glyphs);
  if (groups.empty()) groups.push_back(Group{start, 0, 0});
  groups.front().start = start;
  for (size_t k = 0; k < groups.size(); ++k) {
    ShapedCluster cluster;
    cluster.start = std::clamp(groups[k].start, start, end) - from;
    cluster.end =
        (k + 1 < groups.size() ? std::clamp(groups[k + 1].start, start, end) : end) - from;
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
// themselves), then the codes the face does not map, which text in the font can never draw. In a
// companion no text is ever written, so every code is spare but the space's (never sent) and the
// components' code.
bool IsSpareCode(const FONTENTRY& entry, uint32_t c) {
  if (c == 0 || unicode::IsSurrogate(c) || IsWrittenWithoutGlyph(c)) return false;
  return entry.bCompanion || entry.pdwGlyphMap[c] == kUnmappedGlyph;
}

uint16_t NextSpareCode(FONTENTRY& entry) {
  while (entry.nNextSpare < kSurrogates + kGlyphMapSize) {
    const uint32_t k = entry.nNextSpare++;
    if (k < kSurrogates) return static_cast<uint16_t>(kFirstSurrogate + k);
    if (IsSpareCode(entry, k - kSurrogates)) return static_cast<uint16_t>(k - kSurrogates);
  }
  return kNoGlyphCode;
}

// Each glyph the character map reaches, under its lowest code outside the surrogates (and 0, the
// text's end for many readers); a companion starts with none.
bool MakeGlyphCodes(FONTENTRY& entry) {
  entry.pwGlyphCode.reset(new (std::nothrow) uint16_t[entry.nGlyphs]);
  if (!entry.pwGlyphCode) return false;
  std::fill_n(entry.pwGlyphCode.get(), entry.nGlyphs, kNoGlyphCode);
  for (uint32_t c = 0; c < kGlyphMapSize && !entry.bCompanion; ++c) {
    const uint32_t g = entry.pdwGlyphMap[c];
    if (g < entry.nGlyphs && c != 0 && !unicode::IsSurrogate(c) &&
        entry.pwGlyphCode[g] == kNoGlyphCode) {
      entry.pwGlyphCode[g] = static_cast<uint16_t>(c);
    }
  }
  return true;
}

// Sends a run's glyphs into the font and its companion: one character bracket open at a time,
// and the companion's header outside both.
class RunGlyphSender {
 public:
  RunGlyphSender(FONTLIST& list, FONTENTRY& entry, XlStream* pStream, bool bTTE,
                 int32_t* pbFontFileError, sfnt::Findings* findings, EmFont* emFont)
      : list_(list),
        entry_(entry),
        pStream_(pStream),
        bTTE_(bTTE),
        pbFontFileError_(pbFontFileError),
        findings_(findings),
        emFont_(emFont) {}

  // The code and font of a glyph; kNoGlyphCode when neither font has a code left for it or the
  // companion cannot be made.
  uint16_t CodeOf(uint32_t glyph, bool& inCompanion);
  bool Send(bool inCompanion, uint16_t code, uint16_t glyph);

 private:
  bool MakeCompanion();
  std::optional<GlyphSender>& SenderFor(bool inCompanion);

  FONTLIST& list_;
  FONTENTRY& entry_;
  XlStream* pStream_;
  bool bTTE_;
  int32_t* pbFontFileError_;
  sfnt::Findings* findings_;
  EmFont* emFont_;
  std::optional<GlyphSender> main_;
  std::optional<GlyphSender> companion_;
};

uint16_t RunGlyphSender::CodeOf(uint32_t glyph, bool& inCompanion) {
  inCompanion = false;
  if (glyph >= entry_.nGlyphs) return kNoGlyphCode;
  uint16_t& code = entry_.pwGlyphCode[glyph];
  if (code == kNoGlyphCode) code = NextSpareCode(entry_);
  if (code != kNoGlyphCode) return code;
  if (!entry_.pCompanion && !MakeCompanion()) return kNoGlyphCode;
  inCompanion = true;
  uint16_t& spare = entry_.pCompanion->pwGlyphCode[glyph];
  if (spare == kNoGlyphCode) spare = NextSpareCode(*entry_.pCompanion);
  return spare;
}

// The companion copies what the page text reads of the font; its header goes out as the font's
// did, from the same face.
bool RunGlyphSender::MakeCompanion() {
  std::unique_ptr<FONTENTRY> companion(new (std::nothrow) FONTENTRY);
  if (!companion) return false;
  FONTENTRY& c = *companion;
  c.bCompanion = true;
  c.nGlyphs = entry_.nGlyphs;
  c.nFontId = entry_.nFontId;
  c.nResolution = entry_.nResolution;
  std::memcpy(c.chFont, entry_.chFont, sizeof c.chFont);
  c.bSlanted = entry_.bSlanted;
  c.nUnitsPerEm = entry_.nUnitsPerEm;
  c.nDescent = entry_.nDescent;
  c.pbyDownloaded.reset(new (std::nothrow) uint8_t[kDownloadedSetBytes]());
  if (!c.pbyDownloaded || !MakeGlyphCodes(c)) return false;
  main_.reset();  // closes the font's character bracket
  const FontSource source = EntrySource(list_, entry_, bTTE_, pbFontFileError_);
  if (!DownloadFontHeader(c, pStream_, source, nullptr)) return false;
  entry_.pCompanion = std::move(companion);
  return true;
}

std::optional<GlyphSender>& RunGlyphSender::SenderFor(bool inCompanion) {
  std::optional<GlyphSender>& sender = inCompanion ? companion_ : main_;
  if (!sender) {
    (inCompanion ? main_ : companion_).reset();
    FONTENTRY& target = inCompanion ? *entry_.pCompanion : entry_;
    sender.emplace(list_, target, pStream_, bTTE_, pbFontFileError_, findings_, emFont_);
  }
  return sender;
}

bool RunGlyphSender::Send(bool inCompanion, uint16_t code, uint16_t glyph) {
  return SenderFor(inCompanion)->Send(code, glyph);
}

// The code of one glyph of a cluster, its glyph sent when its font lacks it; kNoGlyphCode when
// the glyph cannot be printed.
uint16_t PrintableCode(FONTENTRY& entry, RunGlyphSender& sender, uint16_t firstUnit, uint32_t glyph,
                       bool& inCompanion) {
  inCompanion = false;
  // A blank or '=' the face lacks is written all the same, as in unshaped runs.
  if (glyph == 0 && IsWrittenWithoutGlyph(firstUnit)) return firstUnit;
  if (glyph == 0) return kNoGlyphCode;
  const uint16_t code = sender.CodeOf(glyph, inCompanion);
  FONTENTRY& font = inCompanion ? *entry.pCompanion : entry;
  if (code == kNoGlyphCode || font.IsDownloaded(code)) return code;
  // The printer never draws a space; its advance comes with the text.
  if (code != kSpace && !sender.Send(inCompanion, code, static_cast<uint16_t>(glyph))) {
    return kNoGlyphCode;
  }
  font.MarkDownloaded(code);
  return code;
}

}  // namespace

bool ShapeRunText(const FontSource& source, std::span<const uint16_t> text, uint32_t from,
                  ShapedRun& out) {
  std::vector<uint8_t> levels(text.size());
  platform::FaceBytes face;
  if (from >= text.size() || !platform::ResolveBidiLevels(text, levels, out.paragraphLevel) ||
      !ShaperFaceBytes(source, face)) {
    return false;
  }
  platform::FontEngine& engine = platform::CurrentFontEngine();
  platform::ShapedText shaped;
  for (uint32_t start = from; start < text.size();) {
    uint32_t end = start + 1;
    while (end < text.size() && levels[end] == levels[start]) ++end;
    const platform::ShapeRequest request{text, start, end - start, (levels[start] & 1) != 0};
    if (!engine.ShapeText(source.hDC, face, request, shaped)) return false;
    AppendStretch(shaped, start, end, levels[start], from, out);
    start = end;
  }
  out.unitsPerEm = shaped.unitsPerEm;
  return out.unitsPerEm != 0;
}

void AddShapedGlyphsToFont(FONTLIST& list, FONTENTRY& entry, XlStream* pStream,
                           std::span<const uint16_t> text, ShapedRun& run, bool bTTE,
                           int32_t* pbFontFileError, sfnt::Findings* findings, EmFont* emFont) {
  const bool codes = entry.pwGlyphCode || MakeGlyphCodes(entry);
  RunGlyphSender sender(list, entry, pStream, bTTE, pbFontFileError, findings, emFont);
  run.codes.assign(run.glyphs.size(), kNoGlyphCode);
  run.inCompanion.assign(run.glyphs.size(), false);
  for (ShapedCluster& cluster : run.clusters) {
    // Only a cluster of one blank or '=' is written without its glyph: a mark on a space that
    // the face lacks stops the run like any missing glyph.
    const uint16_t firstUnit =
        cluster.end == cluster.start + 1 && cluster.start < text.size() ? text[cluster.start] : 0;
    for (uint32_t i = cluster.firstGlyph; i < cluster.firstGlyph + cluster.glyphCount; ++i) {
      bool inCompanion = false;
      if (codes) {
        run.codes[i] = PrintableCode(entry, sender, firstUnit, run.glyphs[i].glyph, inCompanion);
      }
      run.inCompanion[i] = inCompanion;
      if (run.codes[i] == kNoGlyphCode) cluster.missing = true;
    }
  }
}

}  // namespace tavrfndl
