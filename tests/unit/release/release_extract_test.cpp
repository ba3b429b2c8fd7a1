/*
 * Runs releaseOrExtract on small built images and checks the console text, the outcome, the image
 * bytes and the files left behind. A test fills an ImageBuilder, passes it to open, which builds
 * the image and enters its directory, and then calls run with the text a user would type.
 * Releasing takes a component out of the chain, moves the later ones down and fills the freed end
 * with 0xFF; extracting writes the decoded data to a named file and leaves the image as it was.
 * Several runs may follow one open, and they work on the same image, so a release is seen by the
 * next run. The offsets and lengths used for checking come from the builder once open has placed
 * the components.
 */
#include "release/release_extract.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "driver/legacy_release.h"
#include "driver/legacy_text.h"
#include "image/bios_image.h"
#include "image/member_files.h"
#include "lzh/codec_context.h"
#include "lzh/codec_fatal.h"
#include "platform/console.h"
#include "platform/input.h"
#include "support/image_builder.h"
#include "support/image_fixture.h"

namespace torva::release {
namespace {

using testing::ImageBuilder;
using testing::Method;
using testing::TestImage;

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Text as the 80-column console shows it: a line end follows every character in column 80.
std::string onConsole(const std::string& text) {
  std::string shown;
  int column = 1;
  for (char c : text) {
    shown.push_back(c);
    column = c == '\n' ? 1 : column + 1;
    // The wrap comes right after column 80, not before the next character. Eighty characters
    // followed by a line end therefore show two line ends: the added one and the text's own.
    if (column > 80) {
      shown.push_back('\n');
      column = 1;
    }
  }
  return shown;
}

// Output with every line end taken out, for finding a message wherever the console wrapped it.
std::string joined(std::string text) {
  // Real line ends go as well as wrapped ones, so a text searched for in the result must not
  // contain any.
  std::erase(text, '\n');
  return text;
}

// One call of releaseOrExtract on a built image, run in the image's directory.
class ReleaseExtract : public ::testing::Test {
 protected:
  // Tests that loop over cases also call this by hand before each new open. Without that, open
  // would record the previous image's directory as the one to return to. Before the first open
  // oldDirectory_ is empty and nothing happens.
  void TearDown() override {
    if (!oldDirectory_.empty()) {
      EXPECT_EQ(::chdir(oldDirectory_.c_str()), 0);
    }
  }

  void open(ImageBuilder& builder, const std::string& name = "image.bin") {
    image_.emplace(builder, name);
    // Given a null buffer, getcwd allocates one itself, which is why it is freed after the copy
    // into oldDirectory_.
    char* cwd = ::getcwd(nullptr, 0);
    oldDirectory_ = cwd;
    std::free(cwd);
    // From here on plain file names, including the image's own relative path, resolve in the
    // image's directory, so extracted files land where fileBytes and exists look.
    ASSERT_EQ(::chdir(image_->dir().path().c_str()), 0);
  }

  // Runs the option kind with its table type code; returns standard output.
  std::string run(image::OptionKind optionKind, uint16_t typeCode, bool extract,
                  const std::string& typed) {
    // Input, console and dialogue are new for each run, so unread typed text does not carry over.
    // The image, codec_ and marks_ belong to the fixture and do carry over.
    platform::StringInput input(typed);
    platform::Console console(out_, err_, false);
    chain::OptionRequest request;
    request.kind = optionKind;
    request.typeCode = typeCode;
    const std::vector<std::string> named = {image_->path()};
    image::ConsoleSink codecTexts(console);
    chain::ActionContext ctx{image_->image(), codec_, codecTexts, input, named, marks_};
    driver::LegacyMessageSink sink(console);
    ctx.sink = &sink;
    // Clearing both streams makes the returned text and err_ hold the output of this run alone.
    out_.clear();
    err_.clear();
    driver::LegacyReleaseDialogue dialogue(console, input);
    // If this throws, as in FatalCodecErrorLeavesNoWorkFiles, outcome_ and stopped_ keep the
    // values from before the call.
    outcome_ = releaseOrExtract(ctx, request, extract, dialogue);
    stopped_ =
        outcome_ == chain::ActionOutcome::Stop || outcome_ == chain::ActionOutcome::FailedAndStop;
    // The console is flushed before out_ is read, so that no text it still holds is missing from
    // the result.
    console.flush();
    return out_.text();
  }

