/*
 * Turns the argument list into one CliOptions or the first UsageError found. Parser declares the
 * options to CLI11 and binds them to its own fields or straight to CliOptions. parseOptions runs
 * it, answers help and version, rebuilds the operations in command-line order, and then lets
 * takeOtherCommands settle --diff, --map and --apply; what remains becomes List, Verify or Edit.
 * selectsScripting and scriptingHelp build a throwaway Parser just to read its option table.
 */
#include "cli/cli_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>

namespace torva::cli {
namespace {

// Written by hand and printed ahead of CLI11's option table, so an option added to Parser appears
// in that table by itself but not in these lines.
constexpr const char* SYNOPSIS =
    "Usage:\n"
    "  torva --list [--json] IMAGE     the components, space, checksum bytes, boot-block VGA ROM\n"
    "                                  and microcode updates of IMAGE\n"
    "  torva --verify [--json] IMAGE   check that IMAGE is intact\n"
    "  torva [--extract SEL=FILE] [--release SEL] [--add KIND=FILE] [--extract-all DIR]...\n"
    "        [--dry-run] [--strict] [--output FILE] [--json] IMAGE\n"
    "                                  edit IMAGE: the operations in the order given, all or\n"
    "                                  nothing; the checksum bytes are rewritten; --strict\n"
    "                                  fails on any warning; --json reports every operation\n"
    "  torva --diff [--json] OLD NEW   what differs between two images (status 1 when any)\n"
    "  torva --map [--svg FILE] IMAGE  the layout of IMAGE as a bar and a legend (and a picture)\n"
    "  torva --apply MANIFEST [--dry-run] [--strict] [--output FILE] [--json] IMAGE\n"
    "                                  make IMAGE hold the components of an extracted folder\n"
    "  torva --help | --version [--json]\n"
    "  torva -- IMAGE OPTION...        the legacy command line, for an image whose name begins\n"
    "                                  with a dash\n";

constexpr const char* EXIT_STATUSES =
    "Exit status:\n"
    "  0  done\n"
    "  1  an operation failed, or --verify found a problem (nothing was changed), or --diff a\n"
    "     difference\n"
    "  2  the command line is wrong\n"
    "  3  the image cannot be used (missing, unreadable, too small, no component chain)\n"
    "\n"
    "Selectors (SEL): a kind with an optional slot (vga, vga:2, pci:B, isa:3, isa:A, logo,\n"
    "oem0, cpucode, system, ...), other:SEGMENT for a type code no option names (other:8000),\n"
    "bootvga for the VGA ROM in the boot block (extract, and add in place of /btvga),\n"
    "or #N, the component's index in the listing; --list shows each component's selector. A\n"
    "selector must name exactly one component. KIND is the name of a legacy option without its\n"
    "slash; other=FILE@SEGMENT:OFFSET gives the load address, isa=FILE@SEGMENT:0 the ISA\n"
    "segment.\n"
    "\n"
    "Results go to standard output, messages to standard error. --list and --verify read the\n"
    "image and write nothing. An edit that fails writes nothing: neither the image, nor the\n"
    "--output file, nor an extracted file.\n";

// The parser of the scripting interface, bound to `options`.
struct Parser {
  // app keeps references to the fields below and to the caller's CliOptions, so a Parser must stay
  // where it was built and must not be used after those options are gone. The CLI::Option pointers
  // belong to app too.
  CLI::App app{"", "torva"};
  bool help = false;
  bool version = false;
  bool list = false;
  bool verify = false;
  bool diff = false;
  bool map = false;
  std::string svg;
  std::string manifest;
  // The Option pointers tell an option that was not given (count() is 0) from one given an empty
  // value; for the four operations they also identify the entries of parse_order().
  CLI::Option* svgOption = nullptr;
  CLI::Option* applyOption = nullptr;
  std::string color = "auto";
  std::vector<std::string> images;
  // One entry per occurrence, in order within each option; the order between different options is
  // known only from app.parse_order().
  std::vector<std::string> extracts;
  std::vector<std::string> releases;
  std::vector<std::string> adds;
  std::vector<std::string> extractAlls;
  std::string output;
  CLI::Option* extractOption = nullptr;
  CLI::Option* releaseOption = nullptr;
  CLI::Option* addOption = nullptr;
  CLI::Option* extractAllOption = nullptr;
  CLI::Option* outputOption = nullptr;

