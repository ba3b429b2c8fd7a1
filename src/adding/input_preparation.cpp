#include "adding/input_preparation.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "adding/exe_payload.h"
#include "adding/logo_bitmap.h"
#include "adding/mib_document.h"
#include "chain/appending.h"
#include "image/little_endian.h"
#include "image/member_files.h"
#include "image/option_rom.h"
#include "lzh/codec_error.h"
#include "lzh/member_decoder.h"
#include "lzh/member_encoder.h"
#include "lzh/member_header.h"
#include "platform/cleanup.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/work_file.h"

namespace torva::adding {
namespace {

using chain::Preparation;
using image::OptionKind;
using platform::File;
using platform::OpenMode;

constexpr size_t HEAD_SIZE = 64;
constexpr size_t EXECUTABLE_HEAD_SIZE = 0x8000;
constexpr size_t ISA_SUMMED_LIMIT = 0x8000;
using image::PCI_POINTER_OFFSET;

bool startsWith(const std::vector<uint8_t>& bytes, size_t at, std::string_view text) {
  return bytes.size() >= at + text.size() &&
         std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

// The first bytes of a file, as many as it has (never more than `limit`); nullopt when the read
// failed, which must not pass for a short file: a failed read of a bitmap is no "text".
std::optional<std::vector<uint8_t>> readHead(File& file, size_t limit) {
  std::vector<uint8_t> head(limit);
  head.resize(file.read(head.data(), head.size()));
  if (file.failed()) return std::nullopt;
  return head;
}

// Keeps nothing: decoding for the CRC alone.
class DiscardingSink final : public lzh::DataSink {
 public:
  bool write(std::span<const uint8_t>) override { return true; }
};

class Preparer {
 public:
  Preparer(chain::ActionContext& ctx, const chain::OptionRequest& request,
           chain::PreparedInput& prepared)
      : ctx_(ctx), request_(request), prepared_(prepared) {}

  Preparation run() {
    return request_.operand ? prepareNamed(*request_.operand) : prepareDefault();
  }

 private:
  // --- outcomes -------------------------------------------------------------------------------

  Preparation reject(const std::string& warning,
                     chain::MessageCode code = chain::MessageCode::InputRejected) {
    prepared_.input.reset();
    chain::warn(ctx_, code, warning, {}, chain::Severity::Error);
    return Preparation::Rejected;
  }

  // The missing-input report; the default's name is shown for the defaults that are plain files.
  Preparation missing() {
    prepared_.input.reset();
    // The names: the default's, when it is shown.
    std::vector<std::string> names;
    const image::DefaultInput& defaultInput = request_.row().defaultInput;
    if (!request_.operand && defaultInput.named()) names.emplace_back(defaultInput.file);
    if (request_.operand) {
      chain::report(ctx_,
                    chain::makeMessage(chain::Severity::Error, chain::MessageCode::InputMissing,
                                       platform::formatText("%s can't be opened", shown_.c_str())));
    } else {
      chain::report(
          ctx_, chain::makeMessage(chain::Severity::Error, chain::MessageCode::InputMissing,
                                   platform::formatText("no input file for %s",
                                                        std::string(request_.row().text).c_str()),
                                   std::move(names)));
    }
    return Preparation::Missing;
  }

  // A work file that could not be written; a name held by a link, a directory, a device or a
  // FIFO says so.
  Preparation unwritable(const std::string& workFile) {
    std::string warning = platform::formatText("Can't write %s file", workFile.c_str());
    if (std::optional<std::string> refusal = platform::workFileRefusal(workFile)) {
      warning += ": " + *refusal;
    }
    return reject(warning, chain::MessageCode::InputUnwritable);
  }

  // A file that could not be read, with the system's reason (taken at once, before anything else
  // can change it).
  Preparation unreadable(const std::string& shownName) {
    return reject(platform::formatText("Can't read %s file: %s", shownName.c_str(),
                                       platform::lastSystemError().c_str()));
  }

  Preparation notRom(const std::string& operand) {
    (void)operand;
    return reject(platform::formatText("CAUTION: %s file is not BIOS ROM", shown_.c_str()));
  }

  // --- work files -----------------------------------------------------------------------------

  // The file the user named (the image, or any argument) that `workFile` is, if any.
  std::optional<std::string> userFileAt(const std::string& workFile) const {
    if (!platform::fileExists(workFile)) return std::nullopt;
    if (platform::sameFile(workFile, ctx_.image.imageName)) return ctx_.image.imageName;
    return ctx_.namedFiles.findFile(workFile);
  }

  // True (and the option rejected) when a work file this add writes, renames or deletes is a file
  // the user named.
  bool clashes(std::initializer_list<std::string> workFiles) {
    if (inMemory()) return false;  // nothing is written
    for (const std::string& workFile : workFiles) {
      if (const std::optional<std::string> user = userFileAt(workFile)) {
        reject(platform::formatText("CAUTION: %s would be overwritten by the work file %s",
                                    user->c_str(), workFile.c_str()));
        return true;
      }
    }
    return false;
  }

  static std::string archivePath() { return image::MEMBER_ARCHIVE_FILE; }

  // Whether the add keeps every conversion in memory and writes no work file.
  bool inMemory() const { return !ctx_.writesWorkFiles; }

  // Compresses `source` into the member archive, storing `storedName`, and opens the archive as
  // the input; in memory the archive's bytes are the input. False when the source could not be
  // opened (the writer has said so).
  bool compress(const std::string& source, const std::string& storedName) {
    std::string fileName = source;
    if (inMemory()) {
      if (!image::writeMemberArchive(ctx_.codec, ctx_.codecTexts, fileName, true, &storedName,
                                     request_.loadAddressText, std::string(), &prepared_.member) ||
          fileName.empty()) {
        return false;
      }
      prepared_.isMember = true;
      return true;
    }
    if (!image::writeMemberArchive(ctx_.codec, ctx_.codecTexts, fileName, true, &storedName,
                                   request_.loadAddressText, archivePath()) ||
        fileName.empty()) {
      return false;
    }
    prepared_.input = File::open(archivePath(), OpenMode::Read);
    return prepared_.input.has_value();
  }

  // Compresses data converted in memory into the member archive's bytes.
  Preparation compressBytes(std::span<const uint8_t> data, const std::string& storedName) {
    prepared_.member = image::encodeMemberArchive(ctx_.codec, ctx_.codecTexts, data, storedName,
                                                  true, request_.loadAddressText);
    prepared_.isMember = true;
    return Preparation::Prepared;
  }

  void printCombine(const std::string& name) { chain::reportCombined(ctx_, name); }

  // --- a named file ---------------------------------------------------------------------------

  Preparation prepareNamed(const std::string& operand) {
    // A directory opens but cannot be read: it counts as a file that cannot be opened. A FIFO
    // or a device would block the run or never end, so only a regular file is taken.
    const std::optional<platform::FileInfo> info = platform::fileInfo(operand);
    if (info && !info->directory) {
      if (std::optional<std::string> refusal = platform::operandRefusal(operand)) {
        return reject(*refusal + "; nothing added.");
      }
    }
    std::string reason;
    std::optional<File> file;
    if (info && !info->directory) file = File::openRegular(operand, reason);
    if (!file) return reject(platform::formatText("Can't open %s file\n", shown_.c_str()));
    if (request_.kind == OptionKind::Isa &&
        request_.isaAddress.state == chain::IsaAddress::State::Malformed) {
      const std::string address = platform::printableText(request_.isaAddress.text);
      chain::report(
          ctx_,
          chain::makeMessage(
              chain::Severity::Error, chain::MessageCode::IsaAddressMalformed,
              platform::formatText("the ISA address %s is malformed", address.c_str()), {address}));
      return Preparation::Stopped;
    }
    const std::optional<std::vector<uint8_t>> read = readHead(*file, HEAD_SIZE);
    if (!read) return unreadable(shown_);
    const std::vector<uint8_t>& head = *read;
    const bool member = startsWith(head, 2, "-lh");

    if (request_.kind == OptionKind::Btvga) {
      if (!image::hasRomHeader(head)) return reject("The ROM Not VGA BIOS\n");
      prepared_.romSize = image::declaredRomSize(head);
      return handOn(std::move(*file));
    }
    if (request_.kind == OptionKind::Ros) return handOn(std::move(*file));

    if (member) {
      // An option ROM's member is decoded into "original.tmp" for its checks.
      if (image::isSlotRom(request_.kind) ? clashes({image::ORIGINAL_FILE}) : clashes({})) {
        return Preparation::Rejected;
      }
      if (Preparation taken = takeMember(operand, *file); taken != Preparation::Prepared) {
        return taken;
      }
      operandIsMember_ = true;
      printCombine(shown_);
    } else {
      file.reset();
      Preparation compressed = compressNamed(operand, head);
      if (compressed != Preparation::Prepared) return compressed;
    }
    return image::isSlotRom(request_.kind) ? checkOptionRom(operand) : Preparation::Prepared;
  }

  // A named member file: taken only when it is what the image holds (one level-1 member of
  // "-lh5-" or "-lh0-" without extension headers, its header sum right, its data whole and
  // matching its CRC), and given the option's type code and load address. Other archivers'
  // members are refused, naming the reason, before anything changes.
  Preparation takeMember(const std::string& operand, File& file) {
    const auto refuse = [&](const std::string& reason) {
      return reject(platform::formatText("CAUTION: %s is an LZH archive the image cannot hold (%s)",
                                         platform::printableText(operand).c_str(), reason.c_str()));
    };
    const uint64_t fileSize = file.size();
    if (!file.seek(0)) return missing();
    std::optional<std::vector<uint8_t>> head = readHead(file, 2 + lzh::MAX_HEADER_LENGTH);
    if (!head) return unreadable(shown_);
    std::vector<uint8_t> bytes = std::move(*head);
    lzh::HeaderParse parsed = lzh::MemberHeader::parse(bytes);
    if (parsed.fault != lzh::HeaderFault::None) return refuse(lzh::describeFault(parsed));
    lzh::MemberHeader& header = *parsed.header;
    const uint64_t end = header.memberEnd();
    if (end > fileSize) return refuse("truncated data");
    if (header.isStored() && header.originalSize != header.packedSize) {
      return refuse("stored sizes differ");
    }
    // The member and the byte after it, which ends a one-member archive.
    const uint64_t wanted = std::min<uint64_t>(end + 1, fileSize);
    if (!file.seek(0)) return missing();
    head = readHead(file, static_cast<size_t>(wanted));
    if (!head) return unreadable(shown_);
    bytes = std::move(*head);
    if (bytes.size() != wanted) {
      return reject(platform::formatText("Can't read %s file", shown_.c_str()));
    }
    if (bytes.size() > end && bytes[end] != 0) return refuse("more than one member");
    bytes.resize(static_cast<size_t>(end));
    bytes.push_back(0);

    DiscardingSink sink;
    lzh::DecodeOptions options;  // the data must lie within the packed size
    const lzh::DecodeResult decoded = lzh::decodeMember(ctx_.codec, bytes, sink, options);
    if (!decoded.ok()) {
      return refuse("damaged data: " + lzh::codecErrorMessage(decoded.error));
    }
    if (!decoded.crcMatches()) return refuse("data CRC error");

    const lzh::LoadAddress address = lzh::parseLoadAddress(request_.loadAddressText);
    header.loadSegment = address.segment;
    header.loadOffset = address.offset;
    if (!header.serializeTo(bytes)) return refuse("header cannot be rewritten");
    prepared_.isMember = true;
    prepared_.member = std::move(bytes);
    return Preparation::Prepared;
  }

  Preparation handOn(File file) {
    if (!file.seek(0)) return missing();
    prepared_.input = std::move(file);
    return Preparation::Prepared;
  }

  Preparation compressNamed(const std::string& operand, const std::vector<uint8_t>& head) {
    const OptionKind optionKind = request_.kind;
    if (optionKind == OptionKind::Mib) {
      if (inMemory()) {
        std::vector<uint8_t> document;
        if (buildMibDocument(operand, std::string(), &document) != MibDocument::Built) {
          return reject(platform::formatText("Can't read %s file", shown_.c_str()));
        }
        return compressBytes(document, request_.nameToStore(operand));
      }
      if (clashes({MIB_WORK_FILE, archivePath()})) return Preparation::Rejected;
      platform::TempFileGuard work(MIB_WORK_FILE);
      switch (buildMibDocument(operand, MIB_WORK_FILE)) {
        case MibDocument::Built:
          break;
        case MibDocument::SourceUnreadable:
          return unreadable(shown_);
        case MibDocument::TargetUnwritable:
          return unwritable(MIB_WORK_FILE);
      }
      return compress(MIB_WORK_FILE, request_.nameToStore(operand)) ? Preparation::Prepared
                                                                    : missing();
    }
    if (optionKind != OptionKind::Tvxflash && startsWith(head, 0, "BM")) {
      if (inMemory()) {
        std::vector<uint8_t> logo;
        if (Preparation converted = convertBitmap(operand, shown_, &logo);
            converted != Preparation::Prepared) {
          return converted;
        }
        return compressBytes(logo, request_.nameToStore(operand));
      }
      if (clashes({BITMAP_WORK_FILE, archivePath()})) return Preparation::Rejected;
      platform::TempFileGuard work(BITMAP_WORK_FILE);
      if (Preparation converted = convertBitmap(operand, shown_);
          converted != Preparation::Prepared) {
        return converted;
      }
      return compress(BITMAP_WORK_FILE, request_.nameToStore(operand)) ? Preparation::Prepared
                                                                       : missing();
    }
    if (optionKind != OptionKind::Tvxflash && startsWith(head, 0, "MZ")) {
      return compressNamedExecutable(operand, head);
    }
    if (clashes({archivePath()})) return Preparation::Rejected;
    return compress(operand, request_.nameToStore(operand)) ? Preparation::Prepared : missing();
  }

  // Converts the bitmap `source` into the bitmap work file; warns and rejects when it cannot,
  // and warns when pixels lose their colour.
  // In memory (`logo` given) the logo is kept there and no work file is written.
  Preparation convertBitmap(const std::string& source, const std::string& shownName,
                            std::vector<uint8_t>* logo = nullptr) {
    const char* name = shownName.c_str();
    LogoDetails details;
    switch (convertBitmapToLogo(source, logo != nullptr ? std::string() : BITMAP_WORK_FILE,
                                &details, logo)) {
      case LogoConversion::Converted:
        if (details.pixelsChanged != 0) {
          chain::warn(
              ctx_, chain::MessageCode::ColoursLost,
              platform::formatText("WARNING : %s has more colours than a logo keeps; %llu "
                                   "pixels changed colour.",
                                   name, static_cast<unsigned long long>(details.pixelsChanged)),
              {static_cast<int64_t>(details.pixelsChanged)});
        }
        return Preparation::Prepared;
      case LogoConversion::SourceUnreadable:
        return unreadable(shownName);
      case LogoConversion::Truncated:
        return reject(platform::formatText("CAUTION: %s bitmap is truncated", name));
      case LogoConversion::TooLarge:
        return reject(platform::formatText("CAUTION: %s bitmap is too large for a logo", name));
      case LogoConversion::WrongDepth: {
        const unsigned bits = details.bitsPerPixel;
        // "an 8-bit", "an 11-bit", "an 18-bit", "an 800-bit": the article follows the sound.
        const bool vowel = std::to_string(bits)[0] == '8' || bits == 11 || bits == 18 ||
                           bits / 1000 == 11 || bits / 1000 == 18;
        return reject(platform::formatText(
            "CAUTION: %s is %s %u-bit bitmap; a logo needs a 16-colour (4-bit) bitmap", name,
            vowel ? "an" : "a", bits));
      }
      case LogoConversion::Compressed:
        return reject(platform::formatText(
            "CAUTION: %s is a compressed bitmap; a logo needs an uncompressed one", name));
      case LogoConversion::TargetUnwritable:
        break;
    }
    return unwritable(BITMAP_WORK_FILE);
  }

  // The load module of a named executable is compressed under the executable's name; the user's
  // file itself is never renamed or replaced.
  Preparation compressNamedExecutable(const std::string& operand,
                                      const std::vector<uint8_t>& head) {
    if (inMemory()) {
      std::optional<File> executable = File::open(operand, OpenMode::Read);
      if (!executable) return reject(platform::formatText("Can't open %s file\n", shown_.c_str()));
      std::vector<uint8_t> module;
      switch (extractLoadModule(*executable, module, head)) {
        case LoadModule::Extracted:
          return compressBytes(module, request_.nameToStore(operand));
        case LoadModule::BadHeader:
          return reject(
              platform::formatText("CAUTION: %s file is not a valid executable", shown_.c_str()));
        case LoadModule::ReadFailed:
        case LoadModule::WriteFailed:
          break;
      }
      return reject(platform::formatText("Can't read %s file", shown_.c_str()));
    }
    if (clashes({LOAD_MODULE_WORK_FILE, archivePath()})) return Preparation::Rejected;
    platform::TempFileGuard work(LOAD_MODULE_WORK_FILE);
    std::optional<File> executable = File::open(operand, OpenMode::Read);
    if (!executable) return reject(platform::formatText("Can't open %s file\n", shown_.c_str()));
    std::optional<platform::WorkFile> module = createWorkFile(LOAD_MODULE_WORK_FILE);
    if (!module) return unwritable(LOAD_MODULE_WORK_FILE);
    if (Preparation extracted = extract(*executable, *module, head, shown_, LOAD_MODULE_WORK_FILE);
        extracted != Preparation::Prepared) {
      return extracted;
    }
    return compress(LOAD_MODULE_WORK_FILE, request_.nameToStore(operand)) ? Preparation::Prepared
                                                                          : missing();
  }

  // A fresh file that becomes the work file `name` once it is put in place (workPlaced).
  static std::optional<platform::WorkFile> createWorkFile(const std::string& name) {
    std::string reason;
    return platform::WorkFile::create(name, reason);
  }

  // Puts a written work file in place; the caller's guard, if any, owns its clean-up.
  static bool workPlaced(platform::WorkFile& work) {
    std::string reason;
    std::optional<platform::TempFileGuard> placed = work.putInPlace(reason);
    if (!placed) return false;
    placed->keep();
    return true;
  }

  // Writes the load module and puts the target in place; warns and rejects on failure.
  Preparation extract(File& executable, platform::WorkFile& target,
                      const std::vector<uint8_t>& head, const std::string& executableName,
                      const std::string& targetName) {
    switch (extractLoadModule(executable, target.file(), head)) {
      case LoadModule::Extracted:
        if (workPlaced(target)) return Preparation::Prepared;
        break;
      case LoadModule::BadHeader:
        return reject(platform::formatText("CAUTION: %s file is not a valid executable",
                                           executableName.c_str()));
      case LoadModule::ReadFailed:
        return unreadable(executableName);
      case LoadModule::WriteFailed:
        break;
    }
    return unwritable(targetName.c_str());
  }

  // --- VGA, PCI and ISA checks ----------------------------------------------------------------

  Preparation checkOptionRom(const std::string& operand) {
    // VGA and PCI ROMs are read as far as their PCI data structure can lie.
    const size_t reach =
        request_.kind == OptionKind::Isa
            ? chain::ROM_HEAD_CAPACITY
            : std::max<size_t>(chain::ROM_HEAD_CAPACITY, image::PCI_IDENTITY_REACH);
    std::vector<uint8_t> whole;
    if (operandIsMember_ && inMemory()) {
      lzh::HeadSink sink(whole, reach);
      image::decodeMemberBytes(ctx_.codec, ctx_.codecTexts, prepared_.member, sink);
    } else {
      std::string romPath = operand;
      if (operandIsMember_) {
        image::extractFirstMember(ctx_.codec, ctx_.codecTexts, operand);
        romPath = image::ORIGINAL_FILE;
      }
      std::optional<File> rom = File::open(romPath, OpenMode::Read);
      if (!rom) return notRom(operand);
      std::optional<std::vector<uint8_t>> read = readHead(*rom, reach);
      if (!read) return unreadable(operandIsMember_ ? std::string(image::ORIGINAL_FILE) : shown_);
      whole = std::move(*read);
    }
    prepared_.romHead.assign(whole.begin(),
                             whole.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(
                                                 whole.size(), chain::ROM_HEAD_CAPACITY)));
    const std::vector<uint8_t>& head = prepared_.romHead;
    if (!image::hasRomHeader(head)) return notRom(operand);

    if (request_.kind == OptionKind::Isa) {
      // A declared length of 0, or of 32 KiB and more, is not summed.
      const size_t declared = image::declaredRomSize(head);
      if (declared != 0 && declared < ISA_SUMMED_LIMIT) {
        if (head.size() < declared || image::romSum(head, declared) != 0) return notRom(operand);
      }
    } else if (head.size() >= PCI_POINTER_OFFSET + 2) {
      prepared_.pciDataOffset = image::littleEndian16(head.data() + PCI_POINTER_OFFSET);
      prepared_.pciIdentity = image::pciIdentity(whole);
    }
    return Preparation::Prepared;
  }

  // --- default inputs -------------------------------------------------------------------------

  Preparation prepareDefault() {
    const image::DefaultInput& input = request_.row().defaultInput;
    switch (input.source) {
      case image::DefaultSource::Unchanged:
        return openUnchanged(input.file);
      case image::DefaultSource::Compressed:
        if (clashes({archivePath()})) return Preparation::Rejected;
        return compressDefault(input.file, input.file);
      case image::DefaultSource::CompressedWhenPresent:
        if (clashes({archivePath()})) return Preparation::Rejected;
        if (!openDefault(input.file)) return missing();
        return compressDefault(input.file, input.file);
      case image::DefaultSource::Executable:
        return prepareDefaultExecutable(input.file, input.module);
      case image::DefaultSource::Epa:
        return prepareEpa(input.file, input.module);
      case image::DefaultSource::AcpiTable:
        return prepareAcpiTable(input.file, input.module);
      case image::DefaultSource::None:
        break;
    }
    return missing();
  }

  // A default input file, when it is a regular file: a FIFO or a device of that name would block
  // the run or never end, so it is refused with a warning and counts as missing.
  std::optional<File> openDefault(const char* name) {
    std::string reason;
    std::optional<File> file = File::openRegular(name, reason);
    if (!file && !reason.empty()) {
      chain::warn(ctx_, chain::MessageCode::OperandRefused, reason + "; it is not taken.");
    }
    return file;
  }

  // A default taken as it is: it is already a component member.
  Preparation openUnchanged(const char* name) {
    std::optional<File> file = openDefault(name);
    if (!file) return missing();
    printCombine(name);
    prepared_.input = std::move(file);
    return Preparation::Prepared;
  }

  Preparation compressDefault(const std::string& source, const std::string& shownName) {
    if (!compress(source, source)) return missing();
    printCombine(shownName);
    return Preparation::Prepared;
  }

  // Opens a default executable and reads its head; empty (after the message, if any) when there
  // is none to take.
  std::optional<File> openDefaultExecutable(const char* name, std::vector<uint8_t>& head) {
    std::optional<File> executable = openDefault(name);
    if (!executable) {
      chain::report(ctx_,
                    chain::makeMessage(chain::Severity::Info, chain::MessageCode::DefaultUnopened,
                                       platform::formatText("%s can't be opened", name), {name}));
      return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> read = readHead(*executable, EXECUTABLE_HEAD_SIZE);
    if (!read) {
      const std::string reason = platform::lastSystemError();
      chain::report(ctx_, chain::makeMessage(
                              chain::Severity::Info, chain::MessageCode::DefaultUnreadable,
                              platform::formatText("%s can't be read: %s", name, reason.c_str()),
                              {name, reason}));
      return std::nullopt;
    }
    head = std::move(*read);
    if (head.empty()) return std::nullopt;
    return executable;
  }

  // The load module of a default executable into `module`; an executable that is no "MZ" file
  // leaves `module` empty.
  Preparation writeDefaultModule(const char* executableName, const char* module) {
    std::vector<uint8_t> head;
    std::optional<File> executable = openDefaultExecutable(executableName, head);
    if (!executable) return missing();
    std::optional<platform::WorkFile> target = createWorkFile(module);
    if (!target) return unwritable(module);
    if (!startsWith(head, 0, "MZ")) {
      return workPlaced(*target) ? Preparation::Prepared : unwritable(module);
    }
    return extract(*executable, *target, head, executableName, module);
  }

  Preparation prepareDefaultExecutable(const char* executableName, const char* module) {
    if (clashes({module, archivePath()})) return Preparation::Rejected;
    if (Preparation written = writeDefaultModule(executableName, module);
        written != Preparation::Prepared) {
      return written;
    }
    return compressDefault(module, module);
  }

  Preparation prepareEpa(const char* executableName, const char* module) {
    if (clashes({module, BITMAP_WORK_FILE, archivePath()})) return Preparation::Rejected;
    if (Preparation written = writeDefaultModule(executableName, module);
        written != Preparation::Prepared) {
      return written;
    }
    std::vector<uint8_t> moduleHead;
    if (std::optional<File> opened = File::open(module, OpenMode::Read)) {
      std::optional<std::vector<uint8_t>> read = readHead(*opened, 32);
      if (!read) return unreadable(module);
      moduleHead = std::move(*read);
    }
    if (!startsWith(moduleHead, 0, "BM")) return compressDefault(module, module);
    platform::TempFileGuard work(BITMAP_WORK_FILE);
    if (Preparation converted = convertBitmap(module, module); converted != Preparation::Prepared) {
      return converted;
    }
    if (!compress(BITMAP_WORK_FILE, BITMAP_WORK_FILE)) return missing();
    printCombine(module);
    return Preparation::Prepared;
  }

  // "ACPITBL.BIN" is made afresh only from an executable; otherwise a copy left from earlier is
  // used. The DSDT is appended either way.
  Preparation prepareAcpiTable(const char* executableName, const char* tableFile) {
    if (clashes({tableFile, archivePath()})) return Preparation::Rejected;
    std::vector<uint8_t> head;
    std::optional<File> executable = openDefaultExecutable(executableName, head);
    if (!executable) return missing();
    if (startsWith(head, 0, "MZ")) {
      std::optional<platform::WorkFile> table = createWorkFile(tableFile);
      if (!table) return unwritable(tableFile);
      if (Preparation extracted = extract(*executable, *table, head, executableName, tableFile);
          extracted != Preparation::Prepared) {
        return extracted;
      }
    }
    executable.reset();
    if (buildAcpiTable(tableFile) == AcpiTable::WriteFailed) {
      return unwritable(tableFile);
    }
    return compressDefault(tableFile, tableFile);
  }

  chain::ActionContext& ctx_;
  const chain::OptionRequest& request_;
  chain::PreparedInput& prepared_;
  // The named file is itself a member (its bytes are prepared_.member).
  bool operandIsMember_ = false;
  // The operand as messages show it.
  const std::string shown_ = request_.shownOperandText();
};

}  // namespace

chain::Preparation prepareComponentInput(chain::ActionContext& ctx,
                                         const chain::OptionRequest& request,
                                         chain::PreparedInput& prepared) {
  return Preparer(ctx, request, prepared).run();
}

}  // namespace torva::adding
