// Text that reaches a terminal or a result stream never carries control characters from outside:
// an ESC or a C1 control (raw, or U+0080 to U+009F in UTF-8) in an argument or in a stored name
// shows as '?', and JSON keeps them escaped.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/tool_runner.h"

namespace torva::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Bytes a terminal obeys: C0 but the line end, DEL, raw C1 that begins no UTF-8 sequence, and
// the C1 controls in UTF-8.
bool drivesTerminal(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
    if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
    if (c == 0xC2 && next >= 0x80 && next <= 0x9F) return true;
    if (c >= 0x80 && c <= 0x9F && (i == 0 || static_cast<unsigned char>(text[i - 1]) < 0xC0)) {
      return true;
    }
  }
  return false;
}

// Components whose stored names hold an ESC sequence, a raw CSI (0x9B) and U+009B in UTF-8.
Bytes imageWithHostileNames() {
  ImageBuilder b(0x40000);
  b.systemBios(0x9000)
      .component(0x4012, "esc\x1b[2Jname.bin", sampleData(300, 1))
      .component(0x4013,
                 "raw\x9b"
                 "31mname.bin",
                 sampleData(300, 2))
      .component(0x4014,
                 "utf\xc2\x9b"
                 "31mname.bin",
                 sampleData(300, 3));
  return b.build();
}

TEST(TerminalText, StoredNamesWithC0AndC1ControlsShowAsQuestionMarks) {
  ScratchDir dir;
  dir.write("bios.bin", imageWithHostileNames());
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> says;
  } cases[] = {
      {{"bios.bin", "/D"}, {"esc?[2Jname.bin", "raw?31mname.bin", "utf?31mname.bin"}},
      {{"--list", "bios.bin"}, {"esc?[2Jname.bin", "raw?31mname.bin", "utf?31mname.bin"}},
  };
  for (const auto& c : cases) {
    const ToolRun run = runTool(TORVA_BINARY, dir, c.args);
    EXPECT_EQ(run.status, 0) << c.args[0] << "\n" << run.out << run.err;
    for (const std::string& part : c.says)
      EXPECT_NE(run.out.find(part), std::string::npos) << run.out;
    EXPECT_FALSE(drivesTerminal(run.out)) << run.out;
    EXPECT_FALSE(drivesTerminal(run.err)) << run.err;
  }
}

TEST(TerminalText, ArgumentsRepeatedInMessagesAndResultsShowControlsAsQuestionMarks) {
  ScratchDir dir;
  const std::string image =
      "b\x1b]0;x\x07"
      "ios\xc2\x9b.bin";
  dir.write(image, imageWithHostileNames());
  dir.write("x.bin", sampleData(300, 5));
  const struct {
    std::vector<std::string> args;
    const char* says;  // on standard output or standard error
  } cases[] = {
      {{"--list", image}, "b?]0;x?ios?.bin: "},
      {{"--verify", image}, "b?]0;x?ios?.bin: #0 system BIOS"},
      {{"--list", "m\x1b[31missing\x9b.bin"}, "m?[31missing?.bin: no such file"},
      {{"--extract", "oem\x1b[0m=x", image}, "oem?[0m"},
      {{"--add", "oem0=no\x1b[1mfile\xc2\x85", image}, "no?[1mfile?"},
      {{image, "/other", "8\x1b[1m:0", "x.bin"}, "Input parameter 8?[1m:0 error."},
      {{"--extract", "oem0=o\x1b[1m\xc2\x9b.bin", image}, "o?[1m?.bin: 300 bytes"},
      {{"--dry-run", "--extract", "oem1=d\x1b[1m.bin", image}, "Would write d?[1m.bin (300 bytes)"},
      {{image, "/isa", "x.bin",
        "C\x9b"
        "8:0"},
       "Input parameter C?8:0 error."},
  };
  for (const auto& c : cases) {
    const ToolRun run = runTool(TORVA_BINARY, dir, c.args);
    const std::string shown = run.out + run.err;
    EXPECT_NE(shown.find(c.says), std::string::npos) << c.args[0] << "\n" << run.out << run.err;
    EXPECT_FALSE(drivesTerminal(run.out)) << run.out;
    EXPECT_FALSE(drivesTerminal(run.err)) << run.err;
  }
}

TEST(TerminalText, JsonKeepsControlsEscaped) {
  ScratchDir dir;
  const std::string image = "b\x7f\xc2\x9b.bin";
  dir.write(image, imageWithHostileNames());
  const ToolRun run = runTool(TORVA_BINARY, dir, {"--list", "--json", image});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(drivesTerminal(run.out)) << run.out;
  EXPECT_NE(run.out.find("\"b\\u007f\\u009b.bin\""), std::string::npos) << run.out;
  // Still the document it was: the escapes read back as the name's characters.
  EXPECT_EQ(nlohmann::json::parse(run.out)["image"].get<std::string>(), image);
}

}  // namespace
}  // namespace torva::testing
