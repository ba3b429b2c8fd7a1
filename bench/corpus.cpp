/*
 * Puts the benchmark inputs on disk: raw corpus bytes together with the member archive compressed
 * from them, and, separately, an empty BIOS image, with a boolean result telling whether the
 * writing succeeded.
 */
#include "corpus.h"

#include "image/member_files.h"
#include "lzh/codec_context.h"
#include "platform/console.h"
#include "platform/file.h"
#include "support/image_builder.h"

namespace torva::bench {

bool writeCorpusFiles(CorpusKind kind, const std::string& dir) {
  const std::string name = corpusName(kind);
  const std::string data = dir + "/" + name + ".bin";
  std::vector<uint8_t> bytes = makeCorpus(kind);
  {
    // The explicit close lets an error at closing count as a failure, and the archive writer below
    // is then given the path of a finished file.
    auto file = platform::File::open(data, platform::OpenMode::Create);
    if (!file || file->write(bytes.data(), bytes.size()) != bytes.size() || !file->close()) {
      return false;
    }
  }
  platform::StringStream out;
  platform::StringStream err;
  platform::Console console(out, err, false);
  lzh::CodecContext codec;
  std::string fileName = data;
  const std::string storedName = name + ".bin";
  return image::writeMemberArchive(codec, console, fileName, false, &storedName, "5000:0",
                                   dir + "/" + name + ".rom");
}

bool writeBenchImage(const std::string& path, size_t size) {
  testing::ImageBuilder builder(static_cast<uint32_t>(size));
  builder.systemBios(0x9000);
  const std::vector<uint8_t> image = builder.build();
  auto file = platform::File::open(path, platform::OpenMode::Create);
  // The null test comes first, so a failed open returns false without a write.
  return file && file->write(image.data(), image.size()) == image.size() && file->close();
}

}  // namespace torva::bench
