// Right-to-left paragraphs end at the right limit of their lines, as paps sets them. The library
// writes each line from its start x (the cursor, or the run's start for the lines it breaks), so
// a line's width is known only once it is written: the aligner reads each line back from the
// library's output (its SetCursor, the spacings of its Text operators and its underline bar)
// and, when the paragraph is done, moves every line right in the job file, in place. Line
// breaks do not depend on where a line ends, so they stay what the library chose. The page
// header's "Page N of M" is moved the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "pclxl/xlstream_reader.h"

namespace fndl {

// The direction of a paragraph as the library resolves a run's (its first strong character).
bool IsRightToLeft(std::u16string_view paragraph);

class RightAligner {
 public:
  // A paragraph starts; only one to be aligned (a right-to-left one) is noted and moved.
  void Begin(bool align);
  // An operator of the library's output, read from base bytes into the job file.
  void Note(const tavrfndl::pclxl::XlOperator& op, size_t base);
  // Moves each line so that it ends at limit; false (with error) when the file cannot be
  // changed. A line that the library wrote in a form not read here is left where it is.
  bool Finish(const std::string& path, int32_t limit, std::string& error);

 private:
  // Where a coordinate the library wrote stands in the job file.
  struct Field {
    size_t offset = 0;
    bool bigEndian = false;
    int32_t value = 0;
  };
  // What one SetCursor starts: a line, or the part of a line one run wrote.
  struct Line {
    int32_t y = 0, start = 0, end = 0;
    bool movable = true;
    std::vector<Field> xs;  // its cursor's x and the x edges of its underline bar
  };
  void AddX(const tavrfndl::pclxl::XlAttribute& attribute, size_t base, unsigned index);
  bool Place(std::FILE* file, size_t first, size_t last, int32_t limit) const;

  bool active_ = false;
  std::vector<Line> lines_;
};

}  // namespace fndl
