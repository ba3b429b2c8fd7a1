/*
 * Runs the engine's operations on one image and gathers what each reports. The operations go
 * through recorded, which routes their messages into the returned outcome and on to the front
 * end's sink. They share image_ and the codec through context_, and commit hands that image to the
 * store. Extra output files are staged by stageFiles first, and putFilesInPlace moves them in once
 * the image is committed.
 */
#include "engine/edit_run.h"

#include <set>
#include <utility>

#include "image/checksum.h"
#include "lzh/codec_context.h"
#include "platform/cleanup.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/processors.h"
#include "platform/work_file.h"
#include "release/release_extract.h"

namespace torva::engine {

bool OperationOutcome::hasWarnings() const {
  for (const chain::Message& message : messages) {
    if (message.severity == chain::Severity::Warning) return true;
  }
  return false;
}

// An empty result means no error, or a first error whose text is empty.
std::string OperationOutcome::firstError() const {
  for (const chain::Message& message : messages) {
    if (message.severity == chain::Severity::Error) return message.text;
  }
  return {};
}

// *codec_ is dereferenced while context_ is built, and members are initialised in the order the
// class declares them, so codec_ must be declared before context_.
EditRun::EditRun(ImageStore& store, Operations& operations, platform::Console& console,
                 platform::InputSource& input, bool writesWorkFiles)
    : store_(store),
      operations_(operations),
      codec_(std::make_unique<lzh::CodecContext>()),
      codecTexts_(console),
      context_{image_, *codec_, codecTexts_, input, {}, slotMarks_} {
  codec_->processors = platform::usableProcessors();
  context_.writesWorkFiles = writesWorkFiles;
}

EditRun::~EditRun() = default;

LockResult EditRun::lockForChange(const std::string& imageName,
                                  const std::function<void()>& onWait) {
  return store_.lockForChange(imageName, onWait);
}

image::OpenResult EditRun::open(const std::string& imageName) {
  return store_.open(imageName, image_);
}

namespace {

// Keeps each message of an operation, stamped with the operation's kind, and hands it on to the
// front end's sink, if any.
class OutcomeSink final : public chain::MessageSink {
 public:
  OutcomeSink(chain::Messages& kept, chain::MessageSink* next, image::OptionKind kind)
      : kept_(kept), next_(next), kind_(kind) {}
  void report(const chain::Message& message) override {
    // Stored first and stamped in the stored copy, so that the outcome and the front end see the
    // same kind.
    kept_.push_back(message);
    chain::Message& stamped = kept_.back();
    if (stamped.kind == image::OptionKind::None) stamped.kind = kind_;
    if (next_ != nullptr) next_->report(stamped);
  }