  std::vector<uint8_t> fileBytes(const std::string& name) { return image_->dir().read(name); }
  bool exists(const std::string& name) { return image_->dir().exists(name); }

  // Empty until open. Opening again destroys the earlier image before the new one is built.
  std::optional<TestImage> image_;
  chain::SlotMarks marks_{};
  chain::ActionOutcome outcome_ = chain::ActionOutcome::Done;
  bool stopped_ = false;  // the outcome stops the run
  // FailedAndStop counts both here and in stopped_, so a run can be failed and stopped at once.
  // Damaged counts in neither.
  bool failed() const {
    return outcome_ == chain::ActionOutcome::Failed ||
           outcome_ == chain::ActionOutcome::FailedAndStop;
  }
  lzh::CodecContext codec_;
  platform::StringStream out_;
  platform::StringStream err_;
  std::string oldDirectory_;
};

// The two ROMs are built from different arguments, so comparing an extracted file shows which slot
// it came from.
const std::vector<uint8_t> ROM_A = testing::optionRom(2, 0x1002, 0x0001);
const std::vector<uint8_t> ROM_B = testing::optionRom(3, 0x10DE, 0x0002);

TEST(PlainFileName, KeepsOnlyAPlainNameInTheCurrentDirectory) {
  struct Case {
    std::string stored;
    std::string expected;
  };
  // Both slash and backslash separate directories, and only the part after the last one counts.
  // Control characters, 0x7F included, are dropped from that part. If what is left is empty, "."
  // or "..", the default name is used: "a/b\.." leaves "..", and "dir/" leaves nothing. The name
  // with an embedded zero byte is built with its length, 12, because a plain literal would end at
  // the zero and lose ".rom".
  const Case cases[] = {
      {"logo.bmp", "logo.bmp"},
      {"../x", "x"},
      {"/tmp/x", "x"},
      {"C:\\ROMS\\VGA.ROM", "VGA.ROM"},
      {"a/b\\..", DEFAULT_EXTRACT_NAME},
      {"..", DEFAULT_EXTRACT_NAME},
      {".", DEFAULT_EXTRACT_NAME},
      {"", DEFAULT_EXTRACT_NAME},
      {"dir/", DEFAULT_EXTRACT_NAME},
      {std::string("v\x1b[2Jga\0.rom", 12), "v[2Jga.rom"},
      {"\r\n\x7f", DEFAULT_EXTRACT_NAME},
  };
  for (const Case& c : cases) EXPECT_EQ(plainFileName(c.stored), c.expected) << c.stored;
}

TEST_F(ReleaseExtract, ChosenVgaSlotIsReleased) {
  ImageBuilder b;
  b.component(0x4080, "first.rom", ROM_A).component(0x4082, "third.rom", ROM_B);
  open(b);
  // The answer is the slot's number and not its place in the list: type code 0x4082 is slot 3
  // although it is listed second. Typed text is not echoed, so the result follows the question
  // directly.
  EXPECT_EQ(run(image::OptionKind::Vga, 0x4080, false, "3\n"),
            "VGA ROM - - - [1] : first.rom\n"
            "VGA ROM - - - [3] : third.rom\n"
            "Enter a choice:[VGA-3] ROM is release\n");
  EXPECT_FALSE(stopped_);
  std::vector<uint8_t> after = image_->bytes();
  const auto& first = b.placed(0);
  const auto& second = b.placed(1);
  // The first component stays, the second is gone and its bytes are free space.
  EXPECT_TRUE(std::equal(after.begin() + first.offset, after.begin() + first.offset + first.length,
                         image_->original().begin() + first.offset));
  // The released component was the last in the chain, so nothing moves down and the free space
  // starts at its old offset.
  for (uint32_t i = second.offset; i < b.areaLimit(); ++i) ASSERT_EQ(after[i], 0xFF) << i;
}

TEST_F(ReleaseExtract, SlotListShowsControlCharactersOfStoredNamesAsQuestionMarks) {
  ImageBuilder b;
  // Escape and bell are replaced one for one in the list, while plainFileName drops such
  // characters from a file name.
  b.component(0x4080, "a\x1b[2J.rom", ROM_A).component(0x4081, "b\a.rom", ROM_B);
  open(b);
  const std::string listed =
      "VGA ROM - - - [1] : a?[2J.rom\n"
      "VGA ROM - - - [2] : b?.rom\n";
  // Only the listing at the front is compared; what the answer 9 leads to is not checked here.
  EXPECT_EQ(run(image::OptionKind::Vga, 0x4080, false, "9\n").substr(0, listed.size()), listed);
}

TEST_F(ReleaseExtract, SingleSlotIsTakenWithoutAQuestion) {
  ImageBuilder b;
  b.component(0x4000, "logo.bmp", bytesOf("logo")).component(0x4087, "nic.rom", ROM_A);
  open(b);
  // The request carries 0x4086 but the image only has 0x4087, so the search covers the other PCI
  // slots too. With one slot found there is no choice question, and the typed line end answers the
  // name question, accepting the name in parentheses.
  EXPECT_EQ(run(image::OptionKind::Pci, 0x4086, true, "\n"),
            "PCI driver - - - [B] : nic.rom\n"
            "Enter an extract file Name :(nic.rom) [PCI-B] ROM is extracted to nic.rom\n");
  EXPECT_EQ(fileBytes("nic.rom"), ROM_A);
  // This release needs the component to be still there after the extract, and it asks nothing, so
  // it works with no input at all.
  EXPECT_EQ(run(image::OptionKind::Pci, 0x4086, false, ""),
            "PCI driver - - - [B] : nic.rom\n[PCI-B] ROM is release\n");
}

// Answers to "Enter a choice:" and what they choose.
TEST_F(ReleaseExtract, ChoiceAnswers) {
  struct Case {
    image::OptionKind kind;
    uint16_t first, second;
    std::string typed;
    std::string afterQuestion;  // printed after "Enter a choice:"
    bool stops;
    bool changes;
  };
  // Letters are taken in either case. Some answers choose nothing yet let the run go on, such as
  // PCI "Z" or ISA "5" when no component has that slot. Others also stop the run: a digit for PCI,
  // a letter for VGA, "7" for ISA, a bare line end or the end of input. ISA codes do not follow
  // the order of their keys: 0x40A5 is slot 2 and 0x40A1 is slot B.
  const Case cases[] = {
      {image::OptionKind::Pci, 0x4086, 0x4087, "b", "[PCI-B] ROM is release\n", false, true},
      {image::OptionKind::Pci, 0x4086, 0x4087, "A\n", "[PCI-A] ROM is release\n", false, true},
      {image::OptionKind::Isa, 0x40A1, 0x40A5, "2", "[ISA-2] ROM is release\n", false, true},
      {image::OptionKind::Isa, 0x40A1, 0x40A5, "b", "[ISA-B] ROM is release\n", false, true},
      {image::OptionKind::Pci, 0x4086, 0x4087, "Z", "", false, false},
      {image::OptionKind::Isa, 0x40A1, 0x40A5, "5", "", false, false},
      {image::OptionKind::Isa, 0x40A1, 0x40A5, "z", "", false, false},
      {image::OptionKind::Vga, 0x4080, 0x4081, "7", "", true, false},
      {image::OptionKind::Vga, 0x4080, 0x4081, "a", "", true, false},
      {image::OptionKind::Pci, 0x4086, 0x4087, "1", "", true, false},
      {image::OptionKind::Isa, 0x40A1, 0x40A5, "7", "", true, false},
      {image::OptionKind::Pci, 0x4086, 0x4087, "\n", "", true, false},
      {image::OptionKind::Vga, 0x4080, 0x4081, "", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TearDown();
    ImageBuilder b;
    b.component(c.first, "one.rom", ROM_A).component(c.second, "two.rom", ROM_B);
    open(b);
    // ISA is asked for with 0x40A4, which neither component has, so both must be found by
    // searching the ISA slots.
    std::string out =
        run(c.kind, c.kind == image::OptionKind::Isa ? 0x40A4 : c.first, false, c.typed);
    size_t question = out.find("Enter a choice:");
    ASSERT_NE(question, std::string::npos) << out;
    // 15 is the length of "Enter a choice:", so this compares everything printed after the
    // question, to the end of the output.
    EXPECT_EQ(out.substr(question + 15), c.afterQuestion);
    EXPECT_EQ(stopped_, c.stops);
    EXPECT_EQ(image_->bytes() != image_->original(), c.changes);
    // An answer that releases nothing is a failure of the option.
    EXPECT_EQ(failed(), !c.changes);
  }
}

TEST_F(ReleaseExtract, IsaSlotsAreListedWithTheirLetters) {
  ImageBuilder b;
  b.component(0x40A5, "isa2.rom", ROM_A).component(0x40A1, "isab.rom", ROM_B);
  open(b);
  EXPECT_EQ(run(image::OptionKind::Isa, 0x40A4, false, "2"),
            "ISA ROM - - - [2] : isa2.rom\n"
            "ISA ROM - - - [B] : isab.rom\n"
            "Enter a choice:[ISA-2] ROM is release\n");
  // 0x40A5 went, 0x40A1 moved down to its place.
  EXPECT_EQ(image_->image().wordAt(b.placed(0).offset + 17), 0x40A1);
}

TEST_F(ReleaseExtract, ChoiceLeavesTheRestOfTheLineForTheNameQuestion) {
  ImageBuilder b;
  b.component(0x4086, "a.rom", ROM_A).component(0x4087, "b.rom", ROM_B);
  open(b);
  // The choice takes the single character "b", and the line end left behind answers the name
  // question with the default. The last line is longer than the console: 79 characters come before
  // the final "b.rom", so its "b" fills column 80 and ".rom" starts the next line.
  EXPECT_EQ(
      run(image::OptionKind::Pci, 0x4086, true, "b\n"),
      onConsole("PCI driver - - - [A] : a.rom\n"
                "PCI driver - - - [B] : b.rom\n"
                "Enter a choice:Enter an extract file Name :(b.rom) [PCI-B] ROM is extracted to "
                "b.rom\n"));
  EXPECT_EQ(fileBytes("b.rom"), ROM_B);
  EXPECT_EQ(image_->bytes(), image_->original());
}

TEST_F(ReleaseExtract, NotFoundMessages) {
  struct Case {
    image::OptionKind kind;
    uint16_t typeCode;
    bool headerOfFreeSpace;  // the chain ends at a "-lh5-" header with packed size 0xFFFFFFFF
    std::string expected;
  };
  // The VGA, PCI and ISA kinds report a miss on a chain without the free-space header. The logo
  // kind prints nothing in that case and reports the miss only when the chain ends at such a
  // header.
  const Case cases[] = {
      {image::OptionKind::Vga, 0x4080, false, "Can't found [VGA] ROM...\n"},
      {image::OptionKind::Pci, 0x4086, false, "Can't found [PCI] ROM...\n"},
      {image::OptionKind::Isa, 0x40A4, false, "Can't found [ISA] ROM...\n"},
      {image::OptionKind::Logo, 0x4000, false, ""},
      {image::OptionKind::Logo, 0x4000, true, "Can't found [Logo] ROM...\n"},
      {image::OptionKind::Tvxflash, 0x4026, true, "Can't found [Flash ROM] ROM...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    TearDown();
    ImageBuilder b;
    // A component of another type keeps the chain from being empty, so the search has to pass over
    // it.
    b.component(0x4001, "cpucode.bin", bytesOf("microcode"));
    if (c.headerOfFreeSpace) {
      std::vector<uint8_t> header = testing::storedMember(0x4000, "logo.bmp", {});
      // The packed size is the four bytes at offset 7 of the member. The header keeps type code
      // 0x4000, the very one the logo case looks for, so it must be taken as the end of the chain
      // and not as a match.
      std::memset(&header[7], 0xFF, 4);
      b.rawComponent(header);
    }
    open(b);
    EXPECT_EQ(run(c.kind, c.typeCode, false, ""), c.expected);
    EXPECT_FALSE(stopped_);
    EXPECT_EQ(image_->bytes(), image_->original());
  }
}

TEST_F(ReleaseExtract, ReleasingTheFirstOfThreeMovesTheOthersDown) {
  ImageBuilder b;
  b.component(0x4000, "logo.bmp", testing::sampleData(3000))
      .component(0x4001, "cpu.bin", testing::sampleData(500, 2))
      .component(0x4003, "acpi.aml", testing::sampleData(700, 3));
  open(b);
  // Unlike the slot kinds, this kind ends its message without a line end.
  EXPECT_EQ(run(image::OptionKind::Logo, 0x4000, false, ""), "[Logo] ROM is release");
  std::vector<uint8_t> after = image_->bytes();
  const std::vector<uint8_t>& before = image_->original();
  uint32_t start = b.placed(0).offset;
  uint32_t shift = b.placed(0).length;
  uint32_t end = b.chainEnd();
  // With component lengths a, b and c, shift is a, and the b + c bytes that began at start + a
  // must now begin at start. The loop below then expects 0xFF from the new chain end up to the
  // area limit, and the bytes past that limit must not have changed.
  EXPECT_TRUE(std::equal(after.begin() + start, after.begin() + end - shift,
                         before.begin() + start + shift));
  for (uint32_t i = end - shift; i < b.areaLimit(); ++i) ASSERT_EQ(after[i], 0xFF) << i;
  EXPECT_TRUE(
      std::equal(after.begin() + b.areaLimit(), after.end(), before.begin() + b.areaLimit()));
  EXPECT_TRUE(image_->image().imageWritten);
}

TEST_F(ReleaseExtract, ExtractDecodesEveryMethod) {
  const std::vector<uint8_t> data = testing::sampleData(20000, 7);
  std::vector<uint8_t> lh5 = testing::compressedMember(0x4011, "logo1.bmp", data);
  // The same stream under the method text "-lh4-".
  uint8_t h = lh5[0];
  // Byte 0 of a member gives the header size without counting itself and the checksum byte, so the
  // packed data starts at h + 2. The member's last byte is left out because it is not part of the
  // stream.
  std::vector<uint8_t> packed(lh5.begin() + h + 2, lh5.end() - 1);
  std::vector<uint8_t> lh4 =
      testing::memberBytes("-lh4-", 0x4012, 0, "oem0.bin", packed,
                           static_cast<uint32_t>(data.size()), testing::crc16(data));
  ImageBuilder b;
  b.component(0x4000, "logo.bmp", data)
      .rawComponent(lh5)
      .rawComponent(lh4)
      .component(0x4013, "empty.bin", {});
  open(b);
  EXPECT_EQ(run(image::OptionKind::Logo, 0x4000, true, "\n"),
            "Enter an extract file Name :(logo.bmp) [Logo] ROM is extracted to logo.bmp");
  EXPECT_EQ(fileBytes("logo.bmp"), data);
  // These option kinds are cast from their numbers; 27 prints as LOGO1 and 28 as OEM0. A typed
  // name replaces the stored one offered in parentheses.
  EXPECT_EQ(run(static_cast<image::OptionKind>(27), 0x4011, true, "typed.bin\n"),
            "Enter an extract file Name :(logo1.bmp) [LOGO1] ROM is extracted to typed.bin");
  EXPECT_EQ(fileBytes("typed.bin"), data);
  // A carriage return before the line end must not become part of the name: this answer counts as
  // empty and gives the default.
  EXPECT_EQ(run(static_cast<image::OptionKind>(28), 0x4012, true, "\r\n"),
            "Enter an extract file Name :(oem0.bin) [OEM0] ROM is extracted to oem0.bin");
  EXPECT_EQ(fileBytes("oem0.bin"), data);
  run(static_cast<image::OptionKind>(29), 0x4013, true, "\n");
  EXPECT_TRUE(fileBytes("empty.bin").empty());
  // The work files are gone and the image is as it was.
  EXPECT_FALSE(exists("FILE_BUF.BIN"));
  EXPECT_FALSE(exists("original.tmp"));
  EXPECT_EQ(image_->bytes(), image_->original());
}

TEST_F(ReleaseExtract, AnswerEndsAtTheLineEndOrTheEndOfInput) {
  ImageBuilder b;
  b.component(0x4000, "logo.bmp", bytesOf("picture"));
  open(b);
  std::string longName(200, 'n');
  // The whole 200-character name must be kept, and "rest" after the line end must not be added to
  // it. The message wraps at this length, so only the file is checked.
  run(image::OptionKind::Logo, 0x4000, true, longName + "\nrest");
  EXPECT_EQ(fileBytes(longName), bytesOf("picture"));
  // Without a line end, the end of input closes the answer and the text read so far is the name.
  // With no text at all, as in the last run, the stored name is used.
  run(image::OptionKind::Logo, 0x4000, true, "partial");
  EXPECT_EQ(fileBytes("partial"), bytesOf("picture"));
  run(image::OptionKind::Logo, 0x4000, true, "");
  EXPECT_EQ(fileBytes("logo.bmp"), bytesOf("picture"));
}

TEST_F(ReleaseExtract, ExistingFileOfTheAnswerIsReplaced) {
  ImageBuilder b;
  b.component(0x4000, "logo.bmp", bytesOf("new picture"));
  open(b);
  image_->dir().write("logo.bmp", std::string("old"));
  run(image::OptionKind::Logo, 0x4000, true, "\n");
  // The comparison covers the whole file, so data added after the old content would fail it.
  EXPECT_EQ(fileBytes("logo.bmp"), bytesOf("new picture"));
}

TEST_F(ReleaseExtract, StoredNameNeverChoosesADirectory) {
  for (const std::string stored : {"../x", "/tmp/x", "..", "sub/../../x"}) {
    SCOPED_TRACE(stored);
    TearDown();
    ImageBuilder b;
    b.component(0x4000, stored, bytesOf("data"));
    open(b);
    std::string expectedName = stored == ".." ? DEFAULT_EXTRACT_NAME : "x";
    // The length of the default name decides whether this line wraps, so the expected text goes
    // through onConsole.
    EXPECT_EQ(run(image::OptionKind::Logo, 0x4000, true, "\n"),
              onConsole("Enter an extract file Name :(" + expectedName +
                        ") [Logo] ROM is extracted to " + expectedName));
    EXPECT_EQ(fileBytes(expectedName), bytesOf("data"));
    // The directory may hold only the image and the extracted file, which also shows that no work
    // file was left. The expected names are sorted to match the order of entries.
    std::vector<std::string> expectedEntries = {expectedName, image_->path()};
    std::sort(expectedEntries.begin(), expectedEntries.end());
    EXPECT_EQ(image_->dir().entries(), expectedEntries);
  }
}

TEST_F(ReleaseExtract, AnswersNamingTheImageAreRefused) {
  ImageBuilder b;
  b.component(0x4000, "logo.bmp", bytesOf("picture"));
  open(b);
  // The second spelling names the same file through "./", so a plain comparison with the image's
  // path would not catch it. One image serves both answers because a refusal changes nothing.
  for (const std::string& answer :
       std::vector<std::string>{image_->path(), "./" + image_->path()}) {
    SCOPED_TRACE(answer);
    std::string out = joined(run(image::OptionKind::Logo, 0x4000, true, answer + "\n"));
    // Only the text up to the colon is compared; the reason that follows it is left open. The
    // output is joined first because the message may wrap inside the name.
    EXPECT_NE(out.find("Can't extract to " + answer + ": "), std::string::npos) << out;
    EXPECT_EQ(out.find("ROM is extracted"), std::string::npos) << out;
    EXPECT_FALSE(stopped_);
    EXPECT_EQ(image_->bytes(), image_->original());
  }
}

// Extract writes no work file, so the names the listing and the adds use for theirs are names
// like any other: the answer gets the data, and a file of the other name stays as it was.
TEST_F(ReleaseExtract, AnswersNamedLikeWorkFilesGetTheDataAndNothingElseIsTouched) {
  ImageBuilder b;
  b.component(0x4000, "logo.bmp", bytesOf("picture"));
  open(b);
  image_->dir().write("original.tmp", std::string("keep me"));
  std::string out = joined(run(image::OptionKind::Logo, 0x4000, true, "FILE_BUF.BIN\n"));
  EXPECT_NE(out.find("ROM is extracted to FILE_BUF.BIN"), std::string::npos) << out;
  EXPECT_EQ(fileBytes("FILE_BUF.BIN"), bytesOf("picture"));
  EXPECT_EQ(fileBytes("original.tmp"), bytesOf("keep me"));
  // The file that had to stay untouched in the first run is now the answer itself, so this time
  // its content is replaced.
  out = joined(run(image::OptionKind::Logo, 0x4000, true, "original.tmp\n"));
  EXPECT_EQ(fileBytes("original.tmp"), bytesOf("picture"));
  EXPECT_EQ(image_->bytes(), image_->original());
}

TEST_F(ReleaseExtract, AnAnswerThatLinksToTheImageIsRefused) {
  ImageBuilder b;
  b.component(0x4000, "logo.bmp", bytesOf("picture"));
  open(b);
  // The link can only be made after open, since both names are relative to the image's directory.
  // Its own name differs from the image's, so the refusal has to come from the file it leads to.
  ASSERT_TRUE(testing::makeSymbolicLink(image_->path(), "link.bin"));
  std::string out = joined(run(image::OptionKind::Logo, 0x4000, true, "link.bin\n"));
  EXPECT_NE(out.find("Can't extract to link.bin: "), std::string::npos) << out;
  EXPECT_EQ(image_->bytes(), image_->original());
}

TEST_F(ReleaseExtract, ImageNamedLikeAWorkFileIsExtractedFromAndKept) {
  ImageBuilder b;
  b.component(0x4000, "logo.bmp", bytesOf("picture"));
  // Here the image itself has a work file's name, so creating or deleting a work file of that name
  // would destroy it.
  open(b, "FILE_BUF.BIN");
  std::string out = joined(run(image::OptionKind::Logo, 0x4000, true, "out.bin\n"));
  EXPECT_NE(out.find("ROM is extracted to out.bin"), std::string::npos) << out;
  EXPECT_EQ(image_->bytes(), image_->original());
  EXPECT_EQ(fileBytes("out.bin"), bytesOf("picture"));
  EXPECT_FALSE(exists("original.tmp"));
}

TEST_F(ReleaseExtract, UnknownMethodLeavesAnEmptyFile) {
  ImageBuilder b;
  b.rawComponent(testing::memberBytes("-lh6-", 0x4000, 0, "logo.bmp", bytesOf("xxxx")));
  open(b);
  EXPECT_EQ(run(image::OptionKind::Logo, 0x4000, true, "\n"),
            "Enter an extract file Name :(logo.bmp) \n"
            "WARNING : LOGO BitMap \"logo.bmp\" could not be decoded whole.\n"
            "[Logo] ROM is extracted to logo.bmp");
  // 54 is the character code of the "6" in "-lh6-". This text goes to standard error, while the
  // warning above is part of standard output.
  EXPECT_EQ(err_.text(), "Unknown method: 54\n");
  EXPECT_TRUE(fileBytes("logo.bmp").empty());
  // The file is still created and the message still says extracted; the outcome is what tells the
  // caller that the data is not whole.
  EXPECT_EQ(outcome_, chain::ActionOutcome::Damaged);
}

TEST_F(ReleaseExtract, FatalCodecErrorLeavesNoWorkFiles) {
  ImageBuilder b;
  std::vector<uint8_t> member = testing::storedMember(0x4000, "logo.bmp", bytesOf("data"));
  // Flipping one bit makes the stored checksum wrong whatever its right value is, and extracting
  // then throws CodecFatal through run.
  member[1] ^= 0x01;  // header checksum
  b.rawComponent(member);
  open(b);
  EXPECT_THROW(run(image::OptionKind::Logo, 0x4000, true, "\n"), lzh::CodecFatal);
  EXPECT_FALSE(exists("FILE_BUF.BIN"));
  EXPECT_FALSE(exists("original.tmp"));
  // The output file must be missing too, so the header has to be checked before that file is
  // created, or the file removed again.
  EXPECT_FALSE(exists("logo.bmp"));
  EXPECT_EQ(image_->bytes(), image_->original());
}

TEST_F(ReleaseExtract, ComponentPastTheEndOfTheImageIsNotExtracted) {
  ImageBuilder b;
  std::vector<uint8_t> member = testing::storedMember(0x4000, "logo.bmp", bytesOf("data"));
  // The size becomes 0x7F7F7F7F, about 2.1 billion. Four bytes of 0xFF would not do here, since
  // NotFoundMessages shows that such a header ends the chain and the component would not be found
  // at all.
  std::memset(&member[7], 0x7F, 4);  // a packed size far beyond the file
  b.rawComponent(member);
  open(b);
  std::string out = joined(run(image::OptionKind::Logo, 0x4000, true, "\n"));
  EXPECT_NE(out.find("Can't extract: the component at 10000 runs past the end of the image"),
            std::string::npos)
      << out;
  EXPECT_FALSE(exists("logo.bmp"));
  EXPECT_FALSE(exists("FILE_BUF.BIN"));
}

}  // namespace
}  // namespace torva::release
