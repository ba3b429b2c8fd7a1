// Hostile surroundings of a run: work-file names taken by links, directories or FIFOs; answers
// that name devices; operands that are FIFOs or endless devices; answer lines without end;
// members claiming 4 GB; control characters in names from the command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/test_material.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Runs the built tool in scratch directories whose names, operands, answers or members are of an
// awkward kind, and checks its messages, its exit status in most cases, and what is left on disk.
// The usual path is: write an image, plant the odd entry, run the tool, then compare the image
// byte for byte with the copy kept from before. Directory listings are compared too in many tests,
// so a leftover work file fails them. Link targets sit in a second scratch directory, where a
// write through the link would show.
const char* const IMAGE = "bios.bin";

// Takes its text by value, so the caller's output keeps its line breaks for the failure message.
std::string joined(std::string text) {
  std::erase(text, '\n');
  return text;
}

// Searches the text with its newlines removed, so a message broken over two lines still matches:
// "not a reg\nular file" contains "regular". For the same reason a part that itself holds a
// newline can never be found.
bool contains(const std::string& text, const std::string& part) {
  return joined(text).find(part) != std::string::npos;
}

// Uses lstat, not stat, so a link is reported as S_IFLNK and not as the kind of its target. A
// missing path gives 0, which equals none of the file kinds compared here.
mode_t kindOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & S_IFMT;
}

// --- work-file names ------------------------------------------------------------------------

struct Taken {
  // Selects which entry the test creates; the other field is the wording expected in the tool's
  // message.
  const char* kind;
  const char* says;
};

