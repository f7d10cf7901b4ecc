// The operators the tool writes around the library's output read back as written: the types and
// values of the session, data source and page attributes, through the library's reader.
#include <gtest/gtest.h>

#include "job_framing.h"
#include "support/xl_ops.h"
#include "tool_harness.h"

namespace fndl::test {
namespace {

using tavrfndl::testing::ExpectedOp;
using T = DataType;
using A = Attribute;

// Builds a whole job from the tool's framing pieces and checks, through the library's reader, that
// each operator comes back in order with the expected attribute types and values.
TEST(JobFraming, ReadsBackAsWritten) {
  std::vector<uint8_t> job = JobOpening(1200, "a comment");
  // Two pages: a plain simplex one, then a duplex back side bound on the short edge that is also
  // placed and gets one filled rectangle, so both BeginPage forms are covered.
  for (const std::vector<uint8_t>& part :
       {PageOpening(MediaSize::eA3Paper), PageClosing(),
        PageOpening(MediaSize::eA3Paper, {.duplex = true, .shortEdge = true, .back = true}),
        PlacePage({.originY = 7015, .angle = 90, .cellX = 10, .cellY = -20, .scale = 0.5f}),
        FilledRectangle(1, 2, 3, 4), PageClosing(), JobClosing()}) {
    // The parts are appended in list order, which must match the order of the expected operators
    // below.
    job.insert(job.end(), part.begin(), part.end());
  }
  // The expected values are written as doubles, so the enum is cast once here and reused for both
  // pages.
  const auto media = static_cast<double>(MediaSize::eA3Paper);
  // PlacePage with originY 7015, angle 90, cell (10, -20) and scale 0.5 is expected to become
  // SetPageDefaultCTM, SetClipToPage, origin (0, 7015), rotation 90, origin (10, -20), then one
  // real32_xy scale of (0.5, 0.5).
  const std::vector<ExpectedOp> expected = {
      {Operator::BeginSession,
       {{A::UnitsPerMeasure, T::uint16_xy, {1200, 1200}},
        {A::Measure, T::ubyte, {0}},
        {A::ErrorReport, T::ubyte, {static_cast<double>(ErrorReport::eErrorPage)}}}},
      {Operator::OpenDataSource,
       {{A::SourceType, T::ubyte, {0}},
        {A::DataOrg, T::ubyte, {static_cast<double>(DataOrg::eBinaryLowByteFirst)}}}},
      {Operator::BeginPage,
       {{A::Orientation, T::ubyte, {0}},
        {A::MediaSize, T::ubyte, {media}},
        {A::SimplexPageMode, T::ubyte, {0}}}},
      {Operator::SetColorSpace,
       {{A::ColorSpace, T::ubyte, {static_cast<double>(ColorSpace::eGray)}}}},
      {Operator::SetBrushSource, {{A::GrayLevel, T::ubyte, {0}}}},
      {Operator::EndPage, {}},
      // A back side bound on the short edge, and never SimplexPageMode with it.
      {Operator::BeginPage,
       {{A::Orientation, T::ubyte, {0}},
        {A::MediaSize, T::ubyte, {media}},
        {A::DuplexPageMode,
         T::ubyte,
         {static_cast<double>(DuplexPageMode::eDuplexHorizontalBinding)}},
        {A::DuplexPageSide, T::ubyte, {static_cast<double>(DuplexPageSide::eBackMediaSide)}}}},
      {Operator::SetColorSpace,
       {{A::ColorSpace, T::ubyte, {static_cast<double>(ColorSpace::eGray)}}}},
      {Operator::SetBrushSource, {{A::GrayLevel, T::ubyte, {0}}}},
      {Operator::SetPageDefaultCTM, {}},
      {Operator::SetClipToPage, {}},
      {Operator::SetPageOrigin, {{A::PageOrigin, T::sint16_xy, {0, 7015}}}},
      {Operator::SetPageRotation, {{A::PageAngle, T::sint16, {90}}}},
      {Operator::SetPageOrigin, {{A::PageOrigin, T::sint16_xy, {10, -20}}}},
      {Operator::SetPageScale, {{A::PageScale, T::real32_xy, {0.5, 0.5}}}},
      {Operator::NewPath, {}},
      {Operator::RectanglePath, {{A::BoundingBox, T::sint16_box, {1, 2, 3, 4}}}},
      {Operator::PaintPath, {}},
      {Operator::EndPage, {}},
      {Operator::CloseDataSource, {}},
      {Operator::EndSession, {}},
  };
  // An empty string means every operator matched; otherwise the returned text describes the
  // mismatch and is shown as the failure.
  EXPECT_EQ(tavrfndl::testing::ReadsBackAs(job, expected, true), "");
}

}  // namespace
}  // namespace fndl::test
