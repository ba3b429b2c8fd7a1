/*
 * Checks the component listing twice over: as text on a console and as a sequence of calls on a
 * sink. Most tests build an image with ImageBuilder, run listComponents through listingOf and then
 * cut the printed text into rows, space report or microcode table with the small helpers below.
 * listingOf also holds every listing to being read-only and free of error output. The last test
 * puts a recording sink in place of the console front end and checks the order of the events.
 */
#include "chain/listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/legacy_listing.h"
#include "driver/legacy_text.h"
#include "image/bios_image.h"
#include "image/member_files.h"
#include "lzh/codec_context.h"
#include "platform/console.h"
#include "platform/input.h"
#include "support/image_builder.h"
#include "support/image_fixture.h"

namespace torva::chain {
namespace {

using testing::ImageBuilder;
using testing::TestImage;

// The listing of a built image, as printed.
std::string listingOf(ImageBuilder& builder) {
  TestImage t(builder);
  lzh::CodecContext codec;
  SlotMarks marks{};
  platform::StringStream out;
  platform::StringStream err;
  platform::Console console(out, err, false);
  platform::StringInput input("");
  image::ConsoleSink codecTexts(console);
  ActionContext ctx{t.image(), codec, codecTexts, input, {}, marks};
  // Messages and listing rows go to the same console, so the returned text shows a warning at the
  // place where it was printed among the rows.
  driver::LegacyMessageSink sink(console);
  ctx.sink = &sink;
  driver::LegacyListing listing(console);
  const std::vector<uint8_t> before = t.bytes();
  // Cleared just before the call, so that the check after it sees only a flag set by
  // listComponents. The byte comparison covers a change that did not set the flag.
  t.image().imageWritten = false;
  EXPECT_EQ(listComponents(ctx, listing), ActionOutcome::Done);
  EXPECT_FALSE(t.image().imageWritten);
  EXPECT_EQ(t.bytes(), before);
  EXPECT_EQ(err.text(), "");
  return out.text();
}

// The lines of the listing between its heading rule and the space report.
std::vector<std::string> rowsOf(const std::string& listing) {
  std::vector<std::string> rows;
  // The rule fills the 80 columns, so the console ends its line.
  size_t at = listing.find(std::string(80, '=') + "\n") + 81;
  // The match starts at the newline in front of the report. The loop stops there whether that
  // newline ends the last row or stands on an empty line, so no empty row is added.
  const size_t end = listing.find("\n  Total compress code space");
  while (at < end) {
    size_t eol = listing.find('\n', at);
    rows.push_back(listing.substr(at, eol - at));
    at = eol + 1;
  }
  return rows;
}

std::string spaceReportOf(const std::string& listing) {
  const size_t from = listing.find("  Total compress code space");
  // The report runs up to the first empty line; the + 1 keeps the newline of its last row, which
  // the expected texts include.
  return listing.substr(from, listing.find("\n\n", from) - from + 1);
}

std::string microcodeOf(const std::string& listing) {
  const std::string rule =
      "------------------+--------------------+--------------------+-------------------";
  // Takes everything after the column rule up to the end of the output, so a warning printed below
  // the table is part of the result.
  return listing.substr(listing.find(rule + "\n") + rule.size() + 1);
}

TEST(Listing, KindNames) {
  struct Case {
    uint16_t typeCode;
    uint16_t loadOffset;
    const char* name;
  };
  // The cases sit on the edges of the code ranges: 0x4085 is the last VGA number and 0x4086 the
  // first PCI letter, and 0x409F, 25 further on, is Z. Names are padded to 16 characters, the
  // width of "Other(8000:0000)", which keeps the columns aligned. Only the Other form shows the
  // load offset.
  for (Case c : {Case{0x4000, 0, "LOGO BitMap     "},      Case{0x4001, 0, "CPU micro code  "},
                 Case{0x4008, 0, "FNT0 ROM        "},      Case{0x400D, 0, "FNT5 ROM        "},
                 Case{0x4012, 0, "OEM0 CODE       "},      Case{0x4019, 0, "OEM7 CODE       "},
                 Case{0x401A, 0, "EPA2 ROM        "},      Case{0x401F, 0, "EPA7 ROM        "},
                 Case{0x4020, 0, "LOGO2 ROM       "},      Case{0x4025, 0, "LOGO7 ROM       "},
                 Case{0x4028, 0, "ROS ROM         "},      Case{0x407F, 0, "XGROUP CODE     "},
                 Case{0x4100, 0, "XGROUP CODE     "},      Case{0x4080, 0, "VGA ROM[1]      "},
                 Case{0x4085, 0, "VGA ROM[6]      "},      Case{0x4086, 0, "PCI driver[A]   "},
                 Case{0x409F, 0, "PCI driver[Z]   "},      Case{0x40A0, 0, "ISA ROM[A]      "},
                 Case{0x40A3, 0, "ISA ROM[D]      "},      Case{0x40A4, 0, "ISA ROM[1]      "},
                 Case{0x40A7, 0, "ISA ROM[4]      "},      Case{0x8000, 0, "Other(8000:0000)"},
                 Case{0x4029, 0x12AB, "Other(4029:12AB)"}, Case{0x5000, 0, "Other(5000:0000)"}}) {
    EXPECT_EQ(kindName(c.typeCode, c.loadOffset), c.name) << std::hex << c.typeCode;
  }
}

TEST(Listing, RowsShowSizesNamesAndColumns) {
  // The second size column is the space in the image: here the data plus 28 bytes plus the length
  // of the name. For logo.bmp that is 3000 + 28 + 8 = 3036, or BDCh; for the one-byte "x" it is 1
  // + 28 + 1 = 30, or 1Eh.
  ImageBuilder b;
  b.component(0x4000, "logo.bmp", std::vector<uint8_t>(3000, 1))
      .component(0x40A7, "isa.rom", std::vector<uint8_t>(0x8000, 2), testing::Method::Stored)
      .component(0x8000, "x", {7});
  EXPECT_EQ(rowsOf(listingOf(b)),
            (std::vector<std::string>{
                "  0. System BIOS       20000h(128.00K) 10000h(64.00K)  BIOS",
                "  1. LOGO BitMap       00BB8h(2.93K)   00BDCh(2.96K)   logo.bmp",
                "  2. ISA ROM[4]        08000h(32.00K)  08023h(32.03K)  isa.rom",
                "  3. Other(8000:0000)  00001h(0.00K)   0001Eh(0.03K)   x",
            }));
}

TEST(Listing, SystemBiosSpace) {
  struct Case {
    uint32_t packed;
    const char* row;
  };
  // A system BIOS packed to 0x9000 bytes is still shown as taking 0x10000, so 64 KiB is the least
  // it counts for. Above that the real size shows: 0x12345 packed bytes take 0x12366.
  for (Case c : {Case{0x9000, "  0. System BIOS       20000h(128.00K) 10000h(64.00K)  BIOS"},
                 Case{0x12345, "  0. System BIOS       20000h(128.00K) 12366h(72.85K)  BIOS"}}) {
    ImageBuilder b;
    b.systemBios(c.packed);
    const std::string listing = listingOf(b);
    EXPECT_EQ(rowsOf(listing).at(0), c.row);
  }
}

TEST(Listing, SpaceReportOfAnOverfullArea) {
  ImageBuilder b;
  b.bootRecord(2, 0xE100, 0x0000, 0x0000);
  b.component(0x4001, "big.bin", std::vector<uint8_t>(0x10000, 0x33), testing::Method::Stored)
      .rawComponent(testing::storedMember(0x4003, "more", std::vector<uint8_t>(0x12000, 0x44)));
  // The microcode component is stored but holds no valid record; the area is overfull.
  const std::string listing = listingOf(b);
  // The used size is 0x10000 for the system BIOS, 0x10023 for big.bin and 0x12020 for "more",
  // together 0x32043. That is 0x2043 more than the area has, so the remainder prints in hex as the
  // 32-bit two's complement FFFFDFBDh, while the figure in brackets keeps its sign.
  EXPECT_EQ(spaceReportOf(listing),
            "  Total compress code space  = 30000h(192.00K)\n"
            "  Total compressed code size = 32043h(200.07K)\n"
            "  Remain compress code space = FFFFDFBDh(-8.07K)\n");
}

TEST(Listing, ZeroHeaderGetsARowAndEndsTheChain) {
  ImageBuilder b;
  b.component(0x4000, "logo", {1, 2})
      .rawComponent(std::vector<uint8_t>(64, 0))
      .component(0x4003, "acpi", {3});
  // The rows are the system BIOS, the logo and the zero header. The component with type 0x4003
  // behind it must not appear, because the chain is not followed past a header of zeros.
  std::vector<std::string> rows = rowsOf(listingOf(b));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2], "  2. Other(0000:0000)  00000h(0.00K)   00003h(0.00K)   ");
}