// Tries 8 names with 3 kinds and 2 commands, 48 runs, each in fresh directories so that no run
// sees what another left.
TEST(HostileFiles, AWorkFileNameThatIsNoRegularFileIsRefusedBeforeAnythingChanges) {
  const char* const names[] = {"FILE_BUF.BIN", "original.tmp", "TavixBmp.bmp", "FILE_BUF.STV",
                               "bios.rom",     "CPU_FILE.STV", "TavixMIB.doc", "FILE_TEM.STV"};
  const Taken kinds[] = {
      {"link", "a symbolic link"}, {"directory", "a directory"}, {"fifo", "a FIFO"}};
  // One command lists the image and the other adds to it: the refusal is expected even where the
  // image would not be changed.
  const std::vector<std::vector<std::string>> commands = {{"/D"}, {"/vga", "new.rom"}};
  const Bytes original = usualImage();
  for (const char* name : names) {
    for (const Taken& taken : kinds) {
      for (const std::vector<std::string>& command : commands) {
        ScratchDir dir;
        ScratchDir elsewhere;
        // The victim lies outside the tool's directory, so it does not appear in the entries
        // compared below, and a write that followed the link would change its text.
        elsewhere.write("victim", std::string("keep me"));
        dir.write(IMAGE, original);
        dir.write("new.rom", optionRom(2, 0x10EC, 0x8139));
        const std::string path = dir.file(name);
        // The std::string makes this a comparison of characters; two plain char pointers would be
        // compared by address.
        if (taken.kind == std::string("link")) {
          ASSERT_EQ(::symlink(elsewhere.file("victim").c_str(), path.c_str()), 0);
        } else if (taken.kind == std::string("directory")) {
          ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        } else {
          ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        }
        // Taken before the run, so the later check shows that the entry was neither removed nor
        // replaced by a regular file.
        const mode_t before = kindOf(path);
        std::vector<std::string> args = {IMAGE};
        args.insert(args.end(), command.begin(), command.end());

        const ToolRun run = runTool(TORVA_BINARY, dir, args);

        const std::string context = std::string(name) + " as " + taken.kind + " with " + command[0];
        EXPECT_EQ(run.status, 1) << context << "\n" << run.out;
        EXPECT_TRUE(contains(run.out, std::string("Work file ") + name + " is " + taken.says +
                                          ", not a regular file; remove it and run again."))
            << context << "\n"
            << run.out;
        EXPECT_EQ(dir.read(IMAGE), original) << context;
        EXPECT_EQ(elsewhere.read("victim"), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'})) << context;
        EXPECT_EQ(kindOf(path), before) << context;
        // Sorted because the list is compared in order and the place of the tested name varies:
        // "FILE_BUF.BIN" sorts before "bios.bin", "original.tmp" after "new.rom". An extra work
        // file makes the lists differ.
        std::vector<std::string> expected = {IMAGE, name, "new.rom"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir.entries(), expected) << context;
      }
    }
  }
}

// The load modules of the default executables are work files too, written only by their option.
TEST(HostileFiles, ALoadModuleNameThatIsALinkIsNotWrittenThrough) {
  const struct {
    const char* option;
    const char* executable;
    const char* module;
  } cases[] = {{"/cpucode", "CPUCODE.EXE", "CPUCODE.BIN"},
               {"/acpitbl", "ACPITBL.EXE", "ACPITBL.BIN"}};
  for (const auto& c : cases) {
    ScratchDir dir;
    ScratchDir elsewhere;
    const Bytes original = usualImage();
    dir.write(IMAGE, original);
    // 32 zero bytes are the two 16-byte paragraphs declared in byte 8, so the module starts at
    // offset 32 and the whole file is 432 bytes long.
    Bytes exe(32, 0);
    exe[0] = 'M';
    exe[1] = 'Z';
    exe[8] = 2;  // a header of two paragraphs: the load module follows it
    const Bytes module = sampleData(400, 5);
    exe.insert(exe.end(), module.begin(), module.end());
    dir.write(c.executable, exe);
    // Written for both options, though it matters to /acpitbl, whose add joins this file to the
    // table taken from the executable.
    dir.write("DSDT.AML", sampleData(100, 6));
    elsewhere.write("victim", std::string("keep me"));
    ASSERT_EQ(::symlink(elsewhere.file("victim").c_str(), dir.file(c.module).c_str()), 0);

    const ToolRun run = runTool(TORVA_BINARY, dir, {"/err", IMAGE, c.option});

    EXPECT_EQ(run.status, 1) << c.option << "\n" << run.out;
    // The expected text stops at the kind of file, so whatever the tool prints after it is not
    // checked.
    EXPECT_TRUE(contains(run.out, std::string("Can't write ") + c.module + " file: Work file " +
                                      c.module + " is a symbolic link, not a regular file"))
        << run.out;
    EXPECT_EQ(elsewhere.read("victim"), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'})) << c.option;
    EXPECT_EQ(kindOf(dir.file(c.module)), static_cast<mode_t>(S_IFLNK)) << c.option;
    EXPECT_EQ(dir.read(IMAGE), original) << c.option;
  }
}

// --- extract answers ------------------------------------------------------------------------

// A character device made in the test directory (the null device's numbers): root only.
bool makeNullDevice(const ScratchDir& dir, const std::string& name) {
  // Returns false when mknod is refused, as it is without the needed privilege; the caller passes
  // that result on as a missing requirement.
  return ::mknod(dir.file(name).c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

TEST(HostileFiles, AnAnswerNamingACharacterDeviceGetsTheDataWrittenIntoIt) {
  ScratchDir dir;
  const bool made = makeNullDevice(dir, "sink");
  TORVA_REQUIRE_MATERIAL(made, "a character device made with mknod (needs root)");
  const Bytes original = usualImage();
  dir.write(IMAGE, original);
  // The same answer is tried with a node in the scratch directory and with the system's own. Both
  // discard what is written, so only the message and the kind of node can be checked, not the
  // data.
  for (const std::string& answer : {dir.file("sink"), std::string("/dev/null")}) {
    const ToolRun run = runTool(TORVA_BINARY, dir, {IMAGE, "/logo", "extract"}, answer + "\n");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(contains(run.out, "[Logo] ROM is extracted to " + answer)) << run.out;
    // Writing to a temporary file and renaming it over the answer would leave a regular file here.
    EXPECT_EQ(kindOf(answer), static_cast<mode_t>(S_IFCHR)) << answer << " was replaced";
  }
  EXPECT_EQ(dir.read(IMAGE), original);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{IMAGE, "sink"}));
}

TEST(HostileFiles, AnAnswerNamingAFifoGetsTheDataWrittenIntoIt) {
  ScratchDir dir;
  dir.write(IMAGE, usualImage());
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  // The reader starts in the background first, because opening a FIFO for writing waits for a
  // reader. The tool is last in its pipeline, so $? is its status; it is saved before wait, which
  // sets $? anew. The wait lets cat finish "got" before the test reads it.
  const ToolRun run =
      runShell(dir, std::string("cat pipe > got & echo pipe | '") + TORVA_BINARY + "' " + IMAGE +
                        " /logo extract; status=$?; wait; exit $status");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(dir.read("got"), sampleData(3000));
  EXPECT_EQ(kindOf(dir.file("pipe")), static_cast<mode_t>(S_IFIFO));
}

TEST(HostileFiles, AnAnswerNamingADirectoryOrADanglingLinkIsRefused) {
  ScratchDir dir;
  const Bytes original = usualImage();
  dir.write(IMAGE, original);
  ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0755), 0);
  // The parent directories of the target do not exist either, so nothing could be created by
  // following the link.
  ASSERT_EQ(::symlink("nowhere/at/all", dir.file("dangling").c_str()), 0);
  const struct {
    const char* answer;
    const char* says;
  } cases[] = {{"folder", "folder is a directory; the data can't be written there."},
               {"dangling", "dangling is a symbolic link to nothing; the data can't be written"}};
  for (const auto& c : cases) {
    const ToolRun run =
        runTool(TORVA_BINARY, dir, {IMAGE, "/logo", "extract"}, std::string(c.answer) + "\n");
    EXPECT_TRUE(contains(run.out, c.says)) << run.out;
    // Guards against a run that prints the refusal and then reports success as well.
    EXPECT_EQ(run.out.find("ROM is extracted"), std::string::npos) << run.out;
  }
  EXPECT_EQ(dir.read(IMAGE), original);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{IMAGE, "dangling", "folder"}));
}

