/*
 * Splits a CPUID signature into family, model and stepping, formats these as text, and lists the
 * platform bits that are set. For example, 0x906EA decodes to family 6, model 0x9E and stepping
 * 0xA, shown as 06-9E-0A.
 */
#include "chain/microcode_cpu.h"

#include <cstdio>

namespace torva::chain {

CpuSignature decodeCpuSignature(uint32_t signature) {
  CpuSignature cpu;
  cpu.stepping = signature & 0xF;
  const uint32_t model = (signature >> 4) & 0xF;
  const uint32_t family = (signature >> 8) & 0xF;
  cpu.processorType = (signature >> 12) & 0x3;
  const uint32_t extendedModel = (signature >> 16) & 0xF;
  const uint32_t extendedFamily = (signature >> 20) & 0xFF;
  cpu.family = family == 0xF ? family + extendedFamily : family;
  // For other families the extended model bits are dropped; family 6 uses them though its extended
  // family is ignored.
  cpu.model = family == 0x6 || family == 0xF ? extendedModel << 4 | model : model;
  return cpu;
}

std::vector<unsigned> platformIds(uint32_t processorFlags) {
  std::vector<unsigned> ids;
  for (unsigned bit = 0; bit < 8; ++bit) {
    if ((processorFlags >> bit) & 1) ids.push_back(bit);
  }
  return ids;
}

std::string cpuSignatureText(const CpuSignature& cpu) {
  char text[32];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X", cpu.family, cpu.model, cpu.stepping);
  return text;
}

}  // namespace torva::chain
