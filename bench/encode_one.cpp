// Compresses one file into a member archive with the tool's writer, progress output included,
// for the side-by-side timing script: encode_one INPUT ARCHIVE.
#include <cstdio>
#include <string>

#include "image/member_files.h"
#include "lzh/codec_context.h"
#include "lzh/codec_fatal.h"
#include "platform/console.h"
#include "platform/processors.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: encode_one INPUT ARCHIVE\n");
    return 2;
  }
  using torva::platform::ProcessStream;
  ProcessStream out(ProcessStream::Which::Out);
  ProcessStream err(ProcessStream::Which::Err);
  torva::platform::Console console(out, err, false);
  torva::lzh::CodecContext codec;
  // As the tool does: the search spreads over the processors the process may run on.
  codec.processors = torva::platform::usableProcessors();
  std::string fileName = argv[1];
  try {
    return torva::image::writeMemberArchive(codec, console, fileName, true, nullptr, "7000:0",
                                            argv[2])
               ? 0
               : 1;
  } catch (const torva::lzh::CodecFatal& fatal) {
    console.printf("%s\n", fatal.what());
    return 1;
  }
}
