/*
 * Decides which command line handles the arguments and turns each outcome into an exit status.
 * runTool hands the arguments to the legacy front end or to runScripting, which wraps
 * runScriptingGuarded in the exception handlers. The guarded part parses the options, builds a
 * CliOutput, and runs the chosen command; listing and verifying share inspect. Text and JSON take
 * the same path, and a failure reported as JSON also has its message on standard error.
 */
#include "cli/dispatch.h"

#include <exception>
#include <variant>

#include "cli/cli_options.h"
#include "cli/editing.h"
#include "cli/image_diff.h"
#include "cli/image_map.h"
#include "cli/image_report.h"
#include "cli/image_view.h"
#include "cli/inside_names.h"
#include "cli/manifest_apply.h"
#include "cli/report_output.h"
#include "cli/verification.h"
#include "lzh/codec_fatal.h"
#include "platform/console.h"
#include "platform/version.h"

namespace torva::cli {
namespace {

// Whether the command line asks for JSON, also when it cannot be parsed: --json before a "--".
bool wantsJson(const std::vector<std::string>& arguments) {
  // Works on the raw arguments because no CliOptions exists after a usage error or in the handlers
  // of runScripting. After "--" a "--json" is a plain name, not an option.
  for (const std::string& argument : arguments) {
    if (argument == "--") return false;
    if (argument == "--json") return true;
  }
  return false;
}

int inspect(const CliOptions& options, CliOutput& output, engine::ImageStore* store,
            const platform::Environment& environment) {
  std::variant<ImageView, UnusableImage> opened = openImageView(options.image, store);
  if (const auto* unusable = std::get_if<UnusableImage>(&opened)) {
    output.error(unusable->message);
    if (options.json) {
      output.result(failureJson(options.command == Command::List ? "list" : "verify",
                                STATUS_UNUSABLE_IMAGE, "image-unusable", unusable->message));
    }
    return STATUS_UNUSABLE_IMAGE;
  }
  // Refers into "opened", which therefore has to live as long as the view is used.
  const ImageView& view = std::get<ImageView>(opened);
  const ImageReport report = buildReport(view);
  if (options.command == Command::List) {
    const image::PciNames names = loadPciNames(environment, output);
    const std::vector<OptionRomContents> roms = optionRomContents(report);
    if (options.json) {
      nlohmann::json document = listingDocument(report);
      addInsideNames(document, report, roms, names);
      output.result(jsonText(document));
    } else {
      output.result(listingText(report, output) + insideNamesText(report, roms, names, output));
    }
    return STATUS_DONE;
  }
  const Verification verification = verifyImage(report);
  output.result(options.json ? verificationJson(report, verification)
                             : verificationText(report, verification, output));
  // The status comes from the verification itself, so it is the same for text and JSON and does
  // not depend on what was printed.
  return verification.problems.empty() ? STATUS_DONE : STATUS_FAILED;
}

}  // namespace

namespace {

int runScriptingGuarded(const std::vector<std::string>& arguments, platform::Platform& platform,
                        CliStreams streams, const LegacyFrontEnd& legacy,
                        engine::ImageStore* store) {
  const std::variant<CliOptions, UsageError> parsed = parseOptions(arguments);
  if (const auto* usage = std::get_if<UsageError>(&parsed)) {
    // The --color choice is lost when parsing fails, so standard error falls back to Auto and
    // standard output stays plain.
    CliOutput output(streams, false,
                     colourShown(ColorMode::Auto, streams.errIsTerminal, platform.environment),
                     false);
    output.error(usage->message + " (see torva --help)");
    if (wantsJson(arguments)) {
      output.result(failureJson(std::nullopt, STATUS_USAGE, "usage", usage->message));
      output.flush();
    }
    return STATUS_USAGE;
  }
  const CliOptions& options = std::get<CliOptions>(parsed);
  CliOutput output(streams, colourShown(options.color, streams.outIsTerminal, platform.environment),
                   colourShown(options.color, streams.errIsTerminal, platform.environment),
                   options.quiet);
  // Help and Version leave this as it is; the other commands replace it with their own result.
  int status = STATUS_DONE;
  switch (options.command) {
    case Command::Help:
      if (options.json) {
        output.result(helpJson(scriptingHelp(), legacy.usage(platform.environment)));
        break;
      }
      output.result(scriptingHelp() +
                    "\nThe legacy command line (an image name or a /option "
                    "first):\n" +
                    legacy.usage(platform.environment));
      break;
    case Command::Version:
      output.result(options.json ? versionJson(std::string(platform::VERSION))
                                 : "torva " + std::string(platform::VERSION) + "\n");
      break;
    case Command::List:
    case Command::Verify:
      status = inspect(options, output, store, platform.environment);
      break;
    case Command::Edit:
      status = runEdit(options, output, store);
      break;
    case Command::Diff:
      status = runDiff(options, output);
      break;
    case Command::Map:
      status = runMap(options, output, store);
      break;
    case Command::Apply:
      status = runApply(options, output, store);
      break;
  }
  // The flush comes before finish(), so that output still held back is written before the stream
  // is asked for a failure.
  output.flush();
  // Results that did not all reach standard output fail the run.
  if (std::optional<std::string> failure = streams.out.finish()) {
    output.error("standard output can't be written: " + *failure);
    // Only success is turned into failure: a command that already failed keeps its own, more exact
    // status.
    if (status == STATUS_DONE) status = STATUS_FAILED;
  }
  return status;
}

}  // namespace

int runScripting(const std::vector<std::string>& arguments, platform::Platform& platform,
                 CliStreams streams, const LegacyFrontEnd& legacy, engine::ImageStore* store) {
  // The one place where the scripting interface catches: the run's objects (the image in memory
  // among them) are gone before a handler runs, and nothing has been written.
  std::string message;
  // Stays in force for all exceptions but CodecFatal, whose handler sets STATUS_FAILED.
  int status = STATUS_UNUSABLE_IMAGE;
  try {
    // Returning from inside the try keeps the code after the handlers for failures alone.
    return runScriptingGuarded(arguments, platform, streams, legacy, store);
  } catch (const lzh::CodecFatal& fatal) {
    // Handlers are tried in order, so this one stands first and keeps the codec's text without the
    // "internal error: " prefix.
    message = fatal.what();
    status = STATUS_FAILED;
  } catch (const std::exception& failure) {
    message = std::string("internal error: ") + failure.what();
  } catch (...) {
    message = "internal error";
  }
  CliOutput output(streams, false, false, false);
  output.error(message + "; nothing was written");
  if (wantsJson(arguments)) {
    // The JSON reason is derived from the status, which works only while the CodecFatal handler is
    // the sole one to set STATUS_FAILED. Another handler that set it would be reported as
    // "codec-fatal" too.
    output.result(failureJson(std::nullopt, status,
                              status == STATUS_FAILED ? "codec-fatal" : "internal-error",
                              message + "; nothing was written"));
  }
  output.flush();
  return status;
}

int runTool(const std::vector<std::string>& arguments, platform::Platform& platform,
            CliStreams streams, const LegacyFrontEnd& legacy) {
  // A leading "--" is dropped and the rest goes to the legacy line unexamined, so "-- -q /x"
  // treats "-q" as a legacy argument although it would otherwise select the scripting interface.
  if (!arguments.empty() && arguments[0] == "--") {
    return legacy.run(std::vector<std::string>(arguments.begin() + 1, arguments.end()), platform);
  }
  // The empty test has to come first, since arguments[0] does not exist for an empty list. Only
  // the first argument decides: "bios.rom --list" goes to the legacy line.
  if (arguments.empty() || !selectsScripting(arguments[0])) return legacy.run(arguments, platform);
  return runScripting(arguments, platform, streams, legacy);
}

}  // namespace torva::cli
