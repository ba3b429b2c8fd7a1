// What a microcode record's header says about the processors it is for: the family, model and
// stepping of its CPUID signature, as the processor's documentation numbers them, and the
// platform IDs of its processor flags.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace torva::chain {

struct CpuSignature {
  uint32_t family = 0;  // the family, with the extended family added for family 0xF
  uint32_t model = 0;   // the model, with the extended model above it for families 6 and 0xF
  uint32_t stepping = 0;
  uint32_t processorType = 0;  // bits 12 and 13: 0 original OEM, 1 OverDrive, 2 dual
};

CpuSignature decodeCpuSignature(uint32_t signature);

// The platform IDs (0 to 7) whose bits are set in the low byte of the processor flags.
std::vector<unsigned> platformIds(uint32_t processorFlags);

// "06-08-06": family, model and stepping in hexadecimal, as microcode files are named.
std::string cpuSignatureText(const CpuSignature& cpu);

}  // namespace torva::chain
