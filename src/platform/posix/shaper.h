// HarfBuzz and FriBidi: the POSIX engine's shaper and the bidirectional algorithm.
#pragma once

#include "platform/shaping.h"

namespace tavrfndl::platform::posix {

// Shapes the request on the face's bytes (face 0), split into stretches of one script each.
// False when HarfBuzz cannot read the face or no memory is left.
bool ShapeWithHarfBuzz(const FaceBytes& face, const ShapeRequest& request, ShapedText& out);
// Lets go of the faces kept for shaping.
void ReleaseShapingFaces();

}  // namespace tavrfndl::platform::posix
