#include "support/test_material.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <tuple>

namespace torva::testing {

namespace {

constexpr const char* VGA_BIOS = "/usr/share/seabios/vgabios-stdvga.bin";
constexpr const char* BOOT_ROM_DIRECTORY = "/usr/lib/ipxe/qemu";
constexpr std::uintmax_t LARGER_THAN = 0x10000;

bool beginsWithRomSignature(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  char signature[2] = {};
  return in.read(signature, 2) && static_cast<unsigned char>(signature[0]) == 0x55 &&
         static_cast<unsigned char>(signature[1]) == 0xAA;
}

}  // namespace

bool materialRequired() {
#ifdef _WIN32
  // The peers and the Debian ROM files are Linux material: a test program built for Windows runs
  // under Wine, where they cannot be had by nature, so their checks are skipped there.
  return false;
#endif
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

std::optional<std::string> realVgaBios() {
  std::error_code error;
  if (!std::filesystem::is_regular_file(VGA_BIOS, error) || !beginsWithRomSignature(VGA_BIOS)) {
    return std::nullopt;
  }
  return VGA_BIOS;
}

namespace {

// The smallest ROM of the boot-ROM directory larger than 64 KB whose name begins with `prefix`.
std::optional<std::string> smallestBootRom(const std::string& prefix) {
  std::error_code error;
  std::optional<std::tuple<std::uintmax_t, std::string>> best;
  for (const auto& entry : std::filesystem::directory_iterator(BOOT_ROM_DIRECTORY, error)) {
    if (!entry.is_regular_file(error) || entry.path().extension() != ".rom") continue;
    if (entry.path().filename().string().rfind(prefix, 0) != 0) continue;
    const std::uintmax_t size = entry.file_size(error);
    if (error || size <= LARGER_THAN || !beginsWithRomSignature(entry.path())) continue;
    std::tuple<std::uintmax_t, std::string> candidate{size, entry.path().string()};
    if (!best || candidate < *best) best = candidate;
  }
  if (!best) return std::nullopt;
  return std::get<1>(*best);
}

}  // namespace

std::optional<std::string> realPciBootRom() { return smallestBootRom(""); }

std::optional<std::string> realEfiBootRom() { return smallestBootRom("efi-"); }

}  // namespace torva::testing
