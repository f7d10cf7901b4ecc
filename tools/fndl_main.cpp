// fndl: print text through the Tavrfndl library into a PCL XL job, list any PCL XL stream,
// preview its pages as PNG images, or check a font. Exit status: 0 done, 1 a problem with the
// input or the output, 2 a mistake on the command line.
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "check_command.h"
#include "dump_listing.h"
#include "file_io.h"
#include "print_command.h"
#include "render_command.h"
#include "tavrfndl.h"

namespace {

// The exit status for command-line mistakes, kept apart from 1, which the commands return for
// problems with files.
constexpr int kUsageError = 2;

// --page takes the tool's paper names in lower case (and in any case).
std::map<std::string, fndl::MediaSize> PaperChoices() {
  std::map<std::string, fndl::MediaSize> choices;
  for (const fndl::PaperName& paper : fndl::kPaperNames) {
    std::string name = paper.name;
    // The cast to unsigned char keeps std::tolower defined for bytes above 127; with emplace, the
    // first of two names that lower to the same key wins.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    choices.emplace(name, paper.media);
  }
  return choices;
}

// Built once. The --page check and RunPrintCommand's kPapers.at both use it, so a name that passes
// parsing is always found; PrintCommand's default "a4" must be one of its keys.
const std::map<std::string, fndl::MediaSize> kPapers = PaperChoices();
// Names are kept as the library spells them; the case-insensitive match comes from
// CLI::ignore_case in the --page-border transformer.
std::map<std::string, fndl::Border> BorderChoices() {
  std::map<std::string, fndl::Border> choices;
  for (const fndl::BorderName& border : fndl::kBorderNames) {
    choices.emplace(border.name, border.border);
  }
  return choices;
}

// Through CheckedTransformer with ignore_case, "LONG" and "long" both become Duplex::kLongEdge.
const std::map<std::string, fndl::Duplex> kDuplexModes = {{"long", fndl::Duplex::kLongEdge},
                                                          {"short", fndl::Duplex::kShortEdge}};

// The print settings filled in while parsing. The paper stays a name until RunPrintCommand looks
// it up; an empty input means no INPUT was given.
struct PrintCommand {
  fndl::PrintOptions options;
  std::string input, output, paper = "a4";
};

// How the pages go onto sheets, and the page header.
void AddSheetOptions(CLI::App& sub, fndl::PrintOptions& o) {
  // The transformer's description is blanked so that the help shows only the type name
  // "long|short".
  sub.add_option("--duplex", o.duplex,
                 "Print on both sides, bound on the long or the short edge of the sheet")
      ->type_name("long|short")
      ->transform(CLI::CheckedTransformer(kDuplexModes, CLI::ignore_case).description(""));
  sub.add_option("--copies", o.copies,
                 "Copies of the text, each starting on a sheet of its own (the fonts go once)")
      ->type_name("N")
      ->check(CLI::Range(1u, 999u));
  sub.add_option("--number-up", o.numberUp, "Pages on each sheet side: 1 (default), 2 or 4")
      ->type_name("N")
      ->check(CLI::IsMember({1u, 2u, 4u}));
  // The callback runs during parsing, and its ValidationError reaches Parse as a CLI::ParseError,
  // so a bad layout ends with exit status 2.
  sub.add_option_function<std::string>(
         "--number-up-layout",
         [&o](const std::string& name) {
           if (!fndl::ParseNumberUpLayout(name, o.numberUpLayout)) {
             throw CLI::ValidationError("--number-up-layout", "not a layout: " + name);
           }
         },
         "The order of the pages on a side: lrtb (default: rows left to right, top to bottom), "
         "lrbt, rltb, rlbt, tblr, tbrl, btlr or btrl")
      ->type_name("ORDER");
  sub.add_option("--page-border", o.pageBorder,
                 "Lines around each page when there are several to a side: none (default), "
                 "single, single-thick, double or double-thick")
      ->type_name("KIND")
      ->transform(CLI::CheckedTransformer(BorderChoices(), CLI::ignore_case).description(""));
  sub.add_flag("--landscape", o.landscape,
               "Turn the pages a quarter, where the paper is wide enough (A3); else portrait");
  sub.add_flag("--header", o.header,
               "A bold line on top of each page: the file name, the date and the page number");
}

void AddPrint(CLI::App& app, PrintCommand& print) {
  CLI::App* sub = app.add_subcommand(
      "print",
      "Write a PCL XL job with the text of INPUT (UTF-8, one paragraph per line; - for "
      "standard input), or of the built-in sample when no INPUT is given.");
  fndl::PrintOptions& o = print.options;
  // An empty type name keeps the help from printing a type after INPUT.
  sub->add_option("INPUT", print.input, "The text file, or - for standard input")->type_name("");
  sub->add_option("-o,--output", print.output,
                  "The job file (default: INPUT's name with .pxl, in the current directory; "
                  "standard output for standard input; - for standard output)");
  sub->add_option("--face", o.face,
                  "A font family for the font engine, or a font file (TrueType or OpenType; "
                  "default \"DejaVu Sans\")")
      ->type_name("NAME|PATH");
  sub->add_flag("--file-mode", o.fileMode,
                "The library reads the TrueType file given to --face itself: every character is "
                "one character size wide");
  sub->add_flag("--strict", o.strict,
                "Fail when the font engine has to use another family than --face names");
  // With the "{false}" default, giving the flag sets o.fallback to false; otherwise o.fallback
  // keeps its PrintOptions value.
  sub->add_flag("--no-fallback{false}", o.fallback,
                "Leave out the characters the face lacks rather than print them in another "
                "installed face");
  sub->add_option("--size", o.size, "Character size in points (default 12)")
      ->type_name("PT")
      ->check(CLI::Range(1.0, 500.0));
  sub->add_flag("--bold", o.bold, "Bold, made by the printer");
  sub->add_flag("--italic", o.italic, "Italic (the face's italic, else sheared)");
  sub->add_flag("--underline", o.underline, "Underlined");
  // As a transform with ignore_case, IsMember replaces the typed word with the map's lower-case
  // key, so "A3" reaches kPapers.at as "a3".
  sub->add_option("--page", print.paper, "Paper: a4 (default), a3, letter or legal")
      ->type_name("PAPER")
      ->transform(CLI::IsMember(kPapers, CLI::ignore_case));
  sub->add_option("--margin-left", o.marginLeft, "Left margin in points (default 36)")
      ->type_name("PT")
      ->check(CLI::Range(0.0, 288.0));
  sub->add_option("--margin-top", o.marginTop, "Top margin in points (default 36)")
      ->type_name("PT")
      ->check(CLI::Range(0.0, 288.0));
  sub->add_option("--line-spacing", o.lineSpacing,
                  "Points from baseline to baseline (default 1.2 times the size)")
      ->type_name("PT")
      ->check(CLI::Range(1.0, 720.0));
  sub->add_option("--tab-width", o.tabColumns,
                  "Tab stops every so many advances of the space (default 8)")
      ->type_name("N")
      ->check(CLI::Range(1, 100));
  sub->add_flag("--force", o.force, "Print input that does not look like text");
  AddSheetOptions(*sub, o);
}

// INPUT's file name with its extension replaced by .pxl, in the current directory.
std::string JobNameFor(const std::string& input) {
  // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole input is kept;
  // "docs/notes.txt" becomes "notes.txt" here and "notes.pxl" on return.
  std::string name = input.substr(input.rfind('/') + 1);
  size_t dot = name.rfind('.');
  // dot > 0 keeps a leading dot, so ".profile" gives ".profile.pxl"; only the last extension goes,
  // so "a.b.txt" gives "a.b.pxl".
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name + ".pxl";
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  // Device and inode are compared, so two spellings of one path, or a hard link, match; if either
  // stat fails, for example because the output does not exist yet, the answer is false.
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

int RunPrintCommand(PrintCommand& print) {
  fndl::PrintOptions& o = print.options;
  o.paper = kPapers.at(print.paper);
  // With no INPUT the library prints its sample; then, unless -o is given, o.output keeps its
  // PrintOptions value.
  o.haveInput = !print.input.empty();
  o.input = print.input;
  if (!print.output.empty()) {
    o.output = print.output;
  } else if (o.haveInput) {
    o.output = o.input == "-" ? "-" : JobNameFor(o.input);
  }
  // Checked before RunPrint runs. For example, INPUT "notes.pxl" with no -o derives "notes.pxl" in
  // the current directory, which is the input itself, so the command stops with exit 2.
  if (o.haveInput && o.output != "-" && SameFile(o.input, o.output)) {
    std::fprintf(stderr, "fndl print: the job would overwrite the input %s; name it with -o\n",
                 o.input.c_str());
    return kUsageError;
  }
  return fndl::RunPrint(o);
}

int RunDump(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!fndl::ReadWholeFile(path, bytes, error)) {
    std::fprintf(stderr, "fndl dump: %s\n", error.c_str());
    return 1;
  }
  // WriteListing's status is returned unless the flush fails.
  int status = fndl::WriteListing(bytes.data(), bytes.size(), stdout, stderr);
  // Output still buffered in stdout is written here, so a failed write, such as a full disk, shows
  // up as exit 1 with errno's text.
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "fndl dump: writing the listing failed: %s\n", std::strerror(errno));
    return 1;
  }
  return status;
}