 private:
  chain::Messages& kept_;
  chain::MessageSink* next_;
  image::OptionKind kind_;
};

}  // namespace

template <typename Operation>
OperationOutcome EditRun::recorded(image::OptionKind kind, Operation&& operation) {
  OperationOutcome outcome;
  OutcomeSink sink(outcome.messages, frontEndSink_, kind);
  // The sink lives in this stack frame, so the context may point to it only while the operation
  // runs. Calls must not be nested, as the inner one would leave the rest of the outer operation
  // without a sink.
  context_.sink = &sink;
  outcome.action = operation();
  context_.sink = nullptr;
  return outcome;
}

OperationOutcome EditRun::list(const chain::OptionRequest& request, chain::ListingSink& listing) {
  return recorded(request.kind, [&] { return operations_.list(context_, request, listing); });
}

OperationOutcome EditRun::add(const chain::OptionRequest& request) {
  return recorded(request.kind, [&] { return operations_.add(context_, request); });
}

OperationOutcome EditRun::bootBlockVga(const chain::OptionRequest& request) {
  return recorded(request.kind, [&] { return operations_.bootBlockVga(context_, request); });
}

OperationOutcome EditRun::releaseOrExtract(const chain::OptionRequest& request, bool extract,
                                           release::ReleaseDialogue& dialogue) {
  return recorded(request.kind, [&] {
    return operations_.releaseOrExtract(context_, request, extract, dialogue);
  });
}

namespace {

// The option kind and slot a member's type code stands for, for its messages.
void stampComponent(OperationOutcome& outcome, const image::ChainMember& member) {
  if (member.family == image::SlotFamily::None) return;
  for (chain::Message& message : outcome.messages) message.slot = member.slot;
}

}  // namespace

// A refusal becomes Failed, while a failed write leaves the switch and becomes FailedAndStop. The
// index must lie within view.members.
OperationOutcome EditRun::release(const image::ChainView& view, size_t index) {
  OperationOutcome outcome = recorded(image::OptionKind::None, [&] {
    switch (release::releaseComponent(context_, view, index)) {
      case release::ReleaseResult::Released:
        return chain::ActionOutcome::Done;
      case release::ReleaseResult::Refused:
        return chain::ActionOutcome::Failed;
      case release::ReleaseResult::WriteFailed:
        break;
    }
    return chain::ActionOutcome::FailedAndStop;
  });
  // The front end's sink has already been given these messages, so a slot set here reaches only
  // the copies in the outcome.
  stampComponent(outcome, view.members[index]);
  return outcome;
}

ExtractedData EditRun::extract(const image::ChainView& view, size_t index) {
  ExtractedData extracted;
  extracted.outcome = recorded(image::OptionKind::None, [&] {
    bool damaged = false;
    extracted.data = release::decodeComponent(context_, view.members[index], &damaged);
    // Damaged data is handed back too; the outcome tells it apart.
    return damaged ? chain::ActionOutcome::Damaged : chain::ActionOutcome::Done;
  });
  stampComponent(extracted.outcome, view.members[index]);
  return extracted;
}

ChecksumOutcome EditRun::rewriteChecksum() {
  const std::optional<image::ChecksumBytes> bytes = image::checksumBytes(image_);
  if (!bytes) {
    // signatureFound separates the two reasons for having no checksum bytes.
    return image_.signatureFound ? ChecksumOutcome::PageOutsideImage
                                 : ChecksumOutcome::NoBootRecord;
  }
  // Only the stored and computed values are compared, so the second byte is rewritten only
  // together with the first.
  if (bytes->stored == bytes->computed) return ChecksumOutcome::AlreadyRight;
  const uint8_t first = bytes->computed;
  const uint8_t second = bytes->balancedSecond();
  image_.writeAt(bytes->firstByte, &first, 1);
  image_.writeAt(bytes->firstByte + 1, &second, 1);
  return ChecksumOutcome::Rewritten;
}

// Stops at the first failure, with written counting the files staged so far in this call; those
// stay staged.
FilesResult EditRun::stageFiles(const std::vector<OutputFile>& files) {
  FilesResult result;
  std::set<std::string> made;
  for (const OutputFile& file : files) {
    // insert tells whether the directory is new to this call: three files for one directory make
    // it once.
    if (!file.directory.empty() && made.insert(file.directory).second) {
      if (std::optional<std::string> error = staged_.makeDirectory(file.directory)) {
        result.failedPath = file.directory;
        result.failedDirectory = true;
        result.reason = *error;
        return result;
      }
    }
    const platform::StagedFiles::Target kind =
        file.own ? platform::StagedFiles::Target::Own : platform::StagedFiles::Target::Answer;
    if (std::optional<std::string> error = staged_.stage(file.path, file.bytes, kind)) {
      result.failedPath = file.path;
      result.reason = *error;
      return result;
    }
    // Kept in staging order, because putFilesInPlace finds the failed file by its index.
    stagedPaths_.push_back(file.path);
    ++result.written;
  }
  return result;
}

FilesResult EditRun::putFilesInPlace() {
  // Signals wait until every file is in place or one failed: the report then says how far it
  // came (the image is committed already).
  platform::CommitSection section;
  const platform::StagedFiles::Placed placed = staged_.putInPlace();
  section.committed();
  FilesResult result;
  result.written = placed.inPlace.size();
  if (placed.failure) {
    // With files a, b and c staged and one in place, written is 1 and the failed path is b. This
    // relies on files being placed in the order they were staged.
    result.failedPath = result.written < stagedPaths_.size() ? stagedPaths_[result.written] : "";
    result.reason = *placed.failure;
  }
  // Cleared after a failure too, so that the next batch counts from 0 again.
  stagedPaths_.clear();
  return result;
}

CommitResult EditRun::commit(const std::optional<std::string>& output) {
  return store_.commit(image_, output);
}

}  // namespace torva::engine
