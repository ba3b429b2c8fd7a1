// Extracts the first member of one member archive file, as the tool does: into original.tmp in
// the current directory, or into the file given second.
#include <cstdio>
#include <string>

#include "lzh/codec_context.h"
#include "lzh/codec_fatal.h"
#include "image/member_files.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: extract_one ARCHIVE [OUTPUT]\n");
    return 2;
  }
  torva::platform::ProcessStream out(torva::platform::ProcessStream::Which::Out);
  torva::platform::ProcessStream err(torva::platform::ProcessStream::Which::Err);
  torva::platform::Console console(out, err, false);
  auto codec = std::make_unique<torva::lzh::CodecContext>();
  try {
    torva::image::extractFirstMember(*codec, console, argv[1],
                                   argc == 3 ? argv[2] : torva::image::ORIGINAL_FILE);
  } catch (const torva::lzh::CodecFatal& fatal) {
    console.print(fatal.what());
    console.print("\n");
    console.flush();
    return 1;
  }
  console.flush();
  return 0;
}