// The --pages text is validated during parsing and turned into options.pages only in Main.
struct RenderCommand {
  fndl::RenderOptions options;
  std::string pages;
};

std::string CheckPngName(const std::string& name) {
  size_t n = name.size();
  // n > 4 needs at least one character before ".png", and the '/' test refuses a bare "dir/.png";
  // "out.PNG" passes because the compare ignores case, and ".png" alone fails.
  bool png = n > 4 && name[n - 5] != '/' && strcasecmp(name.c_str() + n - 4, ".png") == 0;
  return png ? "" : "the output must be a NAME.png file, not " + name;
}

void AddRender(CLI::App& app, RenderCommand& render) {
  CLI::App* sub = app.add_subcommand(
      "render",
      "Preview the pages of a PCL XL job as PNG images: NAME.png for a job of one "
      "page, else NAME-1.png, NAME-2.png, ...");
  fndl::RenderOptions& o = render.options;
  sub->add_option("FILE", o.input, "The PCL XL job")->required();
  sub->add_option("-o,--output", o.output, "NAME.png")->required()->check(CheckPngName);
  sub->add_option("--dpi", o.dpi, "Pixels per inch (default 100)")
      ->type_name("N")
      ->check(CLI::Range(10.0, 2400.0));
  sub->add_option("--pages", render.pages, "Only these pages, e.g. 2 or 1-3,5 or 4-")
      ->type_name("RANGE")
      ->check([](const std::string& text) {
        fndl::PageRanges ranges;
        return fndl::ParsePageRanges(text, ranges) ? "" : "not a page range: " + text;
      });
}