TEST(HostileFiles, AnAnswerLineLongerThan4096BytesIsRefused) {
  ScratchDir dir;
  const Bytes original = usualImage();
  dir.write(IMAGE, original);
  // A long line with its end, and a longer one without (a stream that never ends a line).
  for (const std::string& input : {std::string(5000, 'a') + "\n", std::string(200000, 'b')}) {
    // 5000 bytes pass the limit and then end the line; the 200000 bytes hold no newline, so the
    // limit must be noticed without waiting for one. Both runs are expected to exit with 0
    // although nothing is extracted.
    const ToolRun run = runTool(TORVA_BINARY, dir, {IMAGE, "/logo", "extract"}, input);
    EXPECT_EQ(run.status, 0) << run.out.substr(0, 400);
    EXPECT_TRUE(contains(run.out, "longer than 4096 bytes; nothing was extracted"))
        << run.out.substr(0, 400);
  }
  EXPECT_EQ(dir.read(IMAGE), original);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{IMAGE}));
  // Exactly 4096 bytes is still taken as a name (too long for the file system, which says so).
  const ToolRun longest =
      runTool(TORVA_BINARY, dir, {IMAGE, "/logo", "extract"}, std::string(4096, 'c') + "\n");
  // Pins the boundary: 4096 bytes must not bring the length message, so the limit refuses only
  // what is longer. The failure has to come from the write itself.
  EXPECT_EQ(longest.out.find("longer than 4096"), std::string::npos);
  EXPECT_TRUE(contains(longest.out, "Can't write ccc")) << longest.out.substr(0, 200);
}

// --- operands -------------------------------------------------------------------------------

TEST(HostileFiles, AFifoOrAnEndlessDeviceAsOperandIsRefusedWithoutBlocking) {
  ScratchDir dir;
  const Bytes original = usualImage();
  dir.write(IMAGE, original);
  // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would hang the
  // run.
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  const struct {
    const char* option;
    const char* operand;
    const char* says;
  } cases[] = {{"/logo", "pipe", "pipe is a FIFO, not a regular file; nothing added."},
               {"/oem0", "/dev/zero", "/dev/zero is a character device, not a regular file"},
               {"/vga", "/dev/zero", "/dev/zero is a character device, not a regular file"}};
  for (const auto& c : cases) {
    // /dev/zero would never reach an end of file, so a tool that read its operand to the end
    // before checking the kind would not return.
    const ToolRun run = runTool(TORVA_BINARY, dir, {"/err", IMAGE, c.option, c.operand});
    EXPECT_EQ(run.status, 1) << c.option << " " << c.operand << "\n" << run.out;
    EXPECT_TRUE(contains(run.out, c.says)) << run.out;
    EXPECT_EQ(dir.read(IMAGE), original);
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{IMAGE, "pipe"}));
}

TEST(HostileFiles, ADefaultInputThatIsAFifoIsRefusedWithoutBlocking) {
  const struct {
    const char* option;
    const char* file;
  } cases[] = {{"/logo", "D4LOGO.BMP"},
               {"/hpm", "SMI.BIN"},
               {"/acpi", "ACPITBL.BIN"},
               {"/cpucode", "CPUCODE.EXE"}};
  for (const auto& c : cases) {
    ScratchDir dir;
    const Bytes original = usualImage();
    dir.write(IMAGE, original);
    ASSERT_EQ(::mkfifo(dir.file(c.file).c_str(), 0600), 0);
    // No operand follows the option, so the tool looks for its default input, the name now held by
    // the FIFO.
    const ToolRun run = runTool(TORVA_BINARY, dir, {"/err", IMAGE, c.option});
    EXPECT_EQ(run.status, 1) << c.option << "\n" << run.out;
    // Both streams are searched, so the test does not depend on which one carries the message.
    EXPECT_TRUE(contains(run.out + run.err, std::string(c.file) + " is a FIFO, not a regular file"))
        << run.out << run.err;
    EXPECT_EQ(dir.read(IMAGE), original);
  }
}