TEST(Listing, LongAndHostileNamesAreShownWholeAndHarmless) {
  const std::string longName(60, 'n');
  std::string hostile = "ab\x1b[2Jcd";
  // The NUL is appended on its own, since a string built from a literal would stop at it and lose
  // the tail. The bytes before it hold ESC [2J, the terminal sequence that clears the screen.
  hostile.push_back('\0');
  hostile += "tail";
  ImageBuilder b;
  b.component(0x4000, longName, {1}).component(0x4003, hostile, {2});
  std::vector<std::string> rows = rowsOf(listingOf(b));
  // Three entries give four lines, because the long name runs on: 25 of its characters fit on the
  // first line and 35 go to the next. The space of the last entry still counts all 13 stored name
  // bytes, 1 + 28 + 13 = 42 or 2Ah, although only 8 characters are shown.
  ASSERT_EQ(rows.size(), 4u);
  // 55 columns before the name, then the 60 characters wrap after column 80.
  EXPECT_EQ(rows[1],
            "  1. LOGO BitMap       00001h(0.00K)   00059h(0.09K)   " + longName.substr(0, 25));
  EXPECT_EQ(rows[2], longName.substr(25));
  // The name ends at its NUL, and the escape character is not passed to the terminal.
  EXPECT_EQ(rows[3], "  2. ACPI table        00001h(0.00K)   0002Ah(0.04K)   ab?[2Jcd");
}

