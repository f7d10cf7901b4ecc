// How the logical pages of a print job go onto sheets: one, two or four to a sheet side, turned
// for landscape, on one side or both. The library always draws a logical page in the same page
// units (its clip box 0, 0, 4900, 6400); a logical page is placed with the page transforms,
// under which each run's clip rectangle stays inside that page's own place on the sheet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "job_framing.h"

namespace fndl {

enum class Duplex { kOff, kLongEdge, kShortEdge };
// CUPS's page-border: lines around each page placed two or four to a side.
enum class Border { kNone, kSingle, kSingleThick, kDouble, kDoubleThick };
struct BorderName {
  const char* name;  // as CUPS spells the option's values
  Border border;
};
inline constexpr BorderName kBorderNames[] = {{"none", Border::kNone},
                                              {"single", Border::kSingle},
                                              {"single-thick", Border::kSingleThick},
                                              {"double", Border::kDouble},
                                              {"double-thick", Border::kDoubleThick}};

// CUPS's number-up-layout: the order of the pages on a side as its reader sees it.
struct NumberUpLayout {
  bool columnsFirst = false;  // down (or up) each column before the next, "tb" or "bt" first
  bool rightToLeft = false;   // "rl"
  bool bottomToTop = false;   // "bt"
};
// "lrtb" (the default: rows left to right, top to bottom), "rltb", "tblr" and the other five
// pairings of a horizontal with a vertical direction; false for anything else.
bool ParseNumberUpLayout(std::string_view name, NumberUpLayout& layout);

struct SheetOptions {
  MediaSize paper = MediaSize::eA4Paper;
  uint32_t numberUp = 1;  // 1, 2 or 4
  bool landscape = false;
  Duplex duplex = Duplex::kOff;
  Border border = Border::kNone;
  NumberUpLayout layout;
};

class SheetLayout {
 public:
  SheetLayout(const SheetOptions& options, uint32_t unitsPerInch);

  // The framing in front of the next logical page: its place on the sheet side begun, or the
  // end of that side and the start of the next.
  std::vector<uint8_t> NextPage();
  // The next logical page starts a copy of its own: on a new sheet, and on its front.
  void StartCopy() { copyStarts_ = true; }
  // The end of the last side.
  std::vector<uint8_t> Finish();

  // Sheet sides begun, blank backs included: what a printer counts.
  size_t sides() const { return sides_; }
  // The placement of a logical page on its side.
  PagePlacement PlacementOf(uint32_t slot) const;

 private:
  void BeginSide(std::vector<uint8_t>& bytes);
  std::vector<uint8_t> BorderLines(double scale) const;
  bool Transformed() const { return options_.numberUp > 1 || options_.landscape; }

  SheetOptions options_;
  uint32_t unitsPerInch_;
  int32_t width_ = 0, height_ = 0;  // the portrait sheet in page units
  uint32_t slot_ = 0;               // logical pages on the side begun
  size_t sides_ = 0;
  bool copyStarts_ = false;
};

// A page header's line, laid out before the library has written it, so with a generous guess
// of the text's width: the title on the left (cut with an ellipsis where it would reach the page
// number), the date in the middle where there is room (dateX -1 where there is none), and
// "Page N of M" ending at the right limit ("of ?" while M is not known).
struct HeaderLine {
  std::u16string title, date, number;
  int32_t dateX = -1, numberX = 0;
};
HeaderLine LayOutHeader(const std::string& title, const std::string& date, size_t page,
                        size_t pages, int32_t left, int32_t right, int32_t em);
// The local date and time as a header shows it.
std::string Today();

}  // namespace fndl
