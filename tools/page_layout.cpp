#include "page_layout.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "text_utf.h"
#include "unicode/utf8.h"

namespace fndl {
namespace {

// The view a grid of logical pages is laid out in: the sheet as it stands, or turned a quarter
// counterclockwise (its top on the sheet's left edge, as a landscape page reads).
struct View {
  bool turned = false;
  int32_t width = 0, height = 0;
  uint32_t columns = 1, rows = 1;
};

View ViewFor(const SheetOptions& options, int32_t width, int32_t height) {
  View view;
  // Two portrait pages stand side by side on a landscape view, two landscape ones one above the
  // other on a portrait view; one or four keep the logical page's own orientation.
  view.turned = options.numberUp == 2 ? !options.landscape : options.landscape;
  view.width = view.turned ? height : width;
  view.height = view.turned ? width : height;
  if (options.numberUp == 4) {
    view.columns = view.rows = 2;
  } else if (options.numberUp == 2) {
    (view.width > view.height ? view.columns : view.rows) = 2;
  }
  return view;
}

// Bold text of so many characters, guessed wide: too wide a guess leaves a gap, too narrow a one
// would wrap the header's line.
int32_t HeaderWidth(size_t characters, int32_t em) {
  return static_cast<int32_t>(characters) * em * 7 / 10;
}

// The title in at most `width` units, cut with an ellipsis.
std::u16string FitTitle(const std::string& title, int32_t width, int32_t em) {
  std::u16string text = Utf8ToUtf16(title);
  size_t room = static_cast<size_t>(std::max(0, width) / std::max(1, HeaderWidth(1, em)));
  if (text.size() <= room) return text;
  if (room == 0) return u"";
  text.resize(room - 1);
  if (!text.empty() && tavrfndl::unicode::IsHighSurrogate(text.back())) text.pop_back();
  return text + u"\u2026";
}

}  // namespace

HeaderLine LayOutHeader(const std::string& title, const std::string& date, size_t page,
                        size_t pages, int32_t left, int32_t right, int32_t em) {
  HeaderLine line;
  std::string number =
      "Page " + std::to_string(page) + " of " + (pages ? std::to_string(pages) : "?");
  line.number = Utf8ToUtf16(number);
  line.numberX = std::max(left, right - HeaderWidth(number.size(), em));
  line.title = FitTitle(title, line.numberX - em - left, em);
  line.date = Utf8ToUtf16(date);
  int32_t dateX = std::max(left, (left + right - HeaderWidth(date.size(), em)) / 2);
  // A long title takes the date's place.
  if (HeaderWidth(line.title.size(), em) + em <= dateX - left &&
      dateX + HeaderWidth(date.size(), em) + em <= line.numberX) {
    line.dateX = dateX;
  }
  return line;
}

std::string Today() {
  std::time_t now = std::time(nullptr);
  char text[32] = "";
  if (const std::tm* local = std::localtime(&now)) {
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", local);
  }
  return text;
}

SheetLayout::SheetLayout(const SheetOptions& options, uint32_t unitsPerInch)
    : options_(options), unitsPerInch_(unitsPerInch) {
  const tavrfndl::pclxl::Paper* paper =
      tavrfndl::pclxl::PaperOf(static_cast<uint8_t>(options.paper));
  if (paper) {
    width_ = static_cast<int32_t>(paper->Width(unitsPerInch));
    height_ = static_cast<int32_t>(paper->Height(unitsPerInch));
  }
}

bool ParseNumberUpLayout(std::string_view name, NumberUpLayout& layout) {
  if (name.size() != 4) return false;
  const auto horizontal = [](std::string_view d) { return d == "lr" || d == "rl"; };
  const auto vertical = [](std::string_view d) { return d == "tb" || d == "bt"; };
  const std::string_view first = name.substr(0, 2), second = name.substr(2);
  if (!(horizontal(first) && vertical(second)) && !(vertical(first) && horizontal(second))) {
    return false;
  }
  layout.columnsFirst = vertical(first);
  layout.rightToLeft = first == "rl" || second == "rl";
  layout.bottomToTop = first == "bt" || second == "bt";
  return true;
}

PagePlacement SheetLayout::PlacementOf(uint32_t slot) const {
  const View view = ViewFor(options_, width_, height_);
  const double pageWidth = options_.landscape ? height_ : width_;
  const double pageHeight = options_.landscape ? width_ : height_;
  const double cellWidth = double(view.width) / view.columns;
  const double cellHeight = double(view.height) / view.rows;
  const double scale = std::min(cellWidth / pageWidth, cellHeight / pageHeight);
  PagePlacement placement;
  if (view.turned) {
    placement.originY = static_cast<int16_t>(height_);
    placement.angle = 90;
  }
  // Centred in its cell, the cells in the layout's order.
  const NumberUpLayout& order = options_.layout;
  uint32_t column = order.columnsFirst ? slot / view.rows : slot % view.columns;
  uint32_t row = order.columnsFirst ? slot % view.rows : slot / view.columns;
  if (order.rightToLeft) column = view.columns - 1 - column;
  if (order.bottomToTop) row = view.rows - 1 - row;
  placement.cellX =
      static_cast<int16_t>(std::lround(column * cellWidth + (cellWidth - scale * pageWidth) / 2));
  placement.cellY =
      static_cast<int16_t>(std::lround(row * cellHeight + (cellHeight - scale * pageHeight) / 2));
  placement.scale = static_cast<float>(scale);
  return placement;
}

void SheetLayout::BeginSide(std::vector<uint8_t>& bytes) {
  auto append = [&](const std::vector<uint8_t>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
  };
  SheetSide side{options_.duplex != Duplex::kOff, options_.duplex == Duplex::kShortEdge};
  if (sides_ > 0) append(PageClosing());
  side.back = side.duplex && sides_ % 2 == 1;
  if (copyStarts_ && side.back) {
    // A copy that ended on a front leaves that sheet's back blank.
    append(PageOpening(options_.paper, side));
    append(PageClosing());
    ++sides_;
    side.back = false;
  }
  append(PageOpening(options_.paper, side));
  ++sides_;
  slot_ = 0;
  copyStarts_ = false;
}

std::vector<uint8_t> SheetLayout::NextPage() {
  std::vector<uint8_t> bytes;
  if (sides_ == 0 || copyStarts_ || slot_ == options_.numberUp) BeginSide(bytes);
  if (Transformed()) {
    PagePlacement placement = PlacementOf(slot_);
    std::vector<uint8_t> place = PlacePage(placement);
    bytes.insert(bytes.end(), place.begin(), place.end());
    if (options_.numberUp > 1) {
      std::vector<uint8_t> border = BorderLines(placement.scale);
      bytes.insert(bytes.end(), border.begin(), border.end());
    }
  }
  ++slot_;
  return bytes;
}

// Filled bars inside the page's edge, in its own units: a thin line is a quarter point on the
// sheet, a thick one a point, and a double border two lines a line's width apart. Bars need
// no pen, so the library's pen and brush stay as they were.
std::vector<uint8_t> SheetLayout::BorderLines(double scale) const {
  std::vector<uint8_t> bytes;
  const Border border = options_.border;
  if (border == Border::kNone || !(scale > 0)) return bytes;
  const bool thick = border == Border::kSingleThick || border == Border::kDoubleThick;
  const int lines = border == Border::kDouble || border == Border::kDoubleThick ? 2 : 1;
  const double pointsWide = thick ? 1 : 0.25;
  const auto t =
      static_cast<int16_t>(std::max(1L, std::lround(pointsWide * unitsPerInch_ / 72 / scale)));
  const auto w = static_cast<int16_t>(options_.landscape ? height_ : width_);
  const auto h = static_cast<int16_t>(options_.landscape ? width_ : height_);
  for (int line = 0; line < lines; ++line) {
    const auto i = static_cast<int16_t>(line * 2 * t);
    for (const std::vector<uint8_t>& bar :
         {FilledRectangle(i, i, w - i, i + t), FilledRectangle(i, h - i - t, w - i, h - i),
          FilledRectangle(i, i, i + t, h - i), FilledRectangle(w - i - t, i, w - i, h - i)}) {
      bytes.insert(bytes.end(), bar.begin(), bar.end());
    }
  }
  return bytes;
}

std::vector<uint8_t> SheetLayout::Finish() {
  return sides_ > 0 ? PageClosing() : std::vector<uint8_t>{};
}

}  // namespace fndl
