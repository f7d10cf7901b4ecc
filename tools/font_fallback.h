// Where a run's face has no glyph for a character, the print command goes on in another
// installed face: the first that has the character in the order fontconfig ranks the faces for
// the run's face, among those the library can send. Nothing is asked of fontconfig before the
// first character that needs it; each character's face is remembered for the job.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tavrfndl::platform::posix {
class CoveringFaces;
}

namespace fndl {

class FontFallback {
 public:
  // The run's face: a family name, or a font file's path (faceIsFile).
  FontFallback(const std::string& face, bool faceIsFile, bool italic);
  ~FontFallback();
  FontFallback(const FontFallback&) = delete;
  FontFallback& operator=(const FontFallback&) = delete;

  // The rank of the face to print c in, or -1 when no face the library can send has it.
  int FaceFor(char32_t c);
  // That face's file, which the font engine opens as the face.
  const char* File(int rank) const;
  // How many units of text from offset go in that face: at least the character there, and on
  // while the run's face lacks the characters and this one has them. Blanks and punctuation
  // between two such characters go with them, so that a phrase of another script is shaped and
  // ordered as one run; marks and joiners stay with the character before them.
  size_t Stretch(std::u16string_view text, size_t offset, int rank) const;
  // The library could not send the face: it is passed over from now on.
  void Refuse(int rank);

 private:
  std::unique_ptr<tavrfndl::platform::posix::CoveringFaces> faces_;
  std::unordered_map<char32_t, int> chosen_;
  std::set<int> refused_;
};

}  // namespace fndl
