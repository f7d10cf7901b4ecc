#include "platform/posix/face_query.h"

#include <fontconfig/fontconfig.h>

#include <cstring>

namespace tavrfndl::platform::posix {
namespace {

FcPattern* Request(FcConfig* config, const char* family, int32_t weight, bool italic) {
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return nullptr;
  if (*family != '\0') {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  }
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  return pattern;
}

// A Type 1 or bitmap face of the name is passed over for the next in fontconfig's order, which is
// the family's sfnt face when it has one; fontconfig's format element would rank the format
// above the family instead.
bool IsSfnt(const FcPattern* face) {
  FcChar8* format = nullptr;
  if (FcPatternGetString(face, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
  const char* name = reinterpret_cast<const char*>(format);
  return std::strcmp(name, "TrueType") == 0 || std::strcmp(name, "CFF") == 0;
}

}  // namespace

SfntFaces::SfntFaces(const char* familyUtf8, int32_t weight, bool italic) noexcept {
  // The process's configuration: loaded by the first caller in the process, held while the
  // answer is read.
  config_ = FcConfigReference(nullptr);
  if (config_ == nullptr) return;
  FcPattern* request = Request(config_, familyUtf8, weight, italic);
  if (request == nullptr) return;
  FcResult result = FcResultNoMatch;
  sorted_ = FcFontSort(config_, request, FcTrue, nullptr, &result);
  FcPatternDestroy(request);
}

SfntFaces::~SfntFaces() {
  if (sorted_ != nullptr) FcFontSetDestroy(sorted_);
  // Lets go of this reference only: the configuration stays fontconfig's, for the next question.
  if (config_ != nullptr) FcConfigDestroy(config_);
}

bool SfntFaces::Next() noexcept {
  if (sorted_ == nullptr) return false;
  while (++current_ < sorted_->nfont) {
    const FcPattern* face = sorted_->fonts[current_];
    FcChar8* file = nullptr;
    if (!IsSfnt(face) || FcPatternGetString(face, FC_FILE, 0, &file) != FcResultMatch) continue;
    int index = 0;
    if (FcPatternGetInteger(face, FC_INDEX, 0, &index) != FcResultMatch || index < 0) index = 0;
    file_ = reinterpret_cast<const char*>(file);
    index_ = static_cast<uint32_t>(index);
    return true;
  }
  current_ = sorted_->nfont;
  return false;
}

const char* SfntFaces::Family(int i) const noexcept {
  if (sorted_ == nullptr || current_ < 0 || current_ >= sorted_->nfont) return nullptr;
  FcChar8* name = nullptr;
  if (FcPatternGetString(sorted_->fonts[current_], FC_FAMILY, i, &name) != FcResultMatch) {
    return nullptr;
  }
  return reinterpret_cast<const char*>(name);
}

namespace {

// The installed face of that file (its first face), or the file read now when it is not one:
// its family names and characters. Null when neither answers.
FcPattern* FileFace(FcConfig* config, const char* file) {
  FcPattern* wanted = FcPatternBuild(nullptr, FC_FILE, FcTypeString, file, FC_INDEX, FcTypeInteger,
                                     0, static_cast<char*>(nullptr));
  FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, FC_CHARSET, static_cast<char*>(nullptr));
  FcFontSet* found = wanted && fields ? FcFontList(config, wanted, fields) : nullptr;
  FcPattern* face = nullptr;
  if (found != nullptr && found->nfont > 0) {
    face = found->fonts[0];
    FcPatternReference(face);
  }
  if (found != nullptr) FcFontSetDestroy(found);
  if (fields != nullptr) FcObjectSetDestroy(fields);
  if (wanted != nullptr) FcPatternDestroy(wanted);
  if (face != nullptr) return face;
  int faces = 0;
  return FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file), 0, nullptr, &faces);
}

FcCharSet* CharactersOf(const FcPattern* face) {
  FcCharSet* characters = nullptr;
  if (face == nullptr || FcPatternGetCharSet(face, FC_CHARSET, 0, &characters) != FcResultMatch) {
    return nullptr;
  }
  return FcCharSetCopy(characters);  // a reference, held as long as the answer
}

}  // namespace

