// The installed faces fontconfig offers for a family name, weight and slant, best first, among
// those the library can download: sfnt faces with TrueType or CFF outlines. The POSIX font engine
// takes the first it can load; the fndl tool asks the same question to say beforehand which
// family the engine will use. Both ask on fontconfig's configuration for the process, which
// fontconfig loads at the first question and keeps, so a process that does both (the tool with
// the shared library) reads the font caches once. Not exported from the shared library: the tool
// links its own copy, which meets the library's in libfontconfig.
#pragma once

#include <cstdint>

// fontconfig's own declarations, repeated so that the callers need not include its header.
typedef struct _FcConfig FcConfig;
typedef struct _FcFontSet FcFontSet;
typedef struct _FcCharSet FcCharSet;

namespace tavrfndl::platform::posix {

class SfntFaces {
 public:
  // An empty family asks for fontconfig's default one. Weight as in OS/2 (400 regular).
  SfntFaces(const char* familyUtf8, int32_t weight, bool italic) noexcept;
  ~SfntFaces();
  SfntFaces(const SfntFaces&) = delete;
  SfntFaces& operator=(const SfntFaces&) = delete;

  // Moves to the next face, the best one at the first call; false when none is left (also when
  // fontconfig could not answer).
  bool Next() noexcept;

  // The current face: its file, its index in the file (for FreeType: the upper 16 bits name an
  // instance of a variable font) and its family names, which a face has in several languages
  // and spellings (null past the last).
  const char* File() const noexcept { return file_; }
  uint32_t Index() const noexcept { return index_; }
  const char* Family(int i) const noexcept;

 private:
  FcConfig* config_ = nullptr;
  FcFontSet* sorted_ = nullptr;
  int current_ = -1;
  const char* file_ = nullptr;
  uint32_t index_ = 0;
};

// The faces a driver can go on in where its face lacks a character: every installed face in the
// order fontconfig ranks them for the face's family, weight and slant. Ranked again for a pattern
// that also asks for one character, the faces that have it come first in this same order
// (fontconfig compares character coverage before the family), so one ranking serves every
// character of a job. Only faces the library could send are offered: sfnt outlines (no bitmap
// strikes, colour bitmaps or Type 1) in a file of their own or first in a collection, since a
// face named by its file is the file's first face.
class CoveringFaces {
 public:
  // familyUtf8 as for SfntFaces. A face given as a file (null: none) is that file's face, whose
  // family is ranked for and whose characters are the face's own; fontconfig reads the file
  // when it is not one of the installed faces.
  CoveringFaces(const char* familyUtf8, const char* faceFile, int32_t weight, bool italic) noexcept;
  ~CoveringFaces();
  CoveringFaces(const CoveringFaces&) = delete;
  CoveringFaces& operator=(const CoveringFaces&) = delete;

  // Whether the face itself (the family's best sfnt face, or the file's) maps the character.
  bool FaceCovers(char32_t c) const noexcept;
  // The best-ranked face from rank `from` on that maps the character and can be sent, or -1.
  int FirstCovering(char32_t c, int from) const noexcept;
  bool Covers(int rank, char32_t c) const noexcept;
  // The file of the face at that rank (null when there is none).
  const char* File(int rank) const noexcept;

 private:
  bool Sendable(int rank) const noexcept;

  FcConfig* config_ = nullptr;
  FcFontSet* sorted_ = nullptr;
  FcCharSet* own_ = nullptr;  // the face's characters
};

// Lets fontconfig look again for fonts installed or removed since it read the font directories,
// as often as its rescan interval allows (by default every 30 seconds at most).
void RescanInstalledFaces() noexcept;

}  // namespace tavrfndl::platform::posix
