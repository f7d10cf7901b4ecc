// Uniscribe: the Windows engine's shaper.
#pragma once

#include "platform/platform.h"

namespace tavrfndl::platform::windows {

// Shapes the request with the font selected into hdc, made again at an em of unitsPerEm pixels
// so that positions come out in font units. Without face bytes the selected font is the face.
// False when that font is not the face's bytes, when Uniscribe fails or no memory is left.
bool ShapeWithUniscribe(HDC hdc, const FaceBytes& face, const ShapeRequest& request,
                        ShapedText& out);
// Lets go of the fonts kept for shaping.
void ReleaseShapingFaces();

}  // namespace tavrfndl::platform::windows
