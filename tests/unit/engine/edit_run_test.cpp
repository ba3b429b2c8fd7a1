/*
 * Runs whole edit sessions and checks what they leave behind. A store in memory or on disk
 * supplies the image, an EditRun opens it by name, the test edits it through the run, and a commit
 * puts the bytes back. Results arrive as values, such as outcomes with messages and codes, which
 * the tests compare with the image, the store and the scratch directory. The fixture holds the
 * captured console, the empty input and the operations the runs are built with. A run is opened
 * before it is edited, and its changes reach the file at the commit.
 */
#include "engine/edit_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "image/chain_view.h"
#include "image/checksum.h"
#include "platform/console.h"
#include "platform/input.h"
#include "support/image_builder.h"
#include "support/scratch_fixture.h"
#include "support/tool_runner.h"

namespace torva::engine {
namespace {

using testing::ImageBuilder;
using Bytes = std::vector<uint8_t>;

// Runs in a scratch directory that is the current one, so that any file a run wrote shows.
class EditRunTest : public testing::InScratchDir {
 protected:
  // Builds the request for adding one file. The kind is set before row() is asked, because row()
  // takes no argument and has just the request itself to choose the row by.
  chain::OptionRequest addOf(image::OptionKind kind, const std::string& file) {
    chain::OptionRequest request;
    request.kind = kind;
    request.typeCode = request.row().typeCode;
    // A row may have a null load address text; the request then keeps the value it was constructed
    // with, since a null pointer must not be assigned to a string.
    if (request.row().loadAddressText != nullptr) {
      request.loadAddressText = request.row().loadAddressText;
    }
    request.setOperand(file);
    return request;
  }

  // A 256 KiB image holding one logo, written as image.bin; returns its bytes.
  Bytes writeLogoImage() {
    ImageBuilder builder(0x40000);
    builder.component(0x4000, "logo.bmp", testing::sampleData(500));
    const Bytes original = builder.build();
    dir.write("image.bin", original);
    return original;
  }

