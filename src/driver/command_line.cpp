#include "driver/command_line.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "adding/input_preparation.h"
#include "adding/logo_bitmap.h"
#include "driver/finishing.h"
#include "driver/legacy_listing.h"
#include "driver/legacy_release.h"
#include "driver/legacy_text.h"
#include "driver/run_state.h"
#include "image/bios_image.h"
#include "image/image_file.h"
#include "image/member_files.h"
#include "image/option_table.h"
#include "image/work_files.h"
#include "lzh/codec_fatal.h"
#include "lzh/hex_text.h"
#include "platform/console.h"
#include "platform/version.h"
#include "platform/work_file.h"

namespace torva::driver {
namespace {

using image::OptionKind;

// "TORVA V2.01A (C) torva developers": the version comes from the build.
std::string banner() {
  return "TORVA V" + std::string(platform::VERSION) + " (C) torva developers\n";
}

constexpr size_t SHORT_PROGRAM_PATH = 19;

// Whether the option may be the only one on the command line: without an image name (which then
// comes from _last), or after one.
bool mayStandAlone(OptionKind k, bool withImageName) {
  switch (image::optionRow(k).standsAlone) {
    case image::StandsAlone::Yes:
      return true;
    case image::StandsAlone::OnlyWithoutImageName:
      return !withImageName;
    case image::StandsAlone::No:
      break;
  }
  return false;
}

// The image name from the first "_last=" entry (any case) of the environment, with ".bin".
std::optional<std::string> imageNameFromEnvironment(const platform::Environment& environment) {
  for (const std::string& entry : environment.entries()) {
    if (entry.size() <= 6) continue;
    if (image::equalsIgnoringCase(std::string_view(entry).substr(0, 6), "_last=")) {
      return entry.substr(6) + ".bin";
    }
  }
  return std::nullopt;
}

// The program as the usage lines show it: the path as started when short; otherwise its last
// component, after "X:\...\" when the path begins with a drive letter.
std::string usageProgramName(const std::string& path) {
  if (path.size() <= SHORT_PROGRAM_PATH) return path;
  size_t separator = path.find_last_of("/\\");
  std::string last = separator == std::string::npos ? path : path.substr(separator + 1);
  if (path.size() > 2 && path[1] == ':' && path.find('\\') != std::string::npos) {
    return std::string(1, path[0]) + ":\\...\\" + last;
  }
  return last;
}

// The segment of a load address "ssss:oooo": hexadecimal digits up to the end or the first ':',
// in 16 bits. Nothing when another character comes first.
std::optional<uint16_t> parseSegment(std::string_view text) { return lzh::parseHex16(text, ":"); }

bool isActionWord(const std::string& argument, bool& extract) {
  if (image::equalsIgnoringCase(argument, "release")) {
    extract = false;
    return true;
  }
  if (image::equalsIgnoringCase(argument, "extract")) {
    extract = true;
    return true;
  }
  return false;
}

// Whether the options from `start` on may change the image: anything but listings and extracts.
// Such a run locks the image before it reads it; a run that only reads takes no lock.
bool mayChangeImage(const std::vector<std::string>& arguments, size_t start) {
  for (size_t i = start; i < arguments.size(); ++i) {
    const OptionKind k = image::lookupOption(arguments[i]);
    if (k == OptionKind::None || k == OptionKind::Display) continue;
    // The action word follows the option, or for /other its load address.
    const size_t word = k == OptionKind::Other ? i + 2 : i + 1;
    bool extract = false;
    if (word < arguments.size() && isActionWord(arguments[word], extract) && extract) continue;
    return true;
  }
  return false;
}

// The work files a run may write in the current directory. Each is made fresh and renamed into
// place, never opened; one of these names held by a link, a directory, a device or a FIFO is
// refused before the run reads or changes anything.
constexpr const char* WORK_FILES[] = {
    image::MEMBER_ARCHIVE_FILE, image::CUT_MEMBER_FILE,        image::OLD_ROM_FILE,
    image::MICROCODE_FILE,      image::DECODED_FILE,           adding::BITMAP_WORK_FILE,
    adding::MIB_WORK_FILE,      adding::LOAD_MODULE_WORK_FILE,
};

std::optional<std::string> workFileRefusal() {
  for (const char* name : WORK_FILES) {
    if (std::optional<std::string> refusal = platform::workFileRefusal(name)) return refusal;
  }
  return std::nullopt;
}

// Takes the image's lock for a run that may change it; a second such run waits, saying so.
bool lockImage(engine::EditRun& edit, const std::string& imageName, platform::Console& console) {
  const engine::LockResult lock = edit.lockForChange(imageName, [&] {
    console.printf("%s is being changed by another run; waiting for it to finish.\n",
                   platform::printableText(imageName).c_str());
    console.flush();
  });
  // A missing image is reported by the opener, as it always was.
  if (!lock.refused()) return true;
  console.printf("%s; the image was not changed.\n", lock.reason.c_str());
  return false;
}

// Which work files the options from `start` on may write: an add's (the member archive and the
// conversions) and the listing's. Release and extract write none.
struct WorkFileUse {
  bool adds = false;
  bool lists = false;
};

WorkFileUse workFileUse(const std::vector<std::string>& arguments, size_t start) {
  WorkFileUse use;
  for (size_t i = start; i < arguments.size(); ++i) {
    const OptionKind k = image::lookupOption(arguments[i]);
    if (k == OptionKind::None) continue;
    if (k == OptionKind::Display) {
      use.lists = true;
      continue;
    }
    const size_t word = k == OptionKind::Other ? i + 2 : i + 1;
    bool extract = false;
    if (word < arguments.size() && isActionWord(arguments[word], extract)) continue;
    if (k != OptionKind::Ros && k != OptionKind::Btvga) use.adds = true;
  }
  return use;
}

// The work files that the options from `start` on may overwrite, each with what it holds when it
// is the tool's own: a file of that name that holds something else is the user's, and is refused
// before anything is read. Files named on the command line have their own checks.
std::optional<std::string> userFileRefusal(const std::vector<std::string>& arguments,
                                           const WorkFileUse& use) {
  const bool adds = use.adds;
  const bool lists = use.lists;
  const auto named = [&arguments](const char* name) {
    return std::any_of(arguments.begin(), arguments.end(), [name](const std::string& argument) {
      return platform::sameFile(argument, name);
    });
  };
  const auto refusal = [](const char* name, const char* what) {
    return platform::formatText("%s is not %s: the run would overwrite it; rename it first.", name,
                                what);
  };
  if (adds && platform::fileExists(image::MEMBER_ARCHIVE_FILE) &&
      !named(image::MEMBER_ARCHIVE_FILE) &&
      image::archiveShapeOf(image::MEMBER_ARCHIVE_FILE) != image::ArchiveShape::OneMemberArchive) {
    return refusal(image::MEMBER_ARCHIVE_FILE, "a member archive");
  }
  if (adds && platform::fileExists(adding::BITMAP_WORK_FILE) && !named(adding::BITMAP_WORK_FILE)) {
    std::string reason;
    std::optional<platform::File> file =
        platform::File::openRegular(adding::BITMAP_WORK_FILE, reason);
    std::vector<uint8_t> head(4);
    if (file) head.resize(file->read(head.data(), head.size()));
    if (!file || !adding::isLogo(head)) return refusal(adding::BITMAP_WORK_FILE, "a logo");
  }
  if (lists && platform::fileExists(image::CUT_MEMBER_FILE) && !named(image::CUT_MEMBER_FILE) &&
      image::archiveShapeOf(image::CUT_MEMBER_FILE) == image::ArchiveShape::Other) {
    return refusal(image::CUT_MEMBER_FILE, "a member");
  }
  return std::nullopt;
}

enum class Route { Stop, List, Add, BootBlockVga, Release, Extract };

// One argument as the loop reads it: the request for the action, the action, and where the next
// argument begins.
struct ArgumentStep {
  chain::OptionRequest request;
  Route route = Route::Stop;
  bool failed = false;  // the stop is an error of the option (a /other address)
  size_t next = 0;
};

// Reads the option at `index` with its operands: the request is made here, once, for the whole
// argument. Prints the message of a malformed /other address.
ArgumentStep readArgument(const RunState& run, const image::BiosImage& image,
                          platform::Console& console, size_t index) {
  const std::vector<std::string>& arguments = run.arguments;
  ArgumentStep step;
  chain::OptionRequest& request = step.request;
  request.kind = image::lookupOption(arguments[index]);
  const image::OptionRow& row = request.row();
  request.typeCode = row.typeCode;
  if (row.loadAddressText != nullptr) request.loadAddressText = row.loadAddressText;
  // The last argument the option itself takes: the option, or for /other its load address.
  size_t last = index;
  switch (request.kind) {
    case OptionKind::None:
      return step;
    case OptionKind::Ncr:
    case OptionKind::Aha:
      request.kind = OptionKind::Pci;
      break;
    case OptionKind::Other: {
      if (index + 1 >= arguments.size()) {
        console.print("Input parameter missing after /other.\n");
        step.failed = true;
        return step;
      }
      last = index + 1;
      const std::string& address = arguments[last];
      request.loadAddressText = address;
      std::optional<uint16_t> segment = parseSegment(address);
      if (!segment) {
        console.printf("Input parameter %s error.", platform::printableText(address).c_str());
        // The add did not happen: with /err that is an error of this option.
        step.failed = true;
        return step;
      }
      request.typeCode = *segment;
      break;
    }
    case OptionKind::Btvga:
      if (!image.bankedBootBlock) {
        console.warnf("WARNING : %s has no boot-block VGA room: /btvga ends the run here.",
                      platform::printableText(image.imageName).c_str());
        step.failed = true;
        return step;
      }
      break;
    default:
      break;
  }

  const size_t after = last + 1;
  const bool operandFollows =
      after < arguments.size() && image::lookupOption(arguments[after]) == OptionKind::None;
  bool extract = false;
  if (after < arguments.size() && isActionWord(arguments[after], extract)) {
    step.route = extract ? Route::Extract : Route::Release;
  } else if (request.kind == OptionKind::Display) {
    // /D takes no file: a stray argument after it is left for the loop, which stops there.
    step.route = Route::List;
    step.next = after;
    return step;
  } else {
    step.route = request.kind == OptionKind::Btvga ? Route::BootBlockVga : Route::Add;
    if (operandFollows) request.setOperand(arguments[after]);
  }
  step.next = operandFollows ? after + 1 : after;

  if (request.kind == OptionKind::Isa && step.route == Route::Add && request.operand) {
    const size_t addressIndex = after + 1;
    chain::applyIsaAddress(request,
                           addressIndex < arguments.size() ? &arguments[addressIndex] : nullptr);
    // With a segment the address argument belongs to the option.
    if (request.isaAddress.state == chain::IsaAddress::State::Segment) ++step.next;
  }
  return step;
}

int runGuarded(const std::vector<std::string>& arguments, platform::Platform& platform,
               engine::Operations& operations, engine::ImageStore& store) {
  platform::Console& console = platform.console;
  console.print(banner());

  RunState run;
  run.arguments = arguments;
  const size_t count = arguments.size();
  size_t first = 0;
  if (count >= 1 && image::equalsIgnoringCase(arguments[0], "/err")) {
    run.errorMode = true;
    first = 1;
  }
  OptionKind k = first < count ? image::lookupOption(arguments[first]) : OptionKind::None;
  if (count < 2 && !mayStandAlone(k, false)) k = OptionKind::None;
  size_t start = first;
  if (k != OptionKind::None) {
    std::optional<std::string> name = imageNameFromEnvironment(platform.environment);
    if (!name) {
      console.print("Not settype so unknow BIOS file name...");
      return 0;
    }
    run.imageName = *name;
  } else {
    // The argument before the options names the image. After /err that is the second argument:
    // taking "/err" itself as the image name would make `/err image.bin /vga v.rom` unusable.
    const size_t nameIndex = first < count ? first : 0;
    if (count > 0) run.imageName = arguments[nameIndex];
    start = nameIndex + 1;
    k = start < count ? image::lookupOption(arguments[start]) : OptionKind::None;
    if (count < start + 2 && !mayStandAlone(k, true)) k = OptionKind::None;
  }
  if (start < count && image::lookupOption(arguments[start]) == OptionKind::Display &&
      start + 1 < count) {
    k = OptionKind::None;
  }
  if (k == OptionKind::None) {
    printUsage(console, platform.environment.programPath());
    return 0;
  }

  // A run that only releases or extracts writes no work file and leaves files of those names be.
  const WorkFileUse use = workFileUse(run.arguments, start);
  if (std::optional<std::string> refusal =
          use.adds || use.lists ? workFileRefusal() : std::nullopt) {
    console.print(*refusal + "\n");
    return 1;
  }
  if (std::optional<std::string> refusal = userFileRefusal(run.arguments, use)) {
    console.print(*refusal + "\n");
    return 1;
  }
  engine::EditRun edit(store, operations, console, platform.input, true);
  LegacyMessageSink messages(console);
  edit.setMessageSink(&messages);
  // Held from before the image is read to after the commit (the store keeps it).
  if (mayChangeImage(run.arguments, start) && !lockImage(edit, run.imageName, console)) return 1;
  const image::OpenResult opened = edit.open(run.imageName);
  switch (printOpenProblem(console, edit.image().shownName, opened)) {
    case OpenOutcome::Opened:
      break;
    case OpenOutcome::NotFound:
      // With /err a run that could do nothing of what it was asked reports it.
      return run.errorMode ? 1 : 0;
    case OpenOutcome::Failed:
      return 1;
  }
  std::vector<std::string> namedFiles = run.arguments;
  namedFiles.push_back(run.imageName);
  edit.setNamedFiles(std::move(namedFiles));
  RunContext ctx{run, edit, console};
  runArguments(ctx, start);
  int status = finishRun(ctx);
  if (!commitChanges(edit, console)) status = 1;
  return status;
}

}  // namespace

void runArguments(RunContext& ctx, size_t start) {
  RunState& run = ctx.run;
  engine::EditRun& edit = ctx.edit;
  size_t index = start;
  while (index < run.arguments.size()) {
    run.lastWasListing = false;
    const ArgumentStep step = readArgument(run, edit.image(), ctx.console, index);
    const chain::OptionRequest& request = step.request;
    // The operation has printed its console text; its messages as data are not needed here.
    engine::OperationOutcome outcome;
    switch (step.route) {
      case Route::Stop:
        if (step.failed) recordError(run, request.kind);
        return;
      case Route::List: {
        LegacyListing listing(ctx.console);
        outcome = edit.list(request, listing);
        run.lastWasListing = true;
        break;
      }
      case Route::Add:
        outcome = edit.add(request);
        break;
      case Route::BootBlockVga:
        outcome = edit.bootBlockVga(request);
        break;
      case Route::Release:
      case Route::Extract: {
        LegacyReleaseDialogue dialogue(ctx.console, edit.context().input);
        outcome = edit.releaseOrExtract(request, step.route == Route::Extract, dialogue);
        break;
      }
    }
    switch (outcome.action) {
      case chain::ActionOutcome::Done:
        break;
      case chain::ActionOutcome::Failed:
        recordError(run, request.kind);
        break;
      case chain::ActionOutcome::FailedAndStop:
        recordError(run, request.kind);
        return;
      case chain::ActionOutcome::Damaged:
        recordError(run, request.kind);
        run.dataDamaged = true;
        break;
      case chain::ActionOutcome::Stop:
        return;
    }
    index = step.next;
  }
}

void printUsage(platform::Console& console, const std::string& programPath) {
  // The program's path as it was started may hold anything.
  const std::string name = platform::printableText(usageProgramName(programPath));
  const char* program = name.c_str();
  console.print("Syntax:\n");
  console.printf("     %s InputFile [/other] [8000:0] [RomFile|Release|Extract]\n", program);
  console.printf("     %s InputFile [/D|logo|vga....] [RomFile|Release|Extract]\n", program);
  console.print("          InputFile   : System BIOS to be added with Option ROMs\n");
  console.print("          /D          : For display all combined ROMs informations in BIOS\n");
  console.print("          /epa|epa1-7 : Add EPA LOGO BitMap to System BIOS\n");
  console.print("          /logo|logo1-7: Add OEM LOGO BitMap to System BIOS\n");
  console.print("          /oem0-7     : Add special OEM ROM to System BIOS\n");
  console.print("          /err        : Return error code after executed\n");
  console.print("          /btvga      : Add VGA ROM to Boot Rom Block Area.\n");
  // Exactly 80 characters: the console's wrap ends the line.
  console.print("          /isa        : Add ISA BIOS ROM to System BIOS.(/isa Filename [xxxx:0])");
  console.print("          /vga, /logo, /pci, /tvxflash, /cpucode, /epa, /acpitbl, /vsa, /hpm\n");
  console.print("          /hpc, /fnt0 - 5, /ros, /nnoprom, /mib\n\n");
  console.print("          RomFile   : File name of option ROM to add-in\n");
  console.print("          Release   : Release option ROM in current system BIOS\n");
  console.print("          Extract   : Extract option ROM to File in current system BIOS\n");
  console.print("                      <<< Examples >>>\n");
  console.printf("            %s 6k9qe000.bin /D\n", program);
}

// Ends standard output; with /err, output that could not all be written fails the run.
int finishOutput(const std::vector<std::string>& arguments, platform::Console& console,
                 int status) {
  const std::optional<std::string> failure = console.finishOutput();
  if (!failure || arguments.empty() || !image::equalsIgnoringCase(arguments[0], "/err")) {
    return status;
  }
  console.printError("Standard output can't be written: " + *failure + "\n");
  return 1;
}

std::string usageText(const platform::Environment& environment) {
  platform::StringStream out;
  platform::StringStream err;
  platform::Console console(out, err, false);
  printUsage(console, environment.programPath());
  return out.text();
}

int runCommandLine(const std::vector<std::string>& arguments, platform::Platform& platform,
                   engine::Operations& operations, engine::ImageStore& store) {
  // The one place where the legacy line catches: the run's objects (the working copy of the
  // image among them) are gone before a handler runs, so the image is as it was.
  int status = 1;
  try {
    status = runGuarded(arguments, platform, operations, store);
  } catch (const lzh::CodecFatal& fatal) {
    platform.console.print(fatal.what());
    platform.console.print("\n");
  } catch (const std::exception& failure) {
    platform.console.printf("Internal error: %s; the image was left as it was.\n", failure.what());
  } catch (...) {
    platform.console.print("Internal error; the image was left as it was.\n");
  }
  return finishOutput(arguments, platform.console, status);
}

int runCommandLine(const std::vector<std::string>& arguments, platform::Platform& platform,
                   engine::Operations& operations) {
  engine::FileStore store;
  return runCommandLine(arguments, platform, operations, store);
}

int runCommandLine(const std::vector<std::string>& arguments, platform::Platform& platform,
                   engine::ImageStore& store) {
  engine::SubsystemOperations operations;
  return runCommandLine(arguments, platform, operations, store);
}

int runCommandLine(const std::vector<std::string>& arguments, platform::Platform& platform) {
  engine::FileStore store;
  return runCommandLine(arguments, platform, store);
}

}  // namespace torva::driver