TEST(Listing, ChainStartZeroShowsTheSystemBiosFromTopBase) {
  // A small image that does not begin with its system BIOS: the BIOS stands at topBase and the
  // chain runs from 0 up to topBase.
  ImageBuilder b;
  b.systemBios(0x9000, 0x20000, "BIOS", 0x20000).noBootRecord().noChecksum();
  b.component(0x4000, "logo", std::vector<uint8_t>(1000, 5));
  const std::string listing = listingOf(b);
  std::vector<std::string> rows = rowsOf(listing);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "  0. System BIOS       20000h(128.00K) 10000h(64.00K)  BIOS");
  // The system BIOS counts as 0x10000 and the logo as 1000 + 28 + 4 = 1032 bytes, or 0x408, so
  // 0x10408 of the 0x30000 are used.
  EXPECT_EQ(spaceReportOf(listing),
            "  Total compress code space  = 30000h(192.00K)\n"
            "  Total compressed code size = 10408h(65.01K)\n"
            "  Remain compress code space = 1FBF8h(126.99K)\n");
}

TEST(Listing, MicrocodeAreaOfTheBootBlock) {
  const std::vector<uint8_t> good =
      testing::microcodeRecord({.revision = 0x11, .signature = 0x0686});
  const std::vector<uint8_t> bad = testing::microcodeRecord({.validChecksum = false});
  struct Case {
    const char* what;
    uint32_t imageSize;
    std::optional<uint16_t> word;  // set explicitly, or derived from the area's position
    uint32_t position;
    const char* table;
  };
  // In both image sizes the area lies 0xF000 below the end of the image: 0x40000 - 0xF000 =
  // 0x31000 and 0x60000 - 0xF000 = 0x51000. The third case sets the word itself to a value that
  // leads past the end, and the table must then stay empty rather than fail.
  for (const Case& c : {
           Case{"small image", 0x40000, std::nullopt, 0x31000,
                "SLOT1  11   0686  |  SLOT1  11   0686  |  "},
           Case{"large image", 0x60000, std::nullopt, 0x51000,
                "SLOT1  11   0686  |  SLOT1  11   0686  |  "},
           Case{"beyond the end", 0x40000, 0xFFF0, 0x31000, ""},
       }) {
    ImageBuilder b(c.imageSize);
    b.bootRecord(2, 0xE100, 0x0000, 0x0000, c.word);
    // Records after the first 0xFF record are not shown.
    std::vector<uint8_t> erased(2048, 0xFF);
    // Five records go in and two come out. The one with the wrong checksum is skipped without
    // ending the table, and the erased one ends it before the last good record. Each printed cell
    // is followed by a separator, and the line break comes only after the fourth.
    b.microcodeArea(c.position, {good, bad, good, erased, good});
    EXPECT_EQ(microcodeOf(listingOf(b)), c.table) << c.what;
  }
}