// --- members that claim more than their data holds ------------------------------------------

// A compressed member whose header claims an original size of 0xFFFFFFFF.
Bytes claimingMember(uint16_t typeCode, const std::string& name, const Bytes& data) {
  // Byte 0 holds the header size without the first two bytes, so the packed data starts at
  // archive[0] + 2; a value of 36 puts it at offset 38. The last byte is the end mark of the
  // archive and is dropped. The packed data is reused unchanged, so only the claimed size is
  // false.
  const Bytes archive = compressedMember(typeCode, name, data);
  const Bytes packed(archive.begin() + archive[0] + 2, archive.end() - 1);
  return memberBytes("-lh5-", typeCode, 0, name, packed, 0xFFFFFFFFu);
}

TEST(HostileFiles, AMemberClaiming4GBEndsAsDamagedInTheListingExtractAndComparison) {
  const struct {
    const char* name;
    uint16_t typeCode;
    Bytes data;
    std::vector<std::string> args;
  } cases[] = {
      {"listing", 0x4001, microcodeRecord({}), {"/D"}},
      {"extract", 0x4000, sampleData(3000), {"/logo", "extract"}},
      {"comparison", 0x4080, optionRom(4), {"/vga", "vga.rom"}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    ImageBuilder b(0x40000);
    b.systemBios(0x9000).rawComponent(claimingMember(c.typeCode, "member.bin", c.data));
    const Bytes original = b.build();
    dir.write(IMAGE, original);
    // Written in every case to keep the setup alike; only the comparison names it, and there it
    // equals the data packed in the member.
    dir.write("vga.rom", optionRom(4));
    std::vector<std::string> args = {IMAGE};
    args.insert(args.end(), c.args.begin(), c.args.end());

    // The empty line serves as the answer to the extract question; the other cases get the same
    // input.
    const ToolRun run = runTool(TORVA_BINARY, dir, args, "\n");

    EXPECT_EQ(run.status, 1) << c.name << "\n" << run.out;
    EXPECT_TRUE(contains(run.out, "Damaged member: its data ends before its original size"))
        << c.name << "\n"
        << run.out;
    EXPECT_EQ(dir.read(IMAGE), original) << c.name;
    // No file may reach 1 MiB, so output that grew towards the claimed 4 GB fails even if the tool
    // reported the damage. The image, built with 0x40000 (256 KiB), stays below the bound.
    for (const std::string& entry : dir.entries()) {
      EXPECT_LT(std::filesystem::file_size(dir.file(entry)), 0x100000u) << c.name << ": " << entry;
    }
  }
}

// --- names shown on the terminal ------------------------------------------------------------

bool hasControlCharacters(const std::string& text) {
  // The cast matters where char is signed: a byte such as 0xC4 would be negative and count as
  // below 0x20. Newlines are allowed because they end the output lines; tabs and carriage returns
  // are not.
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\n') || byte == 0x7F;
  });
}

TEST(HostileFiles, NamesFromTheCommandLineShowControlCharactersAsQuestionMarks) {
  ScratchDir dir;
  // Holds the terminal sequence that clears the screen. Only its escape byte is a control
  // character, so the name is shown as "b?[2Jios.bin" with the rest intact.
  const std::string image = "b\x1b[2Jios.bin";
  // Two control characters in a row, a carriage return and a bell, must give two question marks,
  // not one.
  const std::string operand = "pic\r\x07.bmp";
  dir.write(image, usualImage());
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{image, "/D"}, "b?[2Jios.bin BIOS component"},
      {{image, "/logo", operand}, "Can't open pic??.bmp file"},
      {{"m\x1b"
        "issing.bin",
        "/D"},
       "m?issing.bin file not found"},
  };
  // The operand file must not exist yet, since the second case expects that it can't be opened; it
  // is written after the loop.
  for (const auto& c : cases) {
    const ToolRun run = runTool(TORVA_BINARY, dir, c.args);
    EXPECT_TRUE(contains(run.out, c.says)) << run.out;
    EXPECT_FALSE(hasControlCharacters(run.out)) << run.out;
  }
  // The name itself is used as given: the add reaches the file of that name.
  dir.write(operand, sampleData(500, 3));
  const ToolRun added = runTool(TORVA_BINARY, dir, {image, "/oem0", operand});
  EXPECT_EQ(added.status, 0) << added.out;
  EXPECT_TRUE(contains(added.out, "Adding pic??.bmp")) << added.out;
  EXPECT_FALSE(hasControlCharacters(added.out)) << added.out;
  // A changed image shows that the file was found under its real name, and that the question marks
  // belong to the display alone.
  EXPECT_NE(dir.read(image), usualImage());
}

}  // namespace
}  // namespace torva::testing
