/*
 * Runs the fndl executable, or any program, in a child process whose stdin comes from a file or
 * /dev/null and whose stdout and stderr go to files in a scratch directory, then reads them back
 * into a ToolRun. ScratchDir makes a unique temporary directory and deletes it with its contents
 * on destruction. ReadJobBytes parses a PCL XL stream into a Job's operator list, passing each
 * operator to the job's font tracker, and SidesOf walks those operators to group text and page
 * placement under each BeginPage. XlBuilder appends encoded attributes and operators, and Job()
 * wraps them in a PJL envelope. SoftFontHeader and CharRecord build the big-endian payloads for
 * font downloads.
 */
#include "tool_harness.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "pclxl/format.h"

namespace fndl::test {
namespace {

// An unreadable path gives an empty string, since the failed stream yields no characters.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

ToolRun RunFndl(const std::vector<std::string>& args, const std::string& stdinPath,
                const std::string& workDir) {
  // The executable path goes first because it becomes argv[0], and execv does not search PATH.
  std::vector<std::string> all = {FNDL_EXECUTABLE};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram(all, stdinPath, workDir);
}

ToolRun RunProgram(const std::vector<std::string>& program, const std::string& stdinPath,
                   const std::string& workDir) {
  // The captured output lives in this directory until Slurp has read it; the destructor then
  // removes it.
  ScratchDir io;
  std::string outPath = io.Path("stdout"), errPath = io.Path("stderr");
  std::vector<std::string> all = program;
  std::vector<char*> argv;
  // execv needs non-const char*, so argv points into the copy `all`, which must outlive the exec
  // call.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  ToolRun run;
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The files are opened before the chdir below, so a relative stdinPath resolves against the
    // caller's directory.
    int in = open(stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Any setup failure ends the child with 127, which is also what a failed execv gives. _exit
    // skips the atexit handlers and stdio buffers inherited from the parent.
    if (in < 0 || out < 0 || err < 0) _exit(127);
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  // waitpid is retried while it fails, such as when a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0) {
  }
  run.exited = WIFEXITED(status);
  // A child killed by a signal reports exited false and status -1.
  run.status = run.exited ? WEXITSTATUS(status) : -1;
  run.out = Slurp(outPath);
  run.err = Slurp(errPath);
  return run;
}

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X's in place, which is
  // why the pattern is copied into a writable buffer.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/fndl-test-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
  path_ = name.data();
}

ScratchDir::~ScratchDir() {
  // This uses the error_code overload so that the destructor never throws.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::string text = Slurp(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

bool Exists(const std::string& path) {
  return std::filesystem::exists(path);
}

size_t Job::Count(Operator tag) const {
  size_t n = 0;
  for (const XlOperator& op : ops) n += op.tag == tag;
  return n;
}

namespace {

// Returns the attribute's first number truncated to int, or `absent` when the operator lacks the
// attribute.
int Scalar(const XlOperator& op, Attribute id, int absent = -1) {
  const XlAttribute* attr = op.Find(id);
  return attr ? static_cast<int>(attr->value.number[0]) : absent;
}

// Composes one page operator into the affine matrix, where x' = a·x + c·y + e and y' = b·x + d·y +
// f. Starting from identity, origin (0, 7000), then 90°, then scale 0.5 give a=0, b=-0.5, c=0.5,
// d=0 and e=0, f=7000, so x' = y/2 and y' = 7000 - x/2.
void ReadPlacement(const XlOperator& op, SheetSideRead::Placed& m) {
  const XlAttribute* origin = op.Find(Attribute::PageOrigin);
  if (op.tag == Operator::SetPageOrigin && origin) {
    double x = origin->value.number[0], y = origin->value.number[1];
    // The origin is a translation in the current coordinates, so it passes through the existing
    // matrix before being added.
    m.e += m.a * x + m.c * y;
    m.f += m.b * x + m.d * y;
  }
  if (op.tag == Operator::SetPageRotation) {
    // The angle accumulates in whole degrees because Scalar truncates.
    m.angle += Scalar(op, Attribute::PageAngle, 0);
    double t = Scalar(op, Attribute::PageAngle, 0) * 3.14159265358979 / 180;
    double cs = std::cos(t), sn = std::sin(t);
    m = {m.a * cs - m.c * sn,
         m.b * cs - m.d * sn,
         m.a * sn + m.c * cs,
         m.b * sn + m.d * cs,
         m.e,
         m.f,
         m.angle};
  }
  const XlAttribute* scale = op.Find(Attribute::PageScale);
  if (op.tag == Operator::SetPageScale && scale) {
    double sx = scale->value.number[0], sy = scale->value.number[1];
    // The x scale multiplies the first column (a, b) and the y scale the second (c, d), with the
    // translation kept.
    m = {m.a * sx, m.b * sx, m.c * sy, m.d * sy, m.e, m.f, m.angle};
  }
}

}  // namespace

// Each BeginPage starts a side, and operators before the first one are ignored. Within a side,
// each SetPageDefaultCTM starts a new placed page, and placement operators only count once a page
// exists. Text characters are collected for the whole side regardless.
std::vector<SheetSideRead> SidesOf(const Job& job) {
  std::vector<SheetSideRead> sides;
  for (const XlOperator& op : job.ops) {
    if (op.tag == Operator::BeginPage) {
      SheetSideRead side;
      // Each mode is -1 when BeginPage does not carry it.
      side.simplex = Scalar(op, Attribute::SimplexPageMode);
      side.duplexMode = Scalar(op, Attribute::DuplexPageMode);
      side.duplexSide = Scalar(op, Attribute::DuplexPageSide);
      sides.push_back(side);
    }
    if (sides.empty()) continue;
    SheetSideRead& side = sides.back();
    if (op.tag == Operator::SetPageDefaultCTM) side.pages.emplace_back();
    if (!side.pages.empty()) ReadPlacement(op, side.pages.back());
    const XlAttribute* data = op.tag == Operator::Text ? op.Find(Attribute::TextData) : nullptr;
    for (uint32_t i = 0; data && i < data->value.count; ++i) {
      side.text.push_back(static_cast<char16_t>(data->value.Element(i)));
    }
  }
  return sides;
}

// Reading stops at the first result other than an operator. complete is true only for a clean end,
// and operators read before an error are kept. Only font events of kind kProblem are recorded.
void ReadJobBytes(std::vector<uint8_t> bytes, Job& job) {
  // The bytes are moved into the job first because the reader keeps a pointer into job.bytes.
  job.bytes = std::move(bytes);
  XlStreamReader reader(job.bytes.data(), job.bytes.size());
  XlOperator op;
  XlStreamReader::Result result;
  while ((result = reader.Next(op)) == XlStreamReader::Result::kOperator) {
    FontEvent event = job.fonts.Feed(op);
    if (event.kind == FontEvent::Kind::kProblem) job.problems.push_back(event);
    job.ops.push_back(op);
  }
  job.complete = result == XlStreamReader::Result::kEnd;
  job.endedWithUniversalExit = reader.endedWithUniversalExit();
  job.endOffset = reader.endOffset();
  job.error = reader.error();
  job.header = reader.header();
  job.prologue = reader.prologue();
}

void ReadJob(const std::string& path, Job& job) {
  ReadJobBytes(ReadBytes(path), job);
}

// Each value method writes a type byte, the value least significant byte first through Put16 or
// Put32, then 0xF8 and the attribute id. Each returns *this so that calls chain up to the Op that
// follows.
XlBuilder& XlBuilder::UByte(uint8_t v, Attribute attr) {
  bytes_.insert(bytes_.end(), {0xC0, v, 0xF8, static_cast<uint8_t>(attr)});
  return *this;
}
XlBuilder& XlBuilder::UInt16(uint16_t v, Attribute attr) {
  bytes_.push_back(0xC1);
  Put16(v);
  bytes_.insert(bytes_.end(), {0xF8, static_cast<uint8_t>(attr)});
  return *this;
}
XlBuilder& XlBuilder::UInt32(uint32_t v, Attribute attr) {
  bytes_.push_back(0xC2);
  Put32(v);
  bytes_.insert(bytes_.end(), {0xF8, static_cast<uint8_t>(attr)});
  return *this;
}
XlBuilder& XlBuilder::Real32(float v, Attribute attr) {
  uint32_t bits;
  // memcpy takes the float's bit pattern without breaking aliasing rules.
  std::memcpy(&bits, &v, 4);
  bytes_.push_back(0xC5);
  Put32(bits);
  bytes_.insert(bytes_.end(), {0xF8, static_cast<uint8_t>(attr)});
  return *this;
}
XlBuilder& XlBuilder::UInt16XY(uint16_t x, uint16_t y, Attribute attr) {
  bytes_.push_back(0xD1);
  Put16(x);
  Put16(y);
  bytes_.insert(bytes_.end(), {0xF8, static_cast<uint8_t>(attr)});
  return *this;
}
XlBuilder& XlBuilder::SInt16XY(int16_t x, int16_t y, Attribute attr) {
  bytes_.push_back(0xD3);
  // Negative coordinates are written as their two's-complement bit patterns.
  Put16(static_cast<uint16_t>(x));
  Put16(static_cast<uint16_t>(y));
  bytes_.insert(bytes_.end(), {0xF8, static_cast<uint8_t>(attr)});
  return *this;
}
XlBuilder& XlBuilder::Real32XY(float x, float y, Attribute attr) {
  uint32_t bx, by;
  std::memcpy(&bx, &x, 4);
  std::memcpy(&by, &y, 4);
  bytes_.push_back(0xD5);
  Put32(bx);
  Put32(by);
  bytes_.insert(bytes_.end(), {0xF8, static_cast<uint8_t>(attr)});
  return *this;
}
XlBuilder& XlBuilder::SInt16Box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, Attribute attr) {
  bytes_.push_back(0xE3);
  for (int16_t v : {x1, y1, x2, y2}) Put16(static_cast<uint16_t>(v));
  bytes_.insert(bytes_.end(), {0xF8, static_cast<uint8_t>(attr)});
  return *this;
}
// The name is written as a 16-bit element count followed by its bytes copied unchanged.
XlBuilder& XlBuilder::Name(const std::string& name, Attribute attr) {
  bytes_.insert(bytes_.end(), {0xC8, 0xC1});
  Put16(static_cast<uint16_t>(name.size()));
  bytes_.insert(bytes_.end(), name.begin(), name.end());
  bytes_.insert(bytes_.end(), {0xF8, static_cast<uint8_t>(attr)});
  return *this;
}
XlBuilder& XlBuilder::UInt16Array(const std::vector<uint16_t>& values, Attribute attr) {
  bytes_.insert(bytes_.end(), {0xC9, 0xC1});
  Put16(static_cast<uint16_t>(values.size()));
  for (uint16_t v : values) Put16(v);
  bytes_.insert(bytes_.end(), {0xF8, static_cast<uint8_t>(attr)});
  return *this;
}
// Element width depends on the type: ubyte arrays take one byte per value, real32 arrays take four
// bytes of float bits, and every other type takes two bytes. For example, -400 becomes int32 -400,
// then uint16 0xFE70, written as 70 FE.
XlBuilder& XlBuilder::Array(DataType type, const std::vector<double>& values, Attribute attr) {
  bytes_.insert(bytes_.end(), {static_cast<uint8_t>(type), static_cast<uint8_t>(DataType::uint16)});
  Put16(static_cast<uint16_t>(values.size()));
  for (double v : values) {
    if (type == DataType::ubyte_array) {
      bytes_.push_back(static_cast<uint8_t>(v));
    } else if (type == DataType::real32_array) {
      float f = static_cast<float>(v);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      Put32(bits);
    } else {
      Put16(static_cast<uint16_t>(static_cast<int32_t>(v)));
    }
  }
  bytes_.insert(bytes_.end(),
                {static_cast<uint8_t>(DataType::attr_ubyte), static_cast<uint8_t>(attr)});
  return *this;
}
XlBuilder& XlBuilder::Op(Operator tag) {
  bytes_.push_back(static_cast<uint8_t>(tag));
  return *this;
}
// The 0xFA byte and a 32-bit length precede the raw payload, such as a font header or character
// record.
XlBuilder& XlBuilder::Data(const std::vector<uint8_t>& bytes) {
  bytes_.push_back(0xFA);
  Put32(static_cast<uint32_t>(bytes.size()));
  return Raw(bytes);
}
XlBuilder& XlBuilder::Raw(const std::vector<uint8_t>& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}
// Put16 writes the low byte first, so 0x1234 becomes 34 12.
void XlBuilder::Put16(uint16_t v) {
  bytes_.push_back(static_cast<uint8_t>(v));
  bytes_.push_back(static_cast<uint8_t>(v >> 8));
}
void XlBuilder::Put32(uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<uint8_t>(v >> shift));
}