TEST(Listing, MicrocodeRecordsOfEverySizeAreShown) {
  auto record = [](uint32_t revision, uint32_t signature, uint32_t dataSize, uint32_t totalSize) {
    return testing::microcodeRecord({.revision = revision,
                                     .signature = signature,
                                     .dataSize = dataSize,
                                     .totalSize = totalSize});
  };
  std::vector<uint8_t> component;
  // In the first three records the total is the data size plus a 48-byte header, as in 3024 + 48 =
  // 3072. The last one has 0 in both size fields, the classic form, which stands for 2048 bytes.
  for (const auto& r : {record(0x21, 0x0F41, 3024, 3072), record(0x22, 0x0F42, 4048, 4096),
                        record(0x23, 0x0686, 2000, 2048), record(0x24, 0x0687, 0, 0)}) {
    component.insert(component.end(), r.begin(), r.end());
  }
  std::vector<uint8_t> truncated = component;
  // The first two records end at 3072 + 4096 = 7168, or 1C00h, the offset the warning names. The
  // third claims 2048 bytes and only 1000 are left.
  truncated.resize(3072 + 4096 + 1000);  // the third record runs past the end
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    const char* table;
  } cases[] = {
      {"3072, 4096, 2048 and classic records", component,
       "SLOT1  21   0F41  |  SLOT1  22   0F42  |  SLOT1  23   0686  |  SLOT1  24   0687\n"},
      {"a record past the end of the component", truncated,
       "SLOT1  21   0F41  |  SLOT1  22   0F42  |  \n"
       // The console wraps the warning at column 80.
       "WARNING : Microcode record at 01C00h of cpu.bin claims 2048 bytes, past the end;\n"
       " the table ends here.\n"},
  };
  for (const Case& c : cases) {
    ImageBuilder b;
    // The component is compressed, so the listing has to decode it before it can read the records.
    // Without a boot record the expected table comes from the component alone.
    b.component(0x4001, "cpu.bin", c.data, testing::Method::Compressed).noBootRecord();
    EXPECT_EQ(microcodeOf(listingOf(b)), c.table) << c.what;
  }
}

TEST(Listing, BootBlockVgaNotice) {
  const std::string notice = "\n ****** On Board VGA ROM In BootBlock ******\n";
  ImageBuilder with;
  with.bootBlockVga(0x14000, testing::optionRom(16));
  EXPECT_NE(listingOf(with).find(notice), std::string::npos);
  // Room set aside for a VGA ROM is not enough for the notice: with no ROM placed in it, the text
  // must be missing.
  ImageBuilder empty;
  empty.bootBlockVga(0x14000);
  EXPECT_EQ(listingOf(empty).find(notice), std::string::npos);
}