CoveringFaces::CoveringFaces(const char* familyUtf8, const char* faceFile, int32_t weight,
                             bool italic) noexcept {
  config_ = FcConfigReference(nullptr);
  if (config_ == nullptr) return;
  FcPattern* file = faceFile != nullptr ? FileFace(config_, faceFile) : nullptr;
  FcChar8* fileFamily = nullptr;
  if (file != nullptr && FcPatternGetString(file, FC_FAMILY, 0, &fileFamily) == FcResultMatch) {
    familyUtf8 = reinterpret_cast<const char*>(fileFamily);
  }
  if (file != nullptr) own_ = CharactersOf(file);
  FcPattern* request = Request(config_, familyUtf8, weight, italic);
  if (file != nullptr) FcPatternDestroy(file);
  if (request == nullptr) return;
  FcResult result = FcResultNoMatch;
  // Untrimmed: a face that adds no character to those ranked above it may still be the first
  // of them that the library can send.
  sorted_ = FcFontSort(config_, request, FcFalse, nullptr, &result);
  FcPatternDestroy(request);
  if (faceFile != nullptr || sorted_ == nullptr) return;
  // The font engine's face for the family: the first sfnt face, as SfntFaces offers it.
  for (int rank = 0; rank < sorted_->nfont && own_ == nullptr; ++rank) {
    if (IsSfnt(sorted_->fonts[rank])) own_ = CharactersOf(sorted_->fonts[rank]);
  }
}

CoveringFaces::~CoveringFaces() {
  if (own_ != nullptr) FcCharSetDestroy(own_);
  if (sorted_ != nullptr) FcFontSetDestroy(sorted_);
  if (config_ != nullptr) FcConfigDestroy(config_);
}

bool CoveringFaces::FaceCovers(char32_t c) const noexcept {
  return own_ != nullptr && FcCharSetHasChar(own_, c);
}

bool CoveringFaces::Covers(int rank, char32_t c) const noexcept {
  if (sorted_ == nullptr || rank < 0 || rank >= sorted_->nfont) return false;
  FcCharSet* characters = nullptr;
  return FcPatternGetCharSet(sorted_->fonts[rank], FC_CHARSET, 0, &characters) == FcResultMatch &&
         FcCharSetHasChar(characters, c);
}

// Outlines the library can send, named by a file whose first face they are.
bool CoveringFaces::Sendable(int rank) const noexcept {
  const FcPattern* face = sorted_->fonts[rank];
  FcBool outline = FcFalse;
  int index = -1;
  return IsSfnt(face) && FcPatternGetBool(face, FC_OUTLINE, 0, &outline) == FcResultMatch &&
         outline == FcTrue && FcPatternGetInteger(face, FC_INDEX, 0, &index) == FcResultMatch &&
         index == 0 && File(rank) != nullptr;
}

int CoveringFaces::FirstCovering(char32_t c, int from) const noexcept {
  if (sorted_ == nullptr) return -1;
  for (int rank = from < 0 ? 0 : from; rank < sorted_->nfont; ++rank) {
    if (Covers(rank, c) && Sendable(rank)) return rank;
  }
  return -1;
}

const char* CoveringFaces::File(int rank) const noexcept {
  if (sorted_ == nullptr || rank < 0 || rank >= sorted_->nfont) return nullptr;
  FcChar8* file = nullptr;
  if (FcPatternGetString(sorted_->fonts[rank], FC_FILE, 0, &file) != FcResultMatch) return nullptr;
  return reinterpret_cast<const char*>(file);
}

void RescanInstalledFaces() noexcept {
  FcInitBringUptoDate();
}

}  // namespace tavrfndl::platform::posix
