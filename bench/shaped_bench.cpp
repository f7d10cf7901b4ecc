// Shaped text in steady state: a 100-character Arabic run (joined, right to left, with its own
// contextual forms under spare codes) against a Latin run of the same length in the same face,
// both with every glyph already on the printer. The shaper's own share is measured apart: the
// bidi levels and the shaping of the same run, without download or page records.
#include <benchmark/benchmark.h>

#include <string>

#include "scenario.h"
#include "softfont/shaping.h"

namespace tavrfndl::bench {
namespace {

constexpr char16_t kArabic[] =
    u"في البدء خلق الله السماوات والأرض وكانت الأرض خربة وخالية وعلى وجه الغمر ظلمة وروح الله يرف على وجه ";
constexpr char16_t kLatin[] =
    u"In the beginning God created the heaven and the earth. And the earth was without form, and void; and";
static_assert(sizeof kArabic / sizeof kArabic[0] == 101, "a 100-character Arabic run");
static_assert(sizeof kLatin / sizeof kLatin[0] == 101, "a 100-character Latin run");

constexpr int32_t kCursorX = 100;
constexpr int32_t kCursorY = 1000;
constexpr int64_t kRemoveEvery = 512;

struct ShapedMode {
  const char* name;
  int32_t bTTE;
  const char* font;
  uint32_t fontId;
};

// One line each: 8 point at 600 dpi, or FontHeight 80 at 300 dpi in file mode.
constexpr ShapedMode kFileMode = {"file", 1, kDejaVuSans, 0x200};
constexpr ShapedMode kEngineMode = {"engine", 0, "DejaVu Sans", 0x201};

struct Run {
  PAGEINFOW page{};
  TEXTINFOW text{};
};

int32_t Call(const Run& run) {
  PAGEINFOW page = run.page;
  TEXTINFOW text = run.text;
  FNDLSetCursor(&kCursorX, &kCursorY);
  return FNDLFontDownloadW(&text, &page);
}

// Both runs in one font number, so that both steady runs select the same font.
std::string Prepare(const ShapedMode& mode, Run& arabic, Run& latin, std::string& out) {
  if (std::string e = EnsureStandingFont(); !e.empty()) return e;
  out = TempPath(std::string("shaped-") + mode.name + ".pxl");
  arabic.page = MakePage(mode.font, out, mode.fontId, mode.bTTE ? 300 : 600, 50, mode.bTTE);
  latin.page = arabic.page;
  arabic.text = MakeText(kArabic, 80);
  latin.text = MakeText(kLatin, 80);
  if (Call(arabic) != FNDL_RESULT_OK || Call(latin) != FNDL_RESULT_OK) return "a first run failed";
  RemoveFile(out);
  return {};
}

void ShapedOverLatin(benchmark::State& state, const ShapedMode& mode) {
  Run arabic, latin;
  std::string out;
  if (std::string e = Prepare(mode, arabic, latin, out); !e.empty()) {
    state.SkipWithError(e.c_str());
    return;
  }
  Paired paired;
  int64_t sinceRemoval = 0;
  for (auto _ : state) {
    double shaped = 0, plain = 0;
    for (const bool arabicFirst : {paired.MeasuredFirst(), !paired.MeasuredFirst()}) {
      const Clock::time_point t0 = Clock::now();
      const int32_t result = Call(arabicFirst ? arabic : latin);
      (arabicFirst ? shaped : plain) = SecondsBetween(t0, Clock::now());
      if (result != FNDL_RESULT_OK) state.SkipWithError("a steady run failed");
    }
    paired.Add(shaped, plain);
    state.SetIterationTime(shaped);
    if (++sinceRemoval == kRemoveEvery) {
      RemoveFile(out);
      sinceRemoval = 0;
    }
  }
  RemoveFile(out);
  paired.Report(state, "latin", 3.0);
}

// The shaper alone on the Arabic run, from the same face file: its share of a shaped run.
void ShaperAlone(benchmark::State& state) {
  FontSource source;
  source.bTTE = true;
  source.path = kDejaVuSans;
  const std::u16string text(kArabic);
  const std::span<const uint16_t> units(reinterpret_cast<const uint16_t*>(text.data()),
                                        text.size());
  for (auto _ : state) {
    ShapedRun run;
    const Clock::time_point t0 = Clock::now();
    const bool ok = ShapeRunText(source, units, 0, run);
    state.SetIterationTime(SecondsBetween(t0, Clock::now()));
    if (!ok) state.SkipWithError("the run could not be shaped");
  }
}

BENCHMARK_CAPTURE(ShapedOverLatin, file, kFileMode)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ShapedOverLatin, engine, kEngineMode)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(ShaperAlone)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavrfndl::bench
