#include "cli/editing.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <variant>

#include "adding/logo_bitmap.h"
#include "chain/action.h"
#include "cli/add_checks.h"
#include "cli/bitmap_names.h"
#include "cli/dispatch.h"
#include "cli/edit_report.h"
#include "cli/image_report.h"
#include "cli/image_view.h"
#include "cli/report_output.h"
#include "engine/edit_run.h"
#include "engine/image_store.h"
#include "engine/operations.h"
#include "image/image_file.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/file_set.h"
#include "platform/input.h"
#include "platform/utf8.h"
#include "platform/work_file.h"
#include "release/release_extract.h"

namespace torva::cli {
namespace {

using nlohmann::json;
using platform::formatText;

constexpr const char* MANIFEST_NAME = "manifest.json";
// The decoded data one run holds until it writes its files: a hostile image can claim far more
// than it holds, each member up to the decoder's own limit.
constexpr uint64_t MAX_PENDING_BYTES = uint64_t{1} << 30;

// A file the run writes once every operation has succeeded: handed to the engine's commit.
using PendingFile = engine::OutputFile;

// Where the legacy console text of the operations goes: nowhere. What they have to say reaches
// the user as their messages.
class DiscardedStream final : public platform::OutputStream {
 public:
  void write(std::string_view) override {}
};

// An operation that failed: why, in a few words, and the kind of failure for the JSON report.
struct Failure {
  std::string reason;
  std::string code = "operation-failed";
};

// The name of a file without its directories.
std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class Editor {
 public:
  Editor(const CliOptions& options, CliOutput& output, EditReport& report,
         const ImageView& original, engine::EditRun& edit)
      : options_(options),
        output_(output),
        report_(report),
        original_(original),
        edit_(edit),
        image_(edit.image()) {
    std::vector<std::string> named = {options.image};
    if (options.output) named.push_back(*options.output);
    for (const Operation& operation : options.operations) {
      if (const auto* add = std::get_if<AddRequest>(&operation.request)) {
        named.push_back(add->file);
      } else if (const auto* extract = std::get_if<ExtractRequest>(&operation.request)) {
        named.push_back(extract->file);
      }
    }
    edit_.setNamedFiles(std::move(named));
  }

  int run() {
    for (size_t i = 0; i < options_.operations.size(); ++i) {
      const Operation& operation = options_.operations[i];
      warned_ = false;
      report_.beginOperation(i);
      std::optional<Failure> failure =
          std::visit([this](const auto& request) { return apply(request); }, operation.request);
      if (!failure && image_.writeFailed) {
        failure = Failure{"a write reached past the image", "image-write-failed"};
      }
      if (!failure && warned_ && options_.strict) {
        failure = Failure{"a warning, and --strict makes every warning fail the run", "strict"};
      }
      if (failure) {
        output_.error(formatText("operation %zu (%s) failed: %s; nothing was written", i + 1,
                                 operation.text.c_str(), failure->reason.c_str()));
        report_.record(chain::Severity::Error, failure->code, failure->reason);
        report_.endOperation(false);
        return STATUS_FAILED;
      }
      report_.endOperation(true);
    }
    report_.noOperation();
    if (image_.imageWritten) {
      const std::string shown = image_.shownImageName();
      switch (edit_.rewriteChecksum()) {
        case engine::ChecksumOutcome::Rewritten:
        case engine::ChecksumOutcome::AlreadyRight:
          break;
        case engine::ChecksumOutcome::PageOutsideImage:
          warn("the checksum page of " + shown +
                   " lies outside the image: checksum bytes not "
                   "written",
               "checksum-not-written");
          break;
        case engine::ChecksumOutcome::NoBootRecord:
          warn(shown + " has no \"*BBSS*\" boot-block record: checksum bytes not written",
               "checksum-not-written");
          break;
      }
      if (warned_ && options_.strict) {
        error(
            "the checksum bytes could not be rewritten, and --strict makes every "
            "warning fail the run; nothing was written",
            "strict");
        return STATUS_FAILED;
      }
    }
    view_.reset();  // the checksum bytes may have changed
    result_ = currentView();
    report_.setLayout(layoutJson());
    for (const PendingFile& file : pending_) report_.addFile(file.path, file.bytes.size());
    if (options_.output) {
      report_.setOutput(*options_.output);
    } else if (image_.imageWritten) {
      report_.setOutput(original_.path);
    }
    if (options_.dryRun) {
      if (!options_.json) output_.result(dryRunText());
      return STATUS_DONE;
    }
    return write();
  }

 private:
  // The image as it is now, viewed afresh, and its components.
  // Viewed once after each change: extracts only read the image, so a run of many of them views
  // it once, while an add or a release makes the next view fresh.
  const ImageView& currentView() {
    if (!view_) view_ = viewImage(image_, original_.path);
    return *view_;
  }

  std::variant<ComponentEntry, Failure> resolve(const Selector& selector,
                                                const ImageView& view) const {
    const std::vector<ComponentEntry> entries = componentEntries(view);
    std::variant<size_t, std::string> found = resolveSelector(selector, entries);
    if (auto* error = std::get_if<std::string>(&found)) return Failure{*error};
    return entries[std::get<size_t>(found)];
  }

  // Decodes a component in memory; its CRC must be the header's.
  std::variant<std::vector<uint8_t>, Failure> decoded(const ImageView& view,
                                                      const ComponentEntry& entry) {
    DecodedMember member = decodeMember(view, entry.member, true);
    pendingBytes_ += member.data.size();
    if (pendingBytes_ > MAX_PENDING_BYTES) {
      return Failure{formatText("more than %llu MB of decoded data in one run",
                                static_cast<unsigned long long>(MAX_PENDING_BYTES >> 20))};
    }
    if (member.error) return Failure{componentLabel(entry) + " can't be decoded: " + *member.error};
    if (member.computedCrc != member.storedCrc && !isStoredRosLayout(entry.member)) {
      return Failure{formatText("%s is damaged: its data CRC is %04X, the header says %04X",
                                componentLabel(entry).c_str(), member.computedCrc,
                                member.storedCrc)};
    }
    return std::move(member.data);
  }

  // A file the run would write: never the image or the --output file, never twice, compared by
  // what the names lead to (two spellings of one file are one file, found in a set); a name the
  // tool chose itself (`own`) never held by a link, a FIFO, a device or a directory.
  std::optional<Failure> refuseTarget(const std::string& path, bool own) {
    if (reserved_.empty()) {
      reserved_.add(options_.image);
      if (options_.output) reserved_.add(*options_.output);
    }
    const platform::FileIdentity identity = platform::fileIdentity(path);
    if (std::optional<std::string> held = reserved_.find(identity)) {
      return Failure{path +
                     (*held == options_.image ? " is the image itself" : " is the --output file")};
    }
    if (std::optional<std::string> earlier = targets_.find(identity)) {
      return Failure{path + " is written by an earlier operation" +
                     (*earlier == path ? std::string() : " (as " + *earlier + ")")};
    }
    if (own) {
      if (std::optional<std::string> refusal = platform::ownFileRefusal(path)) {
        return Failure{*refusal};
      }
    } else {
      const platform::AnswerTarget target = platform::answerTarget(path);
      if (target.place == platform::AnswerPlace::Refused) return Failure{target.reason};
    }
    targets_.add(path, identity);
    return std::nullopt;
  }

  // The VGA ROM in the boot block's room, as long as its size byte says (within the room).
  std::variant<std::vector<uint8_t>, Failure> bootVgaRom(const ImageView& view) const {
    const ImageReport report = buildReport(view);
    if (!report.bootVga) return Failure{original_.path + " has no boot-block VGA room"};
    if (!report.bootVga->present) {
      return Failure{original_.path + " holds no VGA ROM in its boot-block room"};
    }
    const BootBlockVga& vga = *report.bootVga;
    const uint64_t end = std::min<uint64_t>(
        {uint64_t{vga.offset} + vga.romSize, view.bootVgaRoomEnd, view.bytes().size()});
    return std::vector<uint8_t>(view.bytes().begin() + vga.offset,
                                view.bytes().begin() + static_cast<std::ptrdiff_t>(end));
  }

  std::optional<Failure> apply(const ExtractRequest& request) {
    const ImageView& view = currentView();
    if (request.selector.bootVga) {
      auto rom = bootVgaRom(view);
      if (auto* failure = std::get_if<Failure>(&rom)) return *failure;
      if (auto refusal = refuseTarget(request.file, false)) return refusal;
      pending_.push_back({request.file, std::get<std::vector<uint8_t>>(std::move(rom)), {}, false});
      return std::nullopt;
    }
    auto entry = resolve(request.selector, view);
    if (auto* failure = std::get_if<Failure>(&entry)) return *failure;
    auto data = decoded(view, std::get<ComponentEntry>(entry));
    if (auto* failure = std::get_if<Failure>(&data)) return *failure;
    if (auto refusal = refuseTarget(request.file, false)) return refusal;
    // A .bmp name gets a bitmap: logo data is converted into one.
    auto bytes = extractedBytes(request.file, std::get<std::vector<uint8_t>>(data));
    if (auto* refusal = std::get_if<std::string>(&bytes)) return Failure{*refusal};
    pending_.push_back({request.file, std::get<std::vector<uint8_t>>(std::move(bytes)), {}, false});
    return std::nullopt;
  }

  std::optional<Failure> apply(const ExtractAllRequest& request) {
    const ImageView& view = currentView();
    const std::string& dir = request.directory;
    const std::string prefix = dir.back() == '/' ? dir : dir + "/";
    const platform::PathKind dirKind = platform::targetKind(dir);
    if (dirKind != platform::PathKind::Missing && dirKind != platform::PathKind::Directory) {
      return Failure{dir + " is " + platform::describePathKind(dirKind) + ", not a directory"};
    }
    if (dirKind == platform::PathKind::Missing) {
      std::string parent = dir;
      while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
      if (platform::targetKind(platform::directoryOf(parent)) != platform::PathKind::Directory) {
        return Failure{"the directory " + dir + " can't be made: its parent is no directory"};
      }
    }
    json manifest = jsonDocument("manifest", MANIFEST_FORMAT_VERSION);
    manifest["image"] = original_.path;
    json components = json::array();
    for (const ComponentEntry& entry : componentEntries(view)) {
      // An image whose chain starts at its beginning has no system BIOS member to decode.
      if (entry.index == 0 && !entry.member.isMember) continue;
      auto data = decoded(view, entry);
      if (auto* failure = std::get_if<Failure>(&data)) return *failure;
      std::vector<uint8_t>& bytes = std::get<std::vector<uint8_t>>(data);
      // Decoded data is never named as a bitmap unless it is one.
      const std::string name = rawDataName(
          extractAllName(entry.index, entry.kind, entry.slot, entry.member.storedName), bytes);
      json record = componentJson(entry, digestComponent(view, entry));
      record["file"] = name;
      record["bitmap"] = nullptr;
      if (entry.kind.rfind("logo", 0) == 0) {
        if (std::optional<std::vector<uint8_t>> bitmap = adding::logoToBitmap(bytes)) {
          // The conversion's own form beside the decoded bytes, named apart from them.
          const std::string bitmapName =
              formatText("%02zu-%s.bmp", entry.index, entry.kind.c_str());
          if (auto refusal = refuseTarget(prefix + bitmapName, true)) return refusal;
          pending_.push_back({prefix + bitmapName, std::move(*bitmap), dir, true});
          record["bitmap"] = bitmapName;
        }
      }
      if (auto refusal = refuseTarget(prefix + name, true)) return refusal;
      pending_.push_back({prefix + name, std::move(bytes), dir, true});
      components.push_back(record);
    }
    manifest["components"] = components;
    const std::string text = jsonText(manifest);
    if (auto refusal = refuseTarget(prefix + MANIFEST_NAME, true)) return refusal;
    pending_.push_back(
        {prefix + MANIFEST_NAME, std::vector<uint8_t>(text.begin(), text.end()), dir, true});
    return std::nullopt;
  }

  std::optional<Failure> apply(const ReleaseRequest& request) {
    const ImageView view = currentView();
    view_.reset();  // the release changes the image
    auto found = resolve(request.selector, view);
    if (auto* failure = std::get_if<Failure>(&found)) return *failure;
    const ComponentEntry& entry = std::get<ComponentEntry>(found);
    if (entry.index == 0) return Failure{"the system BIOS can't be released"};
    // The listing's row N is member N - 1 of the walk.
    const engine::OperationOutcome outcome = edit_.release(view.walk, entry.index - 1);
    return failureOf(outcome, componentLabel(entry) + " could not be released");
  }

  std::optional<Failure> apply(const AddRequest& add) {
    view_.reset();  // the add changes the image
    // Data the add would refuse is named with what is wrong before anything is prepared; what
    // is likely wrong is a warning, and the add goes on.
    const std::vector<adding::Finding> findings = additionFindings(add.optionKind, add.file);
    if (auto refusal = refusalText(add.file, findings)) return Failure{*refusal, "input-rejected"};
    for (const adding::Finding& finding : findings) {
      if (finding.level == adding::FindingLevel::Warning) {
        warn(add.file + ": " + finding.what, inputCheckName(finding.check));
      }
    }
    chain::OptionRequest request;
    request.kind = add.optionKind;
    const image::OptionRow& row = request.row();
    request.typeCode = row.typeCode;
    if (row.loadAddressText != nullptr) request.loadAddressText = row.loadAddressText;
    request.operand = add.file;
    request.storedName = add.storedName ? *add.storedName : baseName(add.file);
    if (request.storedName->empty()) return Failure{add.file + " names no file"};
    if (add.optionKind == image::OptionKind::Other) {
      request.typeCode = *add.segment;
      request.loadAddressText = formatText("%X:%X", *add.segment, add.loadOffset);
    } else if (add.optionKind == image::OptionKind::Isa) {
      const std::string address = add.segment ? formatText("%X:0", *add.segment) : std::string();
      chain::applyIsaAddress(request, add.segment ? &address : nullptr);
    }
    if (add.optionKind == image::OptionKind::Btvga) {
      // As the legacy /btvga: only an image with a banked boot block has the room.
      if (!image_.bankedBootBlock) {
        return Failure{original_.path + " has no boot-block VGA room (no banked boot block)"};
      }
      return failureOf(edit_.bootBlockVga(request), add.file + " could not be added");
    }
    return failureOf(edit_.add(request), add.file + " could not be added");
  }

  // --- messages --------------------------------------------------------------------------------

  void warn(const std::string& text, const std::string& code) {
    output_.warning(text);
    report_.record(chain::Severity::Warning, code, text);
    warned_ = true;
  }

  void error(const std::string& text, const std::string& code) {
    output_.error(text);
    report_.record(chain::Severity::Error, code, text);
  }

  // Renders the operation's messages, one line each: its warnings at once, its errors but the
  // first (which names the failure) too. The failure, when the operation failed.
  std::optional<Failure> failureOf(const engine::OperationOutcome& outcome,
                                   const std::string& fallback) {
    bool firstError = true;
    std::string reason;
    std::string code = "operation-failed";
    for (const chain::Message& message : outcome.messages) {
      switch (message.severity) {
        case chain::Severity::Info:
          break;
        case chain::Severity::Warning:
          warn(message.text, messageCodeName(message.code));
          break;
        case chain::Severity::Error:
          if (firstError) {
            reason = message.text;
            code = messageCodeName(message.code);
            firstError = false;
          } else {
            error(message.text, messageCodeName(message.code));
          }
          break;
      }
    }
    if (outcome.succeeded()) return std::nullopt;
    return Failure{reason.empty() ? fallback : reason, code};
  }

  // --- the report of a dry run ---------------------------------------------------------------

  // What became of each component: "new", "moved from 0x..." or nothing; and what was removed.
  struct Change {
    ComponentEntry entry;
    std::string change;  // "", "added", "moved"
    std::optional<uint32_t> from;
  };

  static bool sameComponent(const ComponentEntry& a, const ComponentEntry& b) {
    return a.member.typeCode == b.member.typeCode && a.member.storedName == b.member.storedName &&
           a.member.packedSize == b.member.packedSize &&
           a.member.originalSize == b.member.originalSize;
  }

  void compare(std::vector<Change>& now, std::vector<ComponentEntry>& removed) const {
    std::vector<ComponentEntry> before = componentEntries(original_);
    std::vector<bool> matched(before.size(), false);
    for (const ComponentEntry& entry : componentEntries(result_)) {
      Change change{entry, "added", std::nullopt};
      for (size_t i = 0; i < before.size(); ++i) {
        if (matched[i] || !sameComponent(before[i], entry)) continue;
        matched[i] = true;
        change.change = before[i].member.offset == entry.member.offset ? "" : "moved";
        if (!change.change.empty()) change.from = before[i].member.offset;
        break;
      }
      now.push_back(change);
    }
    for (size_t i = 0; i < before.size(); ++i) {
      if (!matched[i]) removed.push_back(before[i]);
    }
  }

  std::string dryRunText() {
    view_.reset();  // the checksum bytes may have changed
    result_ = currentView();
    const ImageReport report = buildReport(result_);
    std::vector<Change> now;
    std::vector<ComponentEntry> removed;
    compare(now, removed);
    std::string text = "Dry run: nothing was written. " + platform::printableText(original_.path) +
                       " would hold:\n";
    for (const Change& c : now) {
      text += formatText("  %-28s at 0x%06X, %u bytes", componentLabel(c.entry).c_str(),
                         c.entry.member.offset, c.entry.space);
      if (c.change == "added") text += "  (new)";
      if (c.from) text += formatText("  (moved from 0x%06X)", *c.from);
      text += "\n";
    }
    for (const ComponentEntry& entry : removed) {
      text += formatText("  %-28s removed (was at 0x%06X)\n", componentLabel(entry).c_str(),
                         entry.member.offset);
    }
    text += formatText("Space left: %d bytes\n", report.space.remaining);
    for (const PendingFile& file : pending_) {
      text += formatText("Would write %s (%zu bytes)\n", platform::printableText(file.path).c_str(),
                         file.bytes.size());
    }
    if (options_.output) {
      text += "Would write " + platform::printableText(*options_.output) + "\n";
    } else if (image_.imageWritten) {
      text += "Would write " + platform::printableText(original_.path) + "\n";
    }
    return text;
  }

  // The layout the image has after the operations: each component with what became of it, the
  // components removed and the space.
  json layoutJson() const {
    const ImageReport report = buildReport(result_);
    std::vector<Change> now;
    std::vector<ComponentEntry> removed;
    compare(now, removed);
    json components = json::array();
    for (const Change& c : now) {
      json record = componentJson(c.entry, digestComponent(result_, c.entry));
      record["change"] = c.change.empty() ? json(nullptr) : json(c.change);
      record["movedFrom"] = c.from ? json(*c.from) : json(nullptr);
      components.push_back(record);
    }
    json gone = json::array();
    for (const ComponentEntry& entry : removed) {
      gone.push_back(componentJson(entry, digestComponent(original_, entry)));
    }
    return {{"components", components},
            {"removed", gone},
            {"space",
             {{"total", report.space.space},
              {"used", report.space.used},
              {"remaining", report.space.remaining}}}};
  }

  // --- writing ---------------------------------------------------------------------------------

  int write() {
    // The result's target: checked before any file is written.
    const bool inPlace = !options_.output;
    if (inPlace && image_.imageWritten) {
      if (!platform::File::open(options_.image, platform::OpenMode::ReadWrite)) {
        error(options_.image + " can't be opened for writing; nothing was written",
              "output-unwritable");
        return STATUS_FAILED;
      }
    }
    if (options_.output) {
      const platform::PathKind kind = platform::targetKind(*options_.output);
      if (kind != platform::PathKind::Missing && kind != platform::PathKind::Regular) {
        error(*options_.output + " is " + platform::describePathKind(kind) +
                  ", not a file the result can replace; nothing was written",
              "output-unwritable");
        return STATUS_FAILED;
      }
    }
    // The files first under fresh names beside their targets, then the image, then the files
    // renamed into place: a failure before the last step leaves none of them.
    const engine::FilesResult staged = edit_.stageFiles(pending_);
    if (staged.failed()) {
      error(staged.reason + "; nothing was written", "file-unwritable");
      return STATUS_FAILED;
    }
    const std::string shown = inPlace ? options_.image : *options_.output;
    const bool commits = !inPlace || image_.imageWritten;
    if (commits) {
      const engine::CommitResult committed = edit_.commit(options_.output);
      if (committed.failed()) {
        const std::string why = committed.outcome == engine::CommitOutcome::WriteFailed
                                    ? "a write reached past the image"
                                : committed.outcome == engine::CommitOutcome::ImageShrank
                                    ? "it shrank while it was read"
                                    : committed.systemError;
        error("can't write " + shown + ": " + why +
                  (inPlace ? "; the image was left as it was" : "") + "; nothing was written",
              "output-unwritable");
        return STATUS_FAILED;
      }
      report_.setOutputWritten();
    }
    const engine::FilesResult placed = edit_.putFilesInPlace();
    report_.setFilesWritten(placed.written);
    // Data written into a device (/dev/stdout) is not followed by a report there; the JSON
    // document has the files.
    for (size_t i = 0; i < placed.written && !output_.quiet() && !options_.json; ++i) {
      const PendingFile& file = pending_[i];
      if (file.own ||
          platform::answerTarget(file.path).place != platform::AnswerPlace::WrittenInto) {
        output_.result(formatText("%s: %zu bytes\n", platform::printableText(file.path).c_str(),
                                  file.bytes.size()));
      }
    }
    if (commits && !output_.quiet() && !options_.json) {
      output_.result(platform::printableText(shown) + ": written\n");
    }
    if (placed.failed()) {
      // The image is committed: say exactly which files are in place.
      std::string inPlaceText;
      for (size_t i = 0; i < placed.written; ++i) {
        inPlaceText += (i == 0 ? "" : ", ") + pending_[i].path;
      }
      error("can't put " + *placed.failedPath + " in place: " + placed.reason + "; " +
                (commits ? shown + " was written, " : std::string()) +
                (placed.written == 0 ? std::string("no extracted file is in place")
                                     : formatText("%zu extracted file%s in place: ", placed.written,
                                                  placed.written == 1 ? " is" : "s are") +
                                           inPlaceText) +
                ", the others are not",
            "file-unwritable");
      return STATUS_FAILED;
    }
    return STATUS_DONE;
  }

  const CliOptions& options_;
  CliOutput& output_;
  EditReport& report_;
  const ImageView& original_;
  engine::EditRun& edit_;
  image::BiosImage& image_;
  bool warned_ = false;  // the current operation gave a warning
  std::vector<PendingFile> pending_;
  platform::FileSet reserved_;  // the image and the --output file
  platform::FileSet targets_;   // every file an operation writes
  uint64_t pendingBytes_ = 0;
  ImageView result_;
  std::optional<ImageView> view_;
};

}  // namespace

std::string extractAllName(size_t index, const std::string& kind, std::optional<char> slot,
                           const std::string& storedName) {
  std::string name = formatText("%02zu-%s", index, kind.c_str());
  if (slot) name += *slot;
  // Valid UTF-8, so that the manifest names the file exactly as it is written: other bytes of the
  // stored name (and '%') stand as %XX in the file name itself.
  return name + "-" + platform::utf8FileName(release::plainFileName(storedName));
}

namespace {

int runEditReported(const CliOptions& options, CliOutput& output, EditReport& report,
                    const EditPlanner& planner, CliOptions& planned, engine::ImageStore* given) {
  engine::FileStore fileStore(false);
  engine::ImageStore& store = given != nullptr ? *given : fileStore;
  engine::SubsystemOperations operations;
  DiscardedStream discarded;
  platform::Console console(discarded, discarded, false);
  platform::StringInput input("");
  engine::EditRun edit(store, operations, console, input, false);
  // A run that may change the image holds its lock from before it is read to after the commit;
  // a dry run, or one whose result goes elsewhere, changes nothing of it.
  const bool changesImage =
      !options.dryRun && (!options.output || platform::sameFile(*options.output, options.image));
  if (changesImage) {
    const engine::LockResult lock = edit.lockForChange(options.image, [&] {
      if (!output.quiet()) {
        output.note(options.image + " is being changed by another run; waiting for it to finish");
      }
    });
    if (lock.refused()) {
      output.error(lock.reason + "; nothing was written");
      report.record(chain::Severity::Error, "image-locked", lock.reason);
      return STATUS_UNUSABLE_IMAGE;
    }
  }
  const image::OpenResult opened = edit.open(options.image);
  std::variant<ImageView, UnusableImage> viewed =
      viewOpenedImage(opened, edit.image(), options.image);
  if (const auto* unusable = std::get_if<UnusableImage>(&viewed)) {
    output.error(unusable->message);
    report.record(chain::Severity::Error, "image-unusable", unusable->message);
    return STATUS_UNUSABLE_IMAGE;
  }
  // The operations planned from the image as it is read under the lock.
  if (planner) {
    if (std::optional<std::string> error = planner(std::get<ImageView>(viewed), planned)) {
      output.error(*error + "; nothing was written");
      report.record(chain::Severity::Error, "plan-refused", *error);
      return STATUS_FAILED;
    }
    report.planned(planned);
  }
  Editor editor(planned, output, report, std::get<ImageView>(viewed), edit);
  return editor.run();
}

}  // namespace

int runEdit(const CliOptions& options, CliOutput& output, engine::ImageStore* store) {
  return runPlannedEdit(options, output, {}, store);
}

int runPlannedEdit(const CliOptions& options, CliOutput& output, const EditPlanner& planner,
                   engine::ImageStore* store) {
  CliOptions planned = options;
  EditReport report(options);
  const int status = runEditReported(options, output, report, planner, planned, store);
  // With --json one document, whatever the outcome, its messages also on standard error.
  if (options.json) output.result(report.document(status));
  return status;
}

}  // namespace torva::cli
