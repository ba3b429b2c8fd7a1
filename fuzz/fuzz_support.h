// What the fuzz targets share: a private working directory, and the tool run in-process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace torva::fuzz {

// Makes a fresh directory (under TORVA_FUZZ_DIR, /dev/shm or the temporary directory) the
// current one for the life of the process; the targets' work files land there. Files written
// are limited to FILE_SIZE_LIMIT bytes, as on a nearly full disk: a header may claim an original
// size of up to 4 GB, and a few bytes of "-lh5-" data can legitimately decode to that much, so
// without the limit one input could fill the disk (or, under /dev/shm, the memory). A write past
// the limit fails (SIGXFSZ is ignored), which the tool must handle like any failed write.
// Called at the start of every input: libFuzzer installs its own signal handlers after its
// initialisation hook, so the signal is set aside here each time.
void enterWorkDirectory();

inline constexpr size_t FILE_SIZE_LIMIT = 1u << 20;

void writeFile(const std::string& name, const uint8_t* data, size_t size);
std::vector<uint8_t> readFile(const std::string& name);
// Names of the entries in the current directory.
std::set<std::string> entries();
// Removes every entry of the current directory except those in `keep`.
void removeAllBut(const std::set<std::string>& keep);

// The first temporary file (working copy of the image, member writer's output) that is still in
// the current directory, or "" when none is.
std::string leftoverTemporary();

struct ToolRun {
  int status = 0;
  std::string out;
  std::string err;
};

// runCommandLine with `answers` as standard input, output captured, an empty environment.
ToolRun runTool(const std::vector<std::string>& arguments, const std::string& answers);
// The same on an image held in memory: `image` is the image the run opens (under the name the
// arguments give) and, after the run, the image as the run committed it. No image file is read
// or written; the work files are.
ToolRun runTool(const std::vector<std::string>& arguments, const std::string& answers,
                std::vector<uint8_t>& image);

// Ends the process with a finding when `condition` does not hold.
void require(bool condition, const char* what, const ToolRun* run = nullptr);

}  // namespace torva::fuzz