// What the listing hands over and reports, in one order: a line per event.
class EventLog final : public ListingSink, public MessageSink {
 public:
  // Rows and messages go into one vector because the test checks where a warning falls among the
  // listing calls, which two separate logs could not show.
  std::vector<std::string> events;
  void heading(const std::string& name) override { events.push_back("heading " + name); }
  void row(const ListingRow& r) override {
    events.push_back("row " + std::to_string(r.number) + " " + r.storedName + " " +
                     std::to_string(r.originalSize) + "/" + std::to_string(r.space));
  }
  void spaceReport(const SpaceFigures& f) override {
    events.push_back("space " + std::to_string(f.remaining));
  }
  void bootBlockVga() override { events.push_back("vga"); }
  void microcodeHeading() override { events.push_back("microcode"); }
  void microcodeRecord(const MicrocodeRecord& r) override {
    events.push_back("record " + std::to_string(r.updateRevision));
  }
  void microcodeTableCut() override { events.push_back("cut"); }
  // The code is logged as a number, so a test can name the message by its enumerator without
  // depending on the wording.
  void report(const Message& m) override {
    events.push_back(std::string("message ") + std::to_string(static_cast<int>(m.code)) +
                     (m.ownLine ? " own line" : ""));
  }
};

// The listing as data: rows with their sizes and names, then the space report, then the
// microcode records; a record that cuts its table short reports its warning, on a line of its
// own, before the cut. Nothing is printed: the front end shows what it is handed.
TEST(Listing, HandsItsFindingsOverInOrder) {
  std::vector<uint8_t> cpu = testing::microcodeRecord({.revision = 0x21, .signature = 0x0F41});
  std::vector<uint8_t> cut = testing::microcodeRecord(
      {.revision = 0x22, .signature = 0x0F42, .dataSize = 2000, .totalSize = 2048});
  cut.resize(1000);  // the record runs past the end of its component
  // The component holds one whole record of 2048 bytes and 1000 bytes of a second: 3048 in all,
  // the original size expected in its row.
  cpu.insert(cpu.end(), cut.begin(), cut.end());
  ImageBuilder b;
  b.component(0x4001, "cpu.bin", cpu, testing::Method::Compressed).noBootRecord();
  TestImage t(b);
  lzh::CodecContext codec;
  SlotMarks marks{};
  platform::StringStream out;
  platform::StringStream err;
  platform::Console console(out, err, false);
  image::ConsoleSink codecTexts(console);
  platform::StringInput input("");
  ActionContext ctx{t.image(), codec, codecTexts, input, {}, marks};
  EventLog log;
  // The log takes both roles, as the message sink here and as the listing sink in the call below.
  ctx.sink = &log;
  EXPECT_EQ(listComponents(ctx, log), ActionOutcome::Done);
  const std::string ends = std::to_string(static_cast<int>(MessageCode::MicrocodeTableEnds));
  ASSERT_EQ(log.events.size(), 8u);
  EXPECT_EQ(log.events[0], "heading " + t.image().shownImageName());
  // rfind with position 0 matches only at the start of the string, so this is a prefix test. The
  // sizes after the name depend on the image builder and are left open; the event is printed when
  // the test fails.
  EXPECT_EQ(log.events[1].rfind("row 0 BIOS ", 0), 0u) << log.events[1];
  // Original size, then the bytes it takes in the image.
  EXPECT_EQ(log.events[2].rfind("row 1 cpu.bin " + std::to_string(cpu.size()) + "/", 0), 0u)
      << log.events[2];
  EXPECT_EQ(log.events[3].rfind("space ", 0), 0u) << log.events[3];
  EXPECT_EQ(log.events[4], "microcode");
  // The log writes revisions in decimal: 0x21 is 33. The cut record itself must not be handed
  // over, only its warning and the cut that follows.
  EXPECT_EQ(log.events[5], "record 33");
  EXPECT_EQ(log.events[6], "message " + ends + " own line");
  EXPECT_EQ(log.events[7], "cut");
  EXPECT_EQ(out.text(), "");
}

}  // namespace
}  // namespace torva::chain
