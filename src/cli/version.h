// The tool's version, from the build's one source of it.
#pragma once

namespace torva::cli {

const char* toolVersion();

}  // namespace torva::cli
