// Uniscribe shapes with the call's own font made again at an em of unitsPerEm pixels, so that
// advances and offsets come out in font units, and with the face's own weight and slant, so that
// GDI neither emboldens it (which widens every advance) nor slants it. The call's font is the
// face whose bytes the glyphs are sent from: in file mode the file's first face (font_files.cpp),
// in engine mode the font GetFontData reads, a collection's face included. The font made is
// checked against the bytes by its "head" table, as font files are; in engine mode no bytes come
// (GDI lends none, and a copy of the whole font for each run would cost more than the run), and
// the call's font's own tables say what its bytes would. Adding the bytes as a private
// font (AddFontMemResourceEx) would copy the whole font into GDI and still leave the face to be
// asked for by a name, which an installed family of the same name can answer for.
//
// Uniscribe has no context beyond the characters it shapes: letters join across the stretch's
// ends only as far as the stretch itself shows.
//
// The fonts of the last few faces are kept, each selected into a memory context of its own with
// its Uniscribe cache, for the next runs on the face; one lock serves them. A face is known again
// by the call's font name and its "head" table (whose checksum and dates tell faces apart), not
// by where its bytes are, so that it is found again whatever holds them.
#include "platform/windows/shaper.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/windows/font_files.h"
#include "sfnt/directory.h"

#include "platform/windows/win32.h"
// After <windows.h>, which it needs.
#include <usp10.h>