// The operator bytes sit between a PJL universal exit and ENTER LANGUAGE line with a stream header
// line, and a closing universal exit.
std::vector<uint8_t> XlBuilder::Job() const {
  const std::string head = "\x1B%-12345X@PJL ENTER LANGUAGE = PCLXL\r\n) HP-PCL XL;2;0;test\n";
  const std::string tail = "\x1B%-12345X";
  std::vector<uint8_t> job;
  job.reserve(head.size() + bytes_.size() + tail.size());
  for (char c : head) job.push_back(static_cast<uint8_t>(c));
  for (uint8_t b : bytes_) job.push_back(b);
  for (char c : tail) job.push_back(static_cast<uint8_t>(c));
  return job;
}

namespace {

// Be16 writes big-endian, the reverse of Put16, for the font data.
void Be16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void Be32(std::vector<uint8_t>& out, uint32_t v) {
  Be16(out, v >> 16);
  Be16(out, v & 0xFFFF);
}

}  // namespace

// Builds a TrueType-style table directory holding a zero-length gdir entry first, then the given
// tables. Offsets count from the directory start, and the directory takes 12 + 16 bytes per entry,
// so four tables plus gdir place the first table at 92. The result is wrapped in a fixed prefix,
// the character count, a GT segment with its size, and a fixed six-byte trailer.
std::vector<uint8_t> SoftFontHeader(
    uint16_t characters, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& tables) {
  std::vector<uint8_t> gt;
  Be32(gt, 0x00010000);
  Be16(gt, static_cast<uint32_t>(tables.size() + 1));
  // The three binary-search fields of the directory are left zero.
  Be16(gt, 0);
  Be16(gt, 0);
  Be16(gt, 0);
  gt.insert(gt.end(), {'g', 'd', 'i', 'r'});
  Be32(gt, 0);
  Be32(gt, 0);
  Be32(gt, 0);
  uint32_t offset = static_cast<uint32_t>(12 + 16 * (tables.size() + 1));
  for (const auto& [tag, data] : tables) {
    gt.insert(gt.end(), tag.begin(), tag.end());
    Be32(gt, 0);
    Be32(gt, offset);
    Be32(gt, static_cast<uint32_t>(data.size()));
    // Each offset advances by the table size rounded up to a multiple of 4, matching the padding
    // the next loop adds. A 54-byte head moves the next offset by 56.
    offset += static_cast<uint32_t>((data.size() + 3) & ~size_t{3});
  }
  for (const auto& entry : tables) {
    gt.insert(gt.end(), entry.second.begin(), entry.second.end());
    while (gt.size() % 4) gt.push_back(0);
  }
  std::vector<uint8_t> header = {0, 0, 0, 1, 1, 0};
  Be16(header, characters);
  header.insert(header.end(), {'G', 'T'});
  Be32(header, static_cast<uint32_t>(gt.size()));
  header.insert(header.end(), gt.begin(), gt.end());
  header.insert(header.end(), {0xFF, 0xFF, 0, 0, 0, 0});
  return header;
}

// The record holds two fixed bytes, a big-endian length four more than the glyph data, the glyph
// index, and then the data.
std::vector<uint8_t> CharRecord(uint16_t glyph, const std::vector<uint8_t>& glyphData) {
  std::vector<uint8_t> record = {1, 0};
  Be16(record, static_cast<uint32_t>(glyphData.size() + 4));
  Be16(record, glyph);
  record.insert(record.end(), glyphData.begin(), glyphData.end());
  return record;
}

namespace {
// Returns an empty string when the font file is not installed.
std::string IfPresent(const char* path) {
  return Exists(path) ? path : "";
}
}  // namespace

std::string DejaVuSans() {
  return IfPresent("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
}
std::string DejaVuSansOblique() {
  return IfPresent("/usr/share/fonts/truetype/dejavu/DejaVuSans-Oblique.ttf");
}
std::string IpaGothic() {
  return IfPresent("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf");
}
std::string FreeSerif() {
  return IfPresent("/usr/share/fonts/truetype/freefont/FreeSerif.ttf");
}

}  // namespace fndl::test
