/*
 * Returns the TORVA_VERSION text as a plain C string.
 */
#include "cli/version.h"

namespace torva::cli {

const char* toolVersion() { return TORVA_VERSION; }

}  // namespace torva::cli