namespace tavrfndl::platform::windows {
namespace {

static_assert(sizeof(WCHAR) == sizeof(uint16_t));

constexpr size_t kKeptFaces = 4;
constexpr size_t kHeadSize = 54;
constexpr uint16_t kMinUnitsPerEm = 16;
constexpr uint16_t kMaxUnitsPerEm = 16384;

// What the face's tables say about it, and the call font's name.
struct FaceFacts {
  uint32_t unitsPerEm = 0;
  FaceStyle style;
  uint8_t head[kHeadSize] = {};
  ::LOGFONTW callFont{};
};

struct KeptFace {
  uint8_t head[kHeadSize] = {};
  WCHAR faceName[LF_FACESIZE] = {};
  uint32_t unitsPerEm = 0;
  ::HDC dc = nullptr;
  ::HFONT font = nullptr;
  SCRIPT_CACHE cache = nullptr;
};

std::mutex g_mutex;
KeptFace g_kept[kKeptFaces];
size_t g_next = 0;

void Release(KeptFace& kept) {
  if (kept.cache != nullptr) ::ScriptFreeCache(&kept.cache);
  // The context goes first: a font still selected into one is not deleted.
  if (kept.dc != nullptr) ::DeleteDC(kept.dc);
  if (kept.font != nullptr) ::DeleteObject(kept.font);
  kept = KeptFace{};
}

bool ReadFacts(ByteView head, ByteView os2, FaceFacts& facts) {
  uint16_t unitsPerEm = 0;
  if (head.size() < kHeadSize || !head.ReadU16(18, unitsPerEm) || unitsPerEm < kMinUnitsPerEm ||
      unitsPerEm > kMaxUnitsPerEm) {
    return false;
  }
  facts.unitsPerEm = unitsPerEm;
  facts.style = ReadFaceStyle(os2, head);
  std::memcpy(facts.head, head.data(), kHeadSize);
  return true;
}

// A table of the call's font, of at most kMaxTable bytes (OS/2 has about a hundred).
std::vector<uint8_t> CallFontTable(::HDC callDc, sfnt::Tag tag) {
  constexpr DWORD kMaxTable = 1024;
  const DWORD id = tag.EngineId();
  const DWORD size = ::GetFontData(callDc, id, 0, nullptr, 0);
  if (size == GDI_ERROR || size == 0) return {};
  std::vector<uint8_t> table(std::min(size, kMaxTable));
  const DWORD read = ::GetFontData(callDc, id, 0, table.data(), static_cast<DWORD>(table.size()));
  table.resize(read == GDI_ERROR ? 0 : std::min<size_t>(read, table.size()));
  return table;
}

// The facts from the face's bytes, or without them from the call's font, which then is the face.
bool ReadFacts(::HDC callDc, const FaceBytes& face, FaceFacts& facts) {
  const HGDIOBJ current = ::GetCurrentObject(callDc, OBJ_FONT);
  if (current == nullptr || ::GetObjectW(current, sizeof facts.callFont, &facts.callFont) == 0) {
    return false;
  }
  if (face.data == nullptr) {
    const std::vector<uint8_t> head = CallFontTable(callDc, "head");
    const std::vector<uint8_t> os2 = CallFontTable(callDc, "OS/2");
    return ReadFacts(ByteView(head.data(), head.size()), ByteView(os2.data(), os2.size()), facts);
  }
  sfnt::Directory directory;
  return directory.ReadFace(ByteView(face.data, face.size), 0) &&
         ReadFacts(directory.Find("head").value_or(ByteView()),
                   directory.Find("OS/2").value_or(ByteView()), facts);
}

// The call's font at an em of unitsPerEm pixels, upright, with the face's own weight and slant.
::HFONT MakeFont(const FaceFacts& facts) {
  ::LOGFONTW lf = facts.callFont;
  lf.lfHeight = -static_cast<LONG>(facts.unitsPerEm);
  lf.lfWidth = 0;
  lf.lfEscapement = 0;
  lf.lfOrientation = 0;
  lf.lfWeight = facts.style.weight;
  lf.lfItalic = facts.style.italic ? TRUE : FALSE;
  lf.lfUnderline = FALSE;
  lf.lfStrikeOut = FALSE;
  return ::CreateFontIndirectW(&lf);
}

bool IsFace(::HDC dc, const FaceFacts& facts) {
  uint8_t head[kHeadSize] = {};
  return ::GetFontData(dc, sfnt::Tag("head").EngineId(), 0, head, sizeof head) == sizeof head &&
         std::memcmp(head, facts.head, sizeof head) == 0;
}

bool IsKeptFace(const KeptFace& kept, const FaceFacts& facts) {
  return kept.dc != nullptr && std::memcmp(kept.head, facts.head, kHeadSize) == 0 &&
         std::memcmp(kept.faceName, facts.callFont.lfFaceName, sizeof kept.faceName) == 0;
}

bool MakeKept(const FaceFacts& facts, KeptFace& kept) {
  kept.font = MakeFont(facts);
  kept.dc = ::CreateCompatibleDC(nullptr);
  if (kept.font == nullptr || kept.dc == nullptr || ::SelectObject(kept.dc, kept.font) == nullptr ||
      !IsFace(kept.dc, facts)) {
    Release(kept);
    return false;
  }
  std::memcpy(kept.head, facts.head, kHeadSize);
  std::memcpy(kept.faceName, facts.callFont.lfFaceName, sizeof kept.faceName);
  kept.unitsPerEm = facts.unitsPerEm;
  return true;
}

// Under g_mutex. The face's kept font, made and kept first if need be; null when none can be made.
KeptFace* FaceFor(::HDC callDc, const FaceBytes& face) {
  FaceFacts facts;
  if (!ReadFacts(callDc, face, facts)) return nullptr;
  for (KeptFace& kept : g_kept) {
    if (IsKeptFace(kept, facts)) return &kept;
  }
  KeptFace made;
  if (!MakeKept(facts, made)) return nullptr;
  KeptFace& slot = g_kept[g_next];
  Release(slot);
  slot = made;
  g_next = (g_next + 1) % kKeptFaces;
  return &slot;
}

// The glyphs of one item; logClust has one entry per character.
struct ItemGlyphs {
  std::vector<WORD> glyphs;
  std::vector<WORD> logClust;
  std::vector<SCRIPT_VISATTR> attributes;
  int count = 0;
};

HRESULT Shape(KeptFace& kept, const WCHAR* chars, int n, SCRIPT_ANALYSIS& analysis,
              ItemGlyphs& out) {
  out.logClust.resize(static_cast<size_t>(n));
  HRESULT hr = E_OUTOFMEMORY;
  // Room for what Uniscribe's documentation suggests, then more while it asks for more.
  for (int capacity = n * 3 / 2 + 16; hr == E_OUTOFMEMORY && capacity <= 16 * n + 64;
       capacity *= 2) {
    out.glyphs.resize(static_cast<size_t>(capacity));
    out.attributes.resize(static_cast<size_t>(capacity));
    hr = ::ScriptShape(kept.dc, &kept.cache, chars, n, capacity, &analysis, out.glyphs.data(),
                       out.logClust.data(), out.attributes.data(), &out.count);
  }
  return hr;
}

// The character, counted from the item's first, whose cluster each glyph belongs to: its first.
// A cluster's characters all point at one glyph of it: the leftmost in a left-to-right item, the
// rightmost in a right-to-left one, whose glyphs Uniscribe gives in visual order.
std::vector<uint32_t> GlyphClusters(const ItemGlyphs& item, bool rightToLeft) {
  constexpr uint32_t kNone = UINT32_MAX;
  const size_t count = static_cast<size_t>(item.count);
  std::vector<uint32_t> owner(count, kNone);
  for (size_t c = item.logClust.size(); c-- > 0;) {
    if (item.logClust[c] < count) owner[item.logClust[c]] = static_cast<uint32_t>(c);
  }
  // Each glyph takes the cluster of the nearest pointed-at glyph before it in the item's
  // direction; glyphs before the first one take the first.
  const auto at = [&](size_t k) { return rightToLeft ? count - 1 - k : k; };
  uint32_t current = 0;
  for (size_t k = 0; k < count; ++k) {
    if (owner[at(k)] != kNone) {
      current = owner[at(k)];
      break;
    }
  }
  std::vector<uint32_t> cluster(count);
  for (size_t k = 0; k < count; ++k) {
    if (owner[at(k)] != kNone) current = owner[at(k)];
    cluster[at(k)] = current;
  }
  return cluster;
}

// A combining mark's glyphs join its base's cluster, which Uniscribe does not always do (Wine
// gives some Hebrew points clusters of their own): no line or stop then falls between the two.
void JoinMarksToBases(const WCHAR* chars, const ItemGlyphs& item, std::vector<uint32_t>& clusters) {
  const size_t n = item.logClust.size();
  std::vector<WORD> types(n);
  if (n == 0 || !::GetStringTypeW(CT_CTYPE3, chars, static_cast<int>(n), types.data())) return;
  // The cluster each character ends up in.
  std::vector<uint32_t> target(n);
  for (size_t c = 0; c < n; ++c) {
    const size_t glyph = item.logClust[c];
    const uint32_t own = glyph < clusters.size() ? clusters[glyph] : static_cast<uint32_t>(c);
    target[c] = c > 0 && (types[c] & C3_NONSPACING) != 0 ? target[c - 1] : own;
  }
  for (uint32_t& cluster : clusters) cluster = target[cluster];
}

bool ShapeItem(KeptFace& kept, const WCHAR* chars, int n, SCRIPT_ANALYSIS analysis,
               uint32_t firstUnit, ShapedText& out) {
  ItemGlyphs item;
  HRESULT hr = Shape(kept, chars, n, analysis, item);
  // A script the font lacks is shaped as no script: each character its own glyph, 0 where the
  // font has none.
  if (hr == USP_E_SCRIPT_NOT_IN_FONT) {
    analysis.eScript = SCRIPT_UNDEFINED;
    hr = Shape(kept, chars, n, analysis, item);
  }
  if (FAILED(hr) || analysis.fNoGlyphIndex) return false;
  std::vector<int> advances(static_cast<size_t>(item.count));
  std::vector<GOFFSET> offsets(static_cast<size_t>(item.count));
  ABC abc{};
  if (FAILED(::ScriptPlace(kept.dc, &kept.cache, item.glyphs.data(), item.count,
                           item.attributes.data(), &analysis, advances.data(), offsets.data(),
                           &abc))) {
    return false;
  }
  std::vector<uint32_t> clusters = GlyphClusters(item, analysis.fRTL != 0);
  JoinMarksToBases(chars, item, clusters);
  for (size_t g = 0; g < clusters.size(); ++g) {
    // GOFFSET's dv is up the page, as in the font.
    out.glyphs.push_back(ShapedGlyph{item.glyphs[g], firstUnit + clusters[g], advances[g],
                                     offsets[g].du, offsets[g].dv});
  }
  return true;
}

bool ShapeLocked(::HDC callDc, const FaceBytes& face, const ShapeRequest& request,
                 ShapedText& out) {
  KeptFace* kept = FaceFor(callDc, face);
  if (kept == nullptr) return false;
  out.unitsPerEm = kept->unitsPerEm;
  if (request.length == 0) return true;
  const WCHAR* chars = reinterpret_cast<const WCHAR*>(request.text.data()) + request.start;
  const int n = static_cast<int>(request.length);
  // Without a state Uniscribe splits by script alone; the direction is the request's.
  std::vector<SCRIPT_ITEM> items(request.length + 1);
  int count = 0;
  if (FAILED(::ScriptItemize(chars, n, static_cast<int>(items.size()), nullptr, nullptr,
                             items.data(), &count))) {
    return false;
  }
  for (int i = 0; i < count; ++i) {
    SCRIPT_ANALYSIS analysis = items[i].a;
    analysis.fRTL = request.rightToLeft ? 1 : 0;
    analysis.fLayoutRTL = analysis.fRTL;
    analysis.fLogicalOrder = 0;
    analysis.s.uBidiLevel = analysis.fRTL;
    const int first = items[i].iCharPos;
    if (!ShapeItem(*kept, chars + first, items[i + 1].iCharPos - first, analysis,
                   request.start + static_cast<uint32_t>(first), out)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool ShapeWithUniscribe(HDC hdc, const FaceBytes& face, const ShapeRequest& request,
                        ShapedText& out) {
  out.glyphs.clear();
  const uint64_t end = uint64_t{request.start} + request.length;
  // Uniscribe counts in int; glyph buffers grow to 16 times the stretch.
  if (hdc == nullptr || end > request.text.size() || request.length > INT32_MAX / 32) {
    return false;
  }
  try {
    std::lock_guard<std::mutex> lock(g_mutex);
    return ShapeLocked(reinterpret_cast<::HDC>(hdc), face, request, out);
  } catch (const std::bad_alloc&) {
    out.glyphs.clear();
    return false;
  }
}

void ReleaseShapingFaces() {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (KeptFace& kept : g_kept) Release(kept);
}

}  // namespace tavrfndl::platform::windows
