#include "driver/command_line.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "driver/finishing.h"
#include "image/bios_image.h"
#include "image/image_layout.h"
#include "image/option_table.h"
#include "image/run_state.h"
#include "lzh/codec_context.h"
#include "lzh/codec_fatal.h"
#include "platform/version.h"

namespace torva::driver {
namespace {

namespace kind = image::kind;

// "TORVA V2.01A (C) torva developers": the version comes from the build.
std::string banner() {
  return "TORVA V" + std::string(platform::VERSION) + " (C) torva developers\n";
}

constexpr size_t SHORT_PROGRAM_PATH = 19;

// Options that may stand alone on a command line without an image name (taken from _last); after
// an image name the same list without /btvga.
constexpr int LONE_OPTIONS[] = {kind::NCR,     kind::AHA, kind::LOGO, kind::DISPLAY,
                                kind::CPUCODE, kind::EPA, kind::ACPI, kind::ACPITBL,
                                kind::HPM,     kind::HPC, kind::BTVGA};

bool mayStandAlone(image::OptionKind k, bool withImageName) {
  for (int lone : LONE_OPTIONS) {
    if (lone == k) return !(withImageName && k == kind::BTVGA);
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
std::optional<uint16_t> parseSegment(std::string_view text) {
  uint16_t value = 0;
  for (char c : text) {
    if (c == ':') break;
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = static_cast<uint16_t>(value * 16 + digit);
  }
  return value;
}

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

// Sets the option's type code and load address; false when processing stops at this argument.
bool applyOption(image::RunContext& ctx) {
  image::RunState& run = ctx.run;
  const image::OptionRow& row = image::optionRow(run.optionKind);
  switch (run.optionKind) {
    case kind::NONE:
      return false;
    case kind::NCR:
    case kind::AHA:
      run.typeCode = row.typeCode;
      run.loadAddressText = row.loadAddressText;
      run.optionKind = run.bareKind = kind::PCI;
      return true;
    case kind::OTHER: {
      size_t addressIndex = run.argumentIndex + 1;
      if (addressIndex >= run.arguments.size()) {
        ctx.console.print("Input parameter missing after /other.\n");
        image::recordError(run, run.optionKind);
        return false;
      }
      const std::string& address = run.arguments[addressIndex];
      run.loadAddressText = address;
      run.argumentIndex = addressIndex;
      std::optional<uint16_t> segment = parseSegment(address);
      if (!segment) {
        ctx.console.printf("Input parameter %s error.", address.c_str());
        // The add did not happen: with /err that is an error of this option.
        image::recordError(run, run.optionKind);
        return false;
      }
      run.typeCode = *segment;
      return true;
    }
    case kind::BTVGA:
      if (!ctx.image.bankedBootBlock) return false;
      run.typeCode = row.typeCode;
      return true;
    default:
      run.typeCode = row.typeCode;
      if (row.loadAddressText != nullptr) run.loadAddressText = row.loadAddressText;
      return true;
  }
}

int runGuarded(const std::vector<std::string>& arguments, platform::Platform& platform,
               Actions& actions) {
  platform::Console& console = platform.console;
  console.print(banner());

  image::RunState run;
  run.arguments = arguments;
  const size_t count = arguments.size();
  size_t first = 0;
  if (count >= 1 && image::equalsIgnoringCase(arguments[0], "/err")) {
    run.errorMode = true;
    first = 1;
  }
  image::OptionKind k = first < count ? image::lookupOption(arguments[first]) : kind::NONE;
  if (count < 2 && !mayStandAlone(k, false)) k = kind::NONE;
  size_t start = first;
  if (k != kind::NONE) {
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
    k = start < count ? image::lookupOption(arguments[start]) : kind::NONE;
    if (count < start + 2 && !mayStandAlone(k, true)) k = kind::NONE;
  }
  if (start < count && image::lookupOption(arguments[start]) == kind::DISPLAY &&
      start + 1 < count) {
    k = kind::NONE;
  }
  if (k == kind::NONE) {
    printUsage(console, platform.environment.programPath());
    return 0;
  }

  image::BiosImage biosImage;
  switch (image::openImage(run.imageName, console, biosImage)) {
    case image::OpenOutcome::Opened:
      break;
    case image::OpenOutcome::NotFound:
      return 0;
    case image::OpenOutcome::Failed:
      return 1;
  }
  lzh::CodecContext codec;
  image::RunContext ctx{run, biosImage, codec, console, platform.input};
  runArguments(ctx, start, actions);
  return finishRun(ctx);
}

}  // namespace

void runArguments(image::RunContext& ctx, size_t start, Actions& actions) {
  image::RunState& run = ctx.run;
  const std::vector<std::string>& arguments = run.arguments;
  size_t index = start;
  while (index < arguments.size()) {
    run.resetArgumentState();
    run.argumentIndex = index;
    run.optionKind = run.bareKind = image::lookupOption(arguments[index]);
    if (!applyOption(ctx)) {
      run.stopRequested = true;
      return;
    }

    size_t next = run.argumentIndex + 1;
    bool extract = false;
    bool hasActionWord = next < arguments.size() && isActionWord(arguments[next], extract);
    if (next < arguments.size() && image::lookupOption(arguments[next]) == kind::NONE) {
      run.bareKind = 0;
    }
    if (hasActionWord) {
      actions.releaseOrExtract(ctx, extract);
    } else if (run.optionKind == kind::DISPLAY) {
      // /D takes no file: a stray argument after it is left for the loop, which stops there.
      run.bareKind = kind::DISPLAY;
      actions.list(ctx);
    } else if (run.optionKind == kind::BTVGA) {
      actions.bootBlockVga(ctx);
    } else {
      actions.add(ctx);
    }
    if (run.stopRequested) return;

    index = run.argumentIndex + (run.bareKind != 0 ? 1 : 2);
    if (run.optionKind == kind::ISA && run.bareKind == 0 && run.isaSegment != 0) ++index;
    if (index < arguments.size()) run.memberArchivePath = image::DEFAULT_MEMBER_ARCHIVE;
  }
}

void printUsage(platform::Console& console, const std::string& programPath) {
  const std::string name = usageProgramName(programPath);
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

int runCommandLine(const std::vector<std::string>& arguments, platform::Platform& platform,
                   Actions& actions) {
  // The run's objects (the working copy of the image among them) are gone before a handler runs,
  // so the image is as it was.
  try {
    return runGuarded(arguments, platform, actions);
  } catch (const lzh::CodecFatal& fatal) {
    platform.console.print(fatal.what());
    platform.console.print("\n");
  } catch (const std::exception& failure) {
    platform.console.printf("Internal error: %s; the image was left as it was.\n", failure.what());
  }
  return 1;
}

int runCommandLine(const std::vector<std::string>& arguments, platform::Platform& platform) {
  SubsystemActions actions;
  return runCommandLine(arguments, platform, actions);
}

}  // namespace torva::driver
