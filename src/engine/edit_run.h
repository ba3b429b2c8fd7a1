// One run of the edit engine, whichever command line started it: the image opened through the
// one opener, locked when the run may change it, the operations run on its bytes in memory, each
// ending in an outcome that carries its messages as data, the checksum bytes rewritten and the
// result committed (to the image or to an output file), with the files an extract answers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chain/action.h"
#include "chain/messages.h"
#include "engine/image_store.h"
#include "engine/operations.h"
#include "image/bios_image.h"
#include "image/chain_view.h"
#include "image/member_files.h"
#include "platform/staged_files.h"

namespace torva::platform {
class Console;
class InputSource;
}  // namespace torva::platform

namespace torva::lzh {
struct CodecContext;
}

namespace torva::engine {

// How one operation ended, with what it had to say.
struct OperationOutcome {
  chain::ActionOutcome action = chain::ActionOutcome::Done;
  chain::Messages messages;

  bool succeeded() const { return action == chain::ActionOutcome::Done; }
  bool hasWarnings() const;
  // The first error's text, or an empty text.
  std::string firstError() const;
};

// A member of the image decoded for an extract, held until the commit writes it.
struct ExtractedData {
  OperationOutcome outcome;
  std::vector<uint8_t> data;
};

enum class ChecksumOutcome {
  Rewritten,         // the first byte now balances the area, the second moved with it
  AlreadyRight,      // both bytes stay as they are
  PageOutsideImage,  // a boot-block record whose checksum page lies outside the image
  NoBootRecord,      // no "*BBSS*" record: no checksum page known
};

// A file the run writes besides the image once every operation has succeeded (an extract's
// answer, an extract-all's files); `directory` is made first when not empty. `own`: a name the
// tool chose itself (an extract-all's files), made only as a new file or over a regular file.
struct OutputFile {
  std::string path;
  std::vector<uint8_t> bytes;
  std::string directory;
  bool own = false;
};

// What writing the output files came to: all written, or where it stopped and why.
struct FilesResult {
  size_t written = 0;
  std::optional<std::string> failedPath;  // the file or directory that could not be written
  bool failedDirectory = false;
  std::string reason;
  bool failed() const { return failedPath.has_value(); }
};

class EditRun {
 public:
  // `writesWorkFiles`: whether the operations also leave the legacy line's work files on disk.
  // Without them everything is done in memory and nothing but the commit writes.
  EditRun(ImageStore& store, Operations& operations, platform::Console& console,
          platform::InputSource& input, bool writesWorkFiles);
  ~EditRun();
  EditRun(const EditRun&) = delete;
  EditRun& operator=(const EditRun&) = delete;

  // Held from before the image is read to after the commit; a run that cannot change the image
  // (a listing, a dry run) takes none.
  LockResult lockForChange(const std::string& imageName, const std::function<void()>& onWait);
  image::OpenResult open(const std::string& imageName);
  // Files the user named: a work file never replaces one of them.
  // Each is looked up once, here.
  void setNamedFiles(const std::vector<std::string>& files) { context_.namedFiles = files; }
  // Where each message of an operation goes as soon as it is said, besides its outcome: the
  // front end that shows messages in their place among the rest of its output sets one.
  void setMessageSink(chain::MessageSink* sink) { frontEndSink_ = sink; }

  image::BiosImage& image() { return image_; }
  lzh::CodecContext& codec() { return *codec_; }
  chain::ActionContext& context() { return context_; }

  // The listing goes to `listing` as it is made.
  OperationOutcome list(const chain::OptionRequest& request, chain::ListingSink& listing);
  OperationOutcome add(const chain::OptionRequest& request);
  OperationOutcome bootBlockVga(const chain::OptionRequest& request);
  // The legacy form: the component found with its prompts (asked through `dialogue`), then
  // released or extracted.
  OperationOutcome releaseOrExtract(const chain::OptionRequest& request, bool extract,
                                    release::ReleaseDialogue& dialogue);
  // Removes member `index` of `view` (a view of the image as it is now).
  OperationOutcome release(const image::ChainView& view, size_t index);
  // Decodes member `index` of `view` in memory.
  ExtractedData extract(const image::ChainView& view, size_t index);

  // Rewrites the checksum bytes in memory.
  ChecksumOutcome rewriteChecksum();
  // The files of an edit go in place with its image, in three steps: stageFiles writes each file
  // whole under a fresh name beside its target (and makes the directories), commit commits the
  // image (in place, or to `output` when given), and putFilesInPlace renames the staged files to
  // their targets in order (and writes the data of a device or FIFO into it). A failure or a
  // signal before the last step leaves none of the files; a run that ends without it removes
  // them. putFilesInPlace holds signals back until it is done, so that it can say how far it came.
  FilesResult stageFiles(const std::vector<OutputFile>& files);
  CommitResult commit(const std::optional<std::string>& output = std::nullopt);
  FilesResult putFilesInPlace();

 private:
  // Runs one operation with its messages recorded into the outcome, stamped with its kind.
  template <typename Operation>
  OperationOutcome recorded(image::OptionKind kind, Operation&& operation);

  ImageStore& store_;
  Operations& operations_;
  image::BiosImage image_;
  std::unique_ptr<lzh::CodecContext> codec_;
  chain::SlotMarks slotMarks_{};
  image::ConsoleSink codecTexts_;  // the codec's texts on the front end's console
  chain::ActionContext context_;
  chain::MessageSink* frontEndSink_ = nullptr;
  platform::StagedFiles staged_;
  std::vector<std::string> stagedPaths_;  // the targets, in the order staged
};

}  // namespace torva::engine