  explicit Parser(CliOptions& options) {
    // Called without a name, this removes CLI11's built-in help flag, which would end parse() with
    // an exception that parseOptions turns into a usage error. The --help below is then a plain
    // flag.
    app.set_help_flag();
    app.add_flag("--help", help, "Print this help and the legacy usage, and exit");
    app.add_flag("--version", version, "Print the version and exit");
    app.add_flag("--list", list, "List what IMAGE holds");
    app.add_flag("--verify", verify, "Check that IMAGE is intact; status 1 on a problem");
    app.add_flag("--diff", diff, "Compare the images OLD and NEW; status 1 when they differ");
    app.add_flag("--map", map, "Draw the layout of IMAGE");
    svgOption = app.add_option("--svg", svg, "With --map: also draw it into FILE as SVG")
                    ->type_name("FILE");
    applyOption =
        app.add_option("--apply", manifest,
                       "Make IMAGE hold the components of the manifest.json of --extract-all")
            ->type_name("MANIFEST");
    app.add_flag("--json", options.json,
                 "Print the result as one JSON document, also for a failure");
    app.add_flag("-q,--quiet", options.quiet,
                 "Keep only errors: --verify prints only the problems it finds");
    app.add_option("--color", color, "auto (a terminal, no NO_COLOR, TERM not dumb), always, never")
        ->type_name("WHEN")
        ->check(CLI::IsMember({"auto", "always", "never"}));
    app.get_formatter()->column_width(22);
    // allow_extra_args(false) limits each occurrence to one value: a vector option would otherwise
    // go on taking arguments, IMAGE among them. TakeAll keeps the values of all repetitions. The
    // other three operations need both settings for the same reasons.
    extractOption = app.add_option("--extract", extracts, "Decode the component SEL into FILE")
                        ->type_name("SEL=FILE")
                        ->allow_extra_args(false)
                        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    releaseOption = app.add_option("--release", releases, "Remove the component SEL")
                        ->type_name("SEL")
                        ->allow_extra_args(false)
                        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    addOption = app.add_option("--add", adds,
                               "Add FILE as a component of KIND (replacing one of that kind)")
                    ->type_name("KIND=FILE")
                    ->allow_extra_args(false)
                    ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    extractAllOption =
        app.add_option("--extract-all", extractAlls,
                       "Decode every component into DIR, with manifest.json (logos also as BMP)")
            ->type_name("DIR")
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_flag("--dry-run", options.dryRun,
                 "Do everything but writing; report where the components would lie");
    app.add_flag("--strict", options.strict,
                 "Fail on any warning (status 1, nothing written), as on an error");
    outputOption = app.add_option("-o,--output", output, "Write the result to FILE; IMAGE stays")
                       ->type_name("FILE");
    // Takes a list of names because --diff needs two and the other commands one. The count is
    // checked after parsing, once the command is known; help and version need no image.
    app.add_option("IMAGE", images, "The BIOS image file");
  }
};

// --diff, --map and --apply, each a command of its own; the command stays Help when none is given.
std::optional<UsageError> takeOtherCommands(const Parser& parser, CliOptions& options,
                                            bool editing) {
  const bool apply = parser.applyOption->count() > 0;
  // All editing operations together count as one command. --map with --list gives 2 and fails
  // below, and so does --diff with two --add operations.
  const int commands = int(parser.list) + int(parser.verify) + int(editing) + int(parser.diff) +
                       int(parser.map) + int(apply);
  // With none of the three given, options.command keeps its default Help, which tells parseOptions
  // to go on with --list, --verify and editing.
  if (!parser.diff && !parser.map && !apply) {
    if (parser.svgOption->count() > 0) return UsageError{"--svg needs --map"};
    return std::nullopt;
  }
  const char* name = parser.diff ? "--diff" : parser.map ? "--map" : "--apply";
  if (commands > 1) {
    return UsageError{std::string(name) +
                      " can't be given with --list, --verify, another command or editing "
                      "operations"};
  }
  if (parser.svgOption->count() > 0 && !parser.map) return UsageError{"--svg needs --map"};
  // Concerns --diff and --map. When several of these options are given the message names just one,
  // looking for --dry-run first, then --output, then --strict.
  if (!apply && (options.dryRun || options.output || options.strict)) {
    const char* given = options.dryRun ? "--dry-run" : options.output ? "--output" : "--strict";
    return UsageError{std::string(given) + " can't be given with " + name};
  }
  // The order of the names matters here: the first is the old image, the second the new one. --map
  // and --apply share the one-image test that follows.
  if (parser.diff) {
    if (parser.images.size() != 2) return UsageError{"--diff needs two images: OLD NEW"};
    options.command = Command::Diff;
    options.image = parser.images[0];
    options.newImage = parser.images[1];
    return std::nullopt;
  }
  if (parser.images.size() != 1) {
    return UsageError{parser.images.empty() ? "no image named"
                                            : "more than one image named: " + parser.images[0] +
                                                  ", " + parser.images[1]};
  }
  options.image = parser.images[0];
  if (parser.map) {
    options.command = Command::Map;
    // Tests count() and not the text, so an empty file name is an error instead of quietly giving
    // a map without a picture.
    if (parser.svgOption->count() > 0) {
      if (parser.svg.empty()) return UsageError{"--svg needs a file name"};
      options.svg = parser.svg;
    }
    return std::nullopt;
  }
  if (parser.manifest.empty()) return UsageError{"--apply needs a manifest"};
  options.command = Command::Apply;
  options.manifest = parser.manifest;
  return std::nullopt;
}

}  // namespace

// The first failing check decides the message: CLI11's own errors, then the operations, --output,
// the commands and last the image count. Help and version return right after the CLI11 parse, so
// --help with a malformed --add value still prints the help, while --help with an unknown option
// is a usage error.
std::variant<CliOptions, UsageError> parseOptions(const std::vector<std::string>& arguments) {
  CliOptions options;
  Parser parser(options);
  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    parser.app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    return UsageError{error.what()};
  }
  // CLI11 has already turned down any word but auto, always and never, so the last branch means
  // auto.
  options.color = parser.color == "always"  ? ColorMode::Always
                  : parser.color == "never" ? ColorMode::Never
                                            : ColorMode::Auto;
  if (parser.help) {
    options.command = Command::Help;
    return options;
  }
  if (parser.version) {
    options.command = Command::Version;
    return options;
  }
  // The operations in the order given: CLI11 records each occurrence of an option in turn.
  size_t nextExtract = 0;
  size_t nextRelease = 0;
  size_t nextAdd = 0;
  size_t nextExtractAll = 0;
  // Each counter walks its own vector while the loop walks all occurrences. For "--add vga=a
  // --extract logo=b --add isa=c" it meets add, extract, add and reads adds[0], extracts[0],
  // adds[1].
  for (const CLI::Option* option : parser.app.parse_order()) {
    Operation operation;
    if (option == parser.extractOption) {
      const std::string& value = parser.extracts.at(nextExtract++);
      // Put together again with a space, also when the value was given as --extract=VALUE.
      operation.text = "--extract " + value;
      auto request = parseExtraction(value);
      if (auto* error = std::get_if<std::string>(&request))
        return UsageError{"--extract " + *error};
      operation.request = std::get<ExtractRequest>(std::move(request));
    } else if (option == parser.releaseOption) {
      const std::string& value = parser.releases.at(nextRelease++);
      operation.text = "--release " + value;
      auto selector = parseSelector(value);
      if (auto* error = std::get_if<std::string>(&selector))
        return UsageError{"--release " + *error};
      // The selector grammar admits bootvga for other operations, so --release has to turn it down
      // itself.
      if (std::get<Selector>(selector).bootVga) {
        return UsageError{"--release " + value +
                          ": the boot-block VGA ROM can't be released; add another over it"};
      }
      operation.request = ReleaseRequest{std::get<Selector>(std::move(selector))};
    } else if (option == parser.addOption) {
      const std::string& value = parser.adds.at(nextAdd++);
      operation.text = "--add " + value;
      auto request = parseAddition(value);
      if (auto* error = std::get_if<std::string>(&request)) return UsageError{"--add " + *error};
      operation.request = std::get<AddRequest>(std::move(request));
    } else if (option == parser.extractAllOption) {
      const std::string& value = parser.extractAlls.at(nextExtractAll++);
      if (value.empty()) return UsageError{"--extract-all needs a directory"};
      operation.text = "--extract-all " + value;
      operation.request = ExtractAllRequest{value};
    } else {
      // Flags, IMAGE and the single-value options come by here too. Without the continue, each
      // would push an Operation that holds an empty ExtractRequest.
      continue;
    }
    options.operations.push_back(std::move(operation));
  }
  // Must come before takeOtherCommands and the checks below it, which look at options.output and
  // not at the parser.
  if (parser.outputOption->count() > 0) {
    if (parser.output.empty()) return UsageError{"--output needs a file name"};
    options.output = parser.output;
  }
  const bool editing = !options.operations.empty();
  if (std::optional<UsageError> error = takeOtherCommands(parser, options, editing)) return *error;
  // A real --help has returned above, so Help here can only mean that none of --diff, --map and
  // --apply was given.
  if (options.command != Command::Help) return options;
  if (int(parser.list) + int(parser.verify) + int(editing) > 1) {
    return UsageError{editing ? "--list and --verify can't be given with editing operations"
                              : "--list and --verify can't be given together"};
  }
  // Stands before the "nothing to do" check so that "torva --dry-run IMAGE" is told which option
  // lacks an operation. --list or --verify with --output ends here as well.
  if (!editing && (options.dryRun || options.output)) {
    return UsageError{std::string(options.dryRun ? "--dry-run" : "--output") +
                      " needs an operation: --extract, --release, --add or --extract-all"};
  }
  if (!parser.list && !parser.verify && !editing) {
    return UsageError{"nothing to do: give --list, --verify or an operation (see --help)"};
  }
  options.command = parser.list ? Command::List : parser.verify ? Command::Verify : Command::Edit;
  if (parser.images.size() != 1) {
    return UsageError{parser.images.empty() ? "no image named"
                                            : "more than one image named: " + parser.images[0] +
                                                  ", " + parser.images[1]};
  }
  options.image = parser.images[0];
  return options;
}