// A value no exit status takes, telling Main to go on and run the chosen command.
constexpr int kParsed = -1;

// Parses the command line into the commands' settings; kParsed, or the exit status of a usage
// mistake, --help or --version.
int Parse(CLI::App& app, int argc, char** argv) {
  auto known = [&app](const char* name) {
    return !app.get_subcommands([name](CLI::App* sub) { return sub->check_name(name); }).empty();
  };
  // A first word that does not start with '-' and names no subcommand gets a short message of its
  // own before CLI11 sees it; options such as --help go on to app.parse.
  if (argc > 1 && argv[1][0] != '-' && !known(argv[1])) {
    std::fprintf(stderr, "fndl: unknown command %s\nRun \"fndl --help\" for the commands.\n",
                 argv[1]);
    return kUsageError;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // app.exit prints the help or version text and returns that exception's exit status.
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // After a failed parse, the subcommand list holds those parsed so far; the first one's name
    // points the message at that command's help.
    std::string where = app.get_subcommands().empty() ? "" : app.get_subcommands()[0]->get_name();
    std::fprintf(stderr, "fndl%s%s: %s\nRun \"fndl%s%s --help\" for the options.\n",
                 where.empty() ? "" : " ", where.c_str(), e.what(), where.empty() ? "" : " ",
                 where.c_str());
    return kUsageError;
  }
  return kParsed;
}

int Main(int argc, char** argv) {
  CLI::App app(
      "Print text in TrueType soft fonts as PCL XL (PCL 6) jobs, list them and preview "
      "them. Exit status: 0 done, 1 a problem with a file, 2 a usage mistake.",
      "fndl");
  app.set_version_flag("--version", "fndl " TAVRFNDL_VERSION_STRING);
  // Exactly one command is needed, so giving none, or two, is a ParseError and exits with 2.
  app.require_subcommand(1);
  PrintCommand print;
  AddPrint(app, print);
  std::string dumpPath, fontPath;
  app.add_subcommand("dump",
                     "List a PCL XL stream: operators, attributes, embedded data, font "
                     "headers and character records")
      ->add_option("FILE", dumpPath, "The PCL XL stream")
      ->required();
  RenderCommand render;
  AddRender(app, render);
  app.add_subcommand(
         "check",
         "Validate a font file (TrueType or OpenType) as the library does before it sends "
         "one; exit 1 when the library would refuse it")
      ->add_option("FONT", fontPath, "The font file")
      ->required();
  if (int status = Parse(app, argc, argv); status != kParsed) return status;
  // require_subcommand(1) and a successful parse make index 0 present.
  const std::string command = app.get_subcommands()[0]->get_name();
  if (command == "print") return RunPrintCommand(print);
  if (command == "dump") return RunDump(dumpPath);
  if (command == "check") return fndl::RunCheck(fontPath, stdout);
  // Render is the only command left here; --pages already passed ParsePageRanges during parsing,
  // so the result is not checked again.
  fndl::ParsePageRanges(render.pages, render.options.pages);
  return fndl::RunRender(render.options);
}

}  // namespace

int main(int argc, char** argv) {
  return Main(argc, argv);
}