  // Members are initialised in the order they are declared, so both streams have to stand before
  // the console that is built from them.
  platform::StringStream out;
  platform::StringStream err;
  platform::Console console{out, err, false};
  platform::StringInput input{""};
  SubsystemOperations operations;
};

TEST_F(EditRunTest, AnAddInMemoryWritesNoFileAndItsWarningIsAMessageOfItsKind) {
  ImageBuilder b;
  MemoryStore store(b.build());
  dir.write("lossy.bmp", testing::lossyLogoBitmap());
  EditRun run(store, operations, console, input, false);
  ASSERT_TRUE(run.open("mem.bin").opened());

  const OperationOutcome outcome = run.add(addOf(image::OptionKind::Logo, "lossy.bmp"));
  EXPECT_TRUE(outcome.succeeded());
  EXPECT_TRUE(outcome.hasWarnings());
  ASSERT_EQ(outcome.messages.size(), 1u);
  const chain::Message& message = outcome.messages[0];
  EXPECT_EQ(message.code, chain::MessageCode::ColoursLost);
  EXPECT_EQ(message.kind, image::OptionKind::Logo);
  ASSERT_EQ(message.numbers.size(), 1u);
  // The exact number of lost colours is left open; it just has to be above zero.
  EXPECT_GT(message.numbers[0], 0);
  // rfind with position 0 can match at the very start alone, so a result of 0 means that the text
  // begins with this prefix. What follows the semicolon is not pinned down.
  EXPECT_EQ(message.text.rfind("lossy.bmp has more colours than a logo keeps; ", 0), 0u)
      << message.text;
  // Checked while the add is still uncommitted: the one entry is the input the test wrote itself.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"lossy.bmp"});

  EXPECT_EQ(run.commit().outcome, CommitOutcome::Committed);
  const image::ChainView view = image::viewChain(run.image());
  ASSERT_EQ(view.inArea().size(), 1u);
  EXPECT_EQ(view.members[0].typeCode(), 0x4000);
}

TEST_F(EditRunTest, AFailedAddEndsWithItsErrorAndChangesNothing) {
  ImageBuilder b;
  const Bytes original = b.build();
  MemoryStore store(original);
  dir.write("notrom.bin", std::string("no option ROM"));
  EditRun run(store, operations, console, input, false);
  ASSERT_TRUE(run.open("mem.bin").opened());
  const OperationOutcome outcome = run.add(addOf(image::OptionKind::Vga, "notrom.bin"));
  EXPECT_FALSE(outcome.succeeded());
  EXPECT_EQ(outcome.firstError(), "notrom.bin file is not BIOS ROM");
  EXPECT_EQ(outcome.messages.at(0).code, chain::MessageCode::InputRejected);
  // A failed add leaves nothing to write, so the commit reports Unchanged instead of Committed.
  EXPECT_EQ(run.commit().outcome, CommitOutcome::Unchanged);
  EXPECT_EQ(store.bytes, original);
}

TEST_F(EditRunTest, ExtractAndReleaseOfASlotComponentNameItsSlot) {
  ImageBuilder b;
  const Bytes rom = testing::optionRom(2, 0x10DE, 0x0020);
  // Stored data lies in the image byte for byte, which lets the test work out where the last ROM
  // byte is.
  b.component(0x4081, "two.rom", rom, testing::Method::Stored);
  Bytes image = b.build();
  // The last data byte changed: the stored CRC no longer matches the data.
  const uint32_t at = b.placed(0).offset;
  // The byte at the member's start counts the header without its first two bytes. For "two.rom" it
  // is 25 + 7 = 32, so the data starts 34 bytes in and its last byte is at 34 + size - 1. An XOR
  // with a value other than zero is certain to change the byte.
  image[at + image[at] + 2 + rom.size() - 1] ^= 0x5A;
  MemoryStore store(image);
  EditRun run(store, operations, console, input, false);
  ASSERT_TRUE(run.open("mem.bin").opened());
  const image::ChainView view = image::viewChain(run.image());
  const ExtractedData extracted = run.extract(view, 0);
  // Damaged data is still handed over at full length; the damage shows in the action and in the
  // message.
  EXPECT_EQ(extracted.data.size(), rom.size());
  EXPECT_EQ(extracted.outcome.action, chain::ActionOutcome::Damaged);
  ASSERT_EQ(extracted.outcome.messages.size(), 1u);
  EXPECT_EQ(extracted.outcome.messages[0].code, chain::MessageCode::DamagedData);
  // Type code 0x4081 belongs to slot 1, and the message carries that number.
  EXPECT_EQ(extracted.outcome.messages[0].slot, 1);
  const OperationOutcome released = run.release(view, 0);
  // The same view serves the release, as extracting has not moved the member. A wrong CRC does not
  // stop a release.
  EXPECT_TRUE(released.succeeded());
  EXPECT_TRUE(image::viewChain(run.image()).inArea().empty());
}

TEST_F(EditRunTest, TheChecksumIsRewrittenOnceAndAnImageWithoutARecordSaysSo) {
  ImageBuilder b;
  b.component(0x4000, "logo.bmp", testing::sampleData(500));
  Bytes image = b.build();
  MemoryStore store(image);
  EditRun run(store, operations, console, input, false);
  ASSERT_TRUE(run.open("mem.bin").opened());
  const std::optional<image::ChecksumBytes> bytes = image::checksumBytes(run.image());
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(run.rewriteChecksum(), ChecksumOutcome::AlreadyRight);
  // The byte just below the first checksum byte goes up by one, with 0xFF wrapping to 0, so the
  // sum is off by one whatever the byte held.
  const uint8_t changed = static_cast<uint8_t>(run.image().byteAt(bytes->firstByte - 1) + 1);
  run.image().writeAt(bytes->firstByte - 1, &changed, 1);
  EXPECT_EQ(run.rewriteChecksum(), ChecksumOutcome::Rewritten);
  const std::optional<image::ChecksumBytes> after = image::checksumBytes(run.image());
  EXPECT_EQ(after->stored, after->computed);
  // The second byte moved by as much as the first.
  EXPECT_EQ(static_cast<uint8_t>(after->storedSecond - bytes->storedSecond),
            static_cast<uint8_t>(after->stored - bytes->stored));
  // A second call finds nothing left to do, so the rewritten bytes do not upset the sum they
  // belong to.
  EXPECT_EQ(run.rewriteChecksum(), ChecksumOutcome::AlreadyRight);

  ImageBuilder none;
  none.component(0x4000, "logo.bmp", testing::sampleData(500)).noBootRecord();
  MemoryStore bare(none.build());
  EditRun other(bare, operations, console, input, false);
  ASSERT_TRUE(other.open("bare.bin").opened());
  EXPECT_EQ(other.rewriteChecksum(), ChecksumOutcome::NoBootRecord);
}

TEST_F(EditRunTest, TheOpenerSaysWhyAnImageCannotBeUsed) {
  // 0x1000 is 4 KiB, far below the 128 KB an image needs. The result reports the size it found
  // along with the problem.
  MemoryStore small(Bytes(0x1000, 0xFF));
  EditRun run(small, operations, console, input, false);
  const image::OpenResult result = run.open("small.bin");
  EXPECT_EQ(result.problem, image::OpenProblem::TooSmall);
  EXPECT_EQ(result.size, 0x1000u);

  FileStore files;
  EditRun other(files, operations, console, input, false);
  EXPECT_EQ(other.open("missing.bin").problem, image::OpenProblem::Missing);
  // The run passes the problem back as a value and prints nothing itself.
  EXPECT_EQ(out.text(), "");
}

TEST_F(EditRunTest, AViewOfTheImageAsOpenedKeepsItsBytesWhileTheRunChangesThem) {
  const Bytes original = writeLogoImage();
  FileStore files;
  EditRun run(files, operations, console, input, false);
  ASSERT_TRUE(run.open("image.bin").opened());
  // Copied before the first write, so it has to keep the opened state through both writes below.
  const image::BiosImage view = run.image();
  const uint8_t changed[2] = {0x12, 0x34};
  ASSERT_TRUE(run.image().writeAt(0x100, changed, 2));
  ASSERT_TRUE(run.image().writeAt(0x3F000, changed, 2));
  EXPECT_EQ(view.bytes, original);
  image::BiosImage later = run.image();  // made after a write: its own copy of what it saw
  // Fills one byte of the copy. The run still has 0x12 at 0x100, and the copy still has the 0x34
  // at 0x101 that it took over from the run.
  ASSERT_TRUE(later.fillAt(0x100, 1, 0xEE));
  EXPECT_EQ(run.image().byteAt(0x100), 0x12);
  EXPECT_EQ(later.byteAt(0x101), 0x34);
  EXPECT_EQ(dir.read("image.bin"), original);
  EXPECT_EQ(run.commit().outcome, CommitOutcome::Committed);
  // The committed file is the original with exactly the four written bytes replaced.
  Bytes expected = original;
  expected[0x100] = 0x12;
  expected[0x101] = 0x34;
  expected[0x3F000] = 0x12;
  expected[0x3F001] = 0x34;
  EXPECT_EQ(dir.read("image.bin"), expected);
}

#ifndef _WIN32
TEST_F(EditRunTest, AnImageThatShrinksDuringTheRunIsNeverCommitted) {
  const Bytes original = writeLogoImage();
  FileStore files;
  EditRun run(files, operations, console, input, false);
  ASSERT_TRUE(run.open("image.bin").opened());
  // Another program cuts the file short while the run has it open.
  ASSERT_EQ(::truncate("image.bin", 0x30000), 0);
  // The write lies far below the new end at 0x30000, so the refusal comes from the lost size and
  // not from where the change is.
  const uint8_t changed = 0x5A;
  ASSERT_TRUE(run.image().writeAt(0x100, &changed, 1));
  run.rewriteChecksum();  // sums the whole area, the part past the new end included
  EXPECT_EQ(run.commit().outcome, CommitOutcome::ImageShrank);
  // The refused commit leaves the file as the other program cut it: the first 0x30000 bytes,
  // without the 0x5A.
  EXPECT_EQ(dir.read("image.bin"), Bytes(original.begin(), original.begin() + 0x30000));
}
#endif

}  // namespace
}  // namespace torva::engine