bool selectsScripting(const std::string& argument) {
  if (argument.rfind("--", 0) == 0) return argument != "--";
  // Only a dash and one character can match: "-o" as the first argument selects this interface,
  // "-oFILE" and "-qo" do not.
  if (argument.size() != 2 || argument[0] != '-') return false;
  CliOptions options;
  const Parser parser(options);
  for (const CLI::Option* option : parser.app.get_options()) {
    for (const std::string& name : option->get_snames()) {
      if (name == argument.substr(1)) return true;
    }
  }
  return false;
}

std::string scriptingHelp() {
  CliOptions options;
  Parser parser(options);
  std::string text = SYNOPSIS;
  text += "\n";
  // CLI11's own rendering of the option table, without its usage line.
  std::string table = parser.app.help();
  // CLI11 puts its own usage text ahead of this heading, and cutting there leaves SYNOPSIS as the
  // only usage. If the heading is not found the whole table is kept, so that no option goes
  // missing.
  const size_t optionsAt = table.find("Options:");
  text += optionsAt == std::string::npos ? table : table.substr(optionsAt);
  // Cuts the line ends at the tail down to one; the one added below then makes exactly one blank
  // line before the exit statuses.
  while (text.size() >= 2 && text[text.size() - 1] == '\n' && text[text.size() - 2] == '\n') {
    text.pop_back();
  }
  text += "\n";
  text += EXIT_STATUSES;
  return text;
}

}  // namespace torva::cli
