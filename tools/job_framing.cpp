/*
 * Builds each fixed part of a PCL XL job as its own byte vector by running a chain of encoder
 * calls into a VectorSink. The caller joins the parts: JobOpening opens the session and data
 * source, and JobClosing closes them in reverse order. Between them, each sheet side goes from
 * PageOpening to PageClosing, with PlacePage and drawings such as FilledRectangle in between.
 * NameOf maps a MediaSize back to the tool's paper name.
 */
#include "job_framing.h"

#include "pclxl/encoder.h"

namespace fndl {
namespace {

namespace xl = tavrfndl::pclxl;
using xl::Attribute;
using xl::Operator;

// After the universal exit, this PJL line switches the printer to PCL XL; sizeof - 1 leaves the
// terminating NUL out of the stream.
constexpr char kEnterLanguage[] = "@PJL ENTER LANGUAGE = PCLXL\r\n";
// Gray level 0, which SetBrushSource takes as the brush colour.
constexpr uint8_t kBlack = 0;

// The bytes `build` places, in a new vector.
template <typename Build>
std::vector<uint8_t> Encode(Build build) {
  // Each call fills a fresh vector, so the pieces stay independent until the caller joins them.
  std::vector<uint8_t> bytes;
  xl::VectorSink sink(bytes);
  xl::Encoder<xl::VectorSink> encoder(sink);
  build(encoder);
  return bytes;
}

// The stream header line: the binding (low byte first), the protocol class and the comment.
std::string HeaderLine(std::string comment) {
  // Line breaks become spaces because the header must stay one line, ended by the "\n" below.
  for (char& c : comment) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  // The ')' binding character must agree with the eBinaryLowByteFirst data organisation that
  // JobOpening gives OpenDataSource.
  return ") HP-PCL XL;2;0;Comment " + comment + "\n";
}

}  // namespace

const char* NameOf(MediaSize paper) {
  for (const PaperName& known : kPaperNames) {
    if (known.media == paper) return known.name;
  }
  // "?" rather than null, so a caller can print the name of an unlisted size directly.
  return "?";
}

std::vector<uint8_t> JobOpening(uint16_t resolution, const std::string& comment) {
  const std::string header = HeaderLine(comment);
  return Encode([&](auto& job) {
    // Each attribute's value and ID come before the operator that uses them; the resolution is the
    // same on both axes, in units per inch.
    job.Raw(xl::kUniversalExit, xl::kUniversalExitLength)
        .Raw(kEnterLanguage, sizeof kEnterLanguage - 1)
        .Raw(header.data(), header.size())
        .UInt16XY(resolution, resolution)
        .Attr(Attribute::UnitsPerMeasure)
        .UByte(xl::Measure::eInch)
        .Attr(Attribute::Measure)
        .UByte(xl::ErrorReport::eErrorPage)
        .Attr(Attribute::ErrorReport)
        .Op(Operator::BeginSession)
        .UByte(xl::DataSource::eDefaultDataSource)
        .Attr(Attribute::SourceType)
        .UByte(xl::DataOrg::eBinaryLowByteFirst)
        .Attr(Attribute::DataOrg)
        .Op(Operator::OpenDataSource);
  });
}

std::vector<uint8_t> PageOpening(MediaSize paper, const SheetSide& side) {
  return Encode([&](auto& job) {
    job.UByte(xl::Orientation::ePortraitOrientation)
        .Attr(Attribute::Orientation)
        .UByte(paper)
        .Attr(Attribute::MediaSize);
    // One-sided and two-sided attributes together are an illegal combination to an interpreter.
    if (!side.duplex) {
      job.UByte(xl::SimplexPageMode::eSimplexFrontSide).Attr(Attribute::SimplexPageMode);
    } else {
      job.UByte(side.shortEdge ? xl::DuplexPageMode::eDuplexHorizontalBinding
                               : xl::DuplexPageMode::eDuplexVerticalBinding)
          .Attr(Attribute::DuplexPageMode)
          .UByte(side.back ? xl::DuplexPageSide::eBackMediaSide
                           : xl::DuplexPageSide::eFrontMediaSide)
          .Attr(Attribute::DuplexPageSide);
    }
    // Every page starts in gray with a black brush, so later paths such as FilledRectangle paint
    // black.
    job.Op(Operator::BeginPage)
        .UByte(xl::ColorSpace::eGray)
        .Attr(Attribute::ColorSpace)
        .Op(Operator::SetColorSpace)
        .UByte(kBlack)
        .Attr(Attribute::GrayLevel)
        .Op(Operator::SetBrushSource);
  });
}

std::vector<uint8_t> PlacePage(const PagePlacement& p) {
  return Encode([&](auto& job) {
    // The transform and clip are reset first, so the origin, rotation and scale of one cell never
    // add to those of the cell before.
    job.Op(Operator::SetPageDefaultCTM).Op(Operator::SetClipToPage);
    // Zero offsets and angles leave their operators out. The second SetPageOrigin comes after the
    // rotation, so the cell offset applies in the turned coordinates.
    if (p.originX || p.originY) {
      job.SInt16XY(p.originX, p.originY).Attr(Attribute::PageOrigin).Op(Operator::SetPageOrigin);
    }
    if (p.angle) job.SInt16(p.angle).Attr(Attribute::PageAngle).Op(Operator::SetPageRotation);
    if (p.cellX || p.cellY) {
      job.SInt16XY(p.cellX, p.cellY).Attr(Attribute::PageOrigin).Op(Operator::SetPageOrigin);
    }
    if (p.scale != 1) {
      job.Real32XY(p.scale, p.scale).Attr(Attribute::PageScale).Op(Operator::SetPageScale);
    }
  });
}

std::vector<uint8_t> FilledRectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  return Encode([&](auto& job) {
    // NewPath drops any earlier path, so PaintPath fills only this rectangle.
    job.Op(Operator::NewPath)
        .SInt16Box(x1, y1, x2, y2)
        .Attr(Attribute::BoundingBox)
        .Op(Operator::RectanglePath)
        .Op(Operator::PaintPath);
  });
}

std::vector<uint8_t> PageClosing() {
  return Encode([](auto& job) { job.Op(Operator::EndPage); });
}

std::vector<uint8_t> JobClosing() {
  return Encode([](auto& job) {
    // The closing mirrors JobOpening, and the final universal exit hands the printer back to PJL.
    job.Op(Operator::CloseDataSource)
        .Op(Operator::EndSession)
        .Raw(xl::kUniversalExit, xl::kUniversalExitLength);
  });
}

}  // namespace fndl
