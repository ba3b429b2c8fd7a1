#include "cli/cli_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>

namespace torva::cli {
namespace {

constexpr const char* SYNOPSIS =
    "Usage:\n"
    "  torva --list [--json] IMAGE     the components, space, checksum bytes, boot-block VGA ROM\n"
    "                                  and microcode updates of IMAGE\n"
    "  torva --verify [--json] IMAGE   check that IMAGE is intact\n"
    "  torva --help | --version\n"
    "  torva -- IMAGE OPTION...        the legacy command line, for an image whose name begins\n"
    "                                  with \"--\"\n";

constexpr const char* EXIT_STATUSES =
    "Exit status:\n"
    "  0  done\n"
    "  1  an operation failed, or --verify found a problem (nothing was changed)\n"
    "  2  the command line is wrong\n"
    "  3  the image cannot be used (missing, unreadable, too small, no component chain)\n"
    "\n"
    "Results go to standard output, messages to standard error. --list and --verify read the\n"
    "image and write nothing.\n";

// The parser of the scripting interface, bound to `options`.
struct Parser {
  CLI::App app{"", "torva"};
  bool help = false;
  bool version = false;
  bool list = false;
  bool verify = false;
  std::string color = "auto";
  std::vector<std::string> images;

  explicit Parser(CliOptions& options) {
    app.set_help_flag();
    app.add_flag("--help", help, "Print this help and the legacy usage, and exit");
    app.add_flag("--version", version, "Print the version and exit");
    app.add_flag("--list", list, "List what IMAGE holds");
    app.add_flag("--verify", verify, "Check that IMAGE is intact; status 1 on a problem");
    app.add_flag("--json", options.json, "Print the result as one JSON document");
    app.add_flag("-q,--quiet", options.quiet,
                 "Keep only errors: --verify prints only the problems it finds");
    app.add_option("--color", color, "auto (a terminal, no NO_COLOR, TERM not dumb), always, never")
        ->type_name("WHEN")
        ->check(CLI::IsMember({"auto", "always", "never"}));
    app.get_formatter()->column_width(22);
    app.add_option("IMAGE", images, "The BIOS image file");
  }
};

}  // namespace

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
  if (parser.list == parser.verify) {
    return UsageError{parser.list ? "--list and --verify can't be given together"
                                  : "nothing to do: give --list or --verify (see --help)"};
  }
  options.command = parser.list ? Command::List : Command::Verify;
  if (parser.images.size() != 1) {
    return UsageError{parser.images.empty() ? "no image named"
                                            : "more than one image named: " + parser.images[0] +
                                                  ", " + parser.images[1]};
  }
  options.image = parser.images[0];
  return options;
}

std::string scriptingHelp() {
  CliOptions options;
  Parser parser(options);
  std::string text = SYNOPSIS;
  text += "\n";
  // CLI11's own rendering of the option table, without its usage line.
  std::string table = parser.app.help();
  const size_t optionsAt = table.find("Options:");
  text += optionsAt == std::string::npos ? table : table.substr(optionsAt);
  while (text.size() >= 2 && text[text.size() - 1] == '\n' && text[text.size() - 2] == '\n') {
    text.pop_back();
  }
  text += "\n";
  text += EXIT_STATUSES;
  return text;
}

}  // namespace torva::cli
