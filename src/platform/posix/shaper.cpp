// HarfBuzz reads the face from the bytes the glyphs are sent from; each face is kept for the next
// runs (its layout tables are checked once, when HarfBuzz first reads them), a few at a time.
#include "platform/posix/shaper.h"

#include <hb.h>

#include <mutex>
#include <utility>

#include "unicode/utf16.h"

namespace tavrfndl::platform::posix {
namespace {

// The kept faces form a ring of four slots: a new face goes into slot g_next, which then advances,
// so the slot filled longest ago is the next one overwritten, however recently it was used.
constexpr size_t kKeptFaces = 4;

struct FontDeleter {
  void operator()(hb_font_t* font) const { hb_font_destroy(font); }
};
struct BufferDeleter {
  void operator()(hb_buffer_t* buffer) const { hb_buffer_destroy(buffer); }
};
using FontPtr = std::unique_ptr<hb_font_t, FontDeleter>;
using BufferPtr = std::unique_ptr<hb_buffer_t, BufferDeleter>;

// holder keeps the bytes alive because the blob does not own them; data and size identify the
// face.
struct KeptFace {
  std::shared_ptr<const void> holder;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  std::shared_ptr<hb_font_t> font;
};

std::mutex g_mutex;
KeptFace g_kept[kKeptFaces];
size_t g_next = 0;

// The blob does not own the bytes: the kept face's holder does, for as long as the font lives.
std::shared_ptr<hb_font_t> MakeFont(const FaceBytes& bytes) {
  // READONLY with no destroy callback: HarfBuzz reads bytes.data in place and never frees it.
  hb_blob_t* blob = hb_blob_create_or_fail(reinterpret_cast<const char*>(bytes.data), bytes.size,
                                           HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  if (blob == nullptr) return nullptr;
  hb_face_t* face = hb_face_create(blob, 0);
  // The face holds its own reference to the blob, and the font holds one to the face, so these
  // local references can be dropped right away.
  hb_blob_destroy(blob);
  hb_font_t* font = hb_font_create(face);
  hb_face_destroy(face);
  // On failure hb_font_create gives the shared empty font rather than null, so that is the failure
  // case here.
  if (font == hb_font_get_empty()) return nullptr;
  return std::shared_ptr<hb_font_t>(font, FontDeleter());
}

std::shared_ptr<hb_font_t> FontFor(const FaceBytes& bytes) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const KeptFace& kept : g_kept) {
    // A face matches only by the same address and size; identical bytes at another address get a
    // new font.
    if (kept.font && kept.data == bytes.data && kept.size == bytes.size) return kept.font;
  }
  std::shared_ptr<hb_font_t> font = MakeFont(bytes);
  if (!font) return nullptr;
  // Overwriting a slot drops only its own references; a font already handed out lives until its
  // last shared_ptr goes.
  g_kept[g_next] = KeptFace{bytes.holder, bytes.data, bytes.size, font};
  g_next = (g_next + 1) % kKeptFaces;
  return font;
}

// Marks, digits and punctuation belong to the script around them.
bool IsNeutralScript(hb_script_t script) {
  return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
}

// The end of the stretch from start whose letters are of one script, and that script.
std::pair<uint32_t, hb_script_t> ScriptStretch(std::span<const uint16_t> text, uint32_t start,
                                               uint32_t end) {
  hb_unicode_funcs_t* hb = hb_unicode_funcs_get_default();
  // Neutrals before the first strong letter join that letter's stretch. For "12 ab שלום" the first
  // stretch runs through "12 ab " as Latin and stops at the Hebrew.
  hb_script_t script = HB_SCRIPT_COMMON;
  uint32_t i = start;
  while (i < end) {
    const unicode::Utf16Step step = unicode::CodePointAt(text, i);
    const hb_script_t s = hb_unicode_script(hb, step.codePoint);
    if (!IsNeutralScript(s)) {
      if (IsNeutralScript(script)) {
        script = s;
      } else if (s != script) {
        break;
      }
    }
    i += step.units;
  }
  return {i, script};
}

bool ShapeStretch(hb_font_t* font, hb_buffer_t* buffer, const ShapeRequest& request, uint32_t start,
                  uint32_t end, hb_script_t script, ShapedText& out) {
  hb_buffer_clear_contents(buffer);
  // The whole text goes in with the stretch as the item range, so letters join across the
  // stretch's ends and clusters index the whole text.
  hb_buffer_add_utf16(buffer, request.text.data(), static_cast<int>(request.text.size()), start,
                      static_cast<int>(end - start));
  hb_buffer_set_direction(buffer, request.rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer, script);
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(font, buffer, nullptr, 0);
  if (!hb_buffer_allocation_successful(buffer)) return false;
  unsigned int n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
  // Glyphs are appended, so the stretches' glyphs collect in out in the order the stretches were
  // shaped.
  for (unsigned int i = 0; i < n; ++i) {
    out.glyphs.push_back(ShapedGlyph{info[i].codepoint, info[i].cluster, pos[i].x_advance,
                                     pos[i].x_offset, pos[i].y_offset});
  }
  return true;
}

}  // namespace

bool ShapeWithHarfBuzz(const FaceBytes& face, const ShapeRequest& request, ShapedText& out) {
  out.glyphs.clear();
  // The sum is 64-bit so that start + length cannot wrap past the text's size.
  const uint64_t end = uint64_t{request.start} + request.length;
  if (face.data == nullptr || end > request.text.size()) return false;
  std::shared_ptr<hb_font_t> font = FontFor(face);
  if (!font) return false;
  BufferPtr buffer(hb_buffer_create());
  if (!hb_buffer_allocation_successful(buffer.get())) return false;
  hb_buffer_set_cluster_level(buffer.get(), HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
  out.unitsPerEm = hb_face_get_upem(hb_font_get_face(font.get()));
  // ScriptStretch takes at least one code point whenever start < end, so each pass moves start
  // forward.
  for (uint32_t start = request.start; start < end;) {
    const auto [stop, script] = ScriptStretch(request.text, start, static_cast<uint32_t>(end));
    if (!ShapeStretch(font.get(), buffer.get(), request, start, stop, script, out)) return false;
    start = stop;
  }
  return true;
}

void ReleaseShapingFaces() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // g_next is left as it is, so filling starts again from whichever slot it names.
  for (KeptFace& kept : g_kept) kept = KeptFace{};
}

}  // namespace tavrfndl::platform::posix
