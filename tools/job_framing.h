// The PCL XL a driver writes around the library's output: the job and session opening, each
// page's opening and closing, and the job's end. Binary binding, low byte first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pclxl/format.h"

namespace fndl {

using tavrfndl::pclxl::MediaSize;

// The papers the tool knows, as its messages spell them (`fndl print --page` takes them in any
// case); their sizes are the protocol's paper table's. Executive is known only to be refused:
// the library's lines are wider.
struct PaperName {
  const char* name;
  MediaSize media;
};
inline constexpr PaperName kPaperNames[] = {
    {"A4", MediaSize::eA4Paper},          {"A3", MediaSize::eA3Paper},
    {"Letter", MediaSize::eLetterPaper},  {"Legal", MediaSize::eLegalPaper},
    {"Executive", MediaSize::eExecPaper},
};
// The name above; "?" for a paper the tool does not know.
const char* NameOf(MediaSize paper);

// Universal exit, PJL ENTER LANGUAGE, the stream header line with the comment, BeginSession
// (UnitsPerMeasure resolution in both directions, Measure inch, ErrorReport error page) and
// OpenDataSource (default source, binary low byte first).
std::vector<uint8_t> JobOpening(uint16_t resolution, const std::string& comment);
// Which side of the sheet a page is: one-sided, or the front or back of a two-sided sheet bound
// on the portrait sheet's long edge (vertical binding) or its short edge.
struct SheetSide {
  bool duplex = false, shortEdge = false, back = false;
};
// BeginPage (portrait, the paper, the side), gray color space, black brush.
std::vector<uint8_t> PageOpening(MediaSize paper, const SheetSide& side = {});
// Where a logical page goes on the sheet: back to the page's own coordinates and clip, then
// moved to origin, turned by angle degrees and scaled; an identity part is left out.
struct PagePlacement {
  int16_t originX = 0, originY = 0;
  int16_t angle = 0;
  int16_t cellX = 0, cellY = 0;  // moved again after the turn
  float scale = 1;
};
std::vector<uint8_t> PlacePage(const PagePlacement& placement);
// A filled rectangle (a rule) in the current page coordinates.
std::vector<uint8_t> FilledRectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
std::vector<uint8_t> PageClosing();
// CloseDataSource, EndSession, universal exit.
std::vector<uint8_t> JobClosing();

}  // namespace fndl
