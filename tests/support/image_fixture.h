// A BiosImage holding a built synthetic image (also written to a scratch directory), for unit tests
// of the code that walks and edits the chain. The regions are taken from the builder, so these
// tests do not depend on openImage.
#pragma once

#include <string>
#include <vector>

#include "image/bios_image.h"
#include "support/image_builder.h"
#include "support/tool_runner.h"

namespace torva::testing {

class TestImage {
 public:
  explicit TestImage(ImageBuilder& builder, const std::string& name = "image.bin") : name_(name) {
    original_ = builder.build();
    dir_.write(name_, original_);
    image_.assign(original_);
    image_.imageName = name_;
    image_.targetPath = dir_.file(name_);
    image_.topBase = builder.topBase();
    image_.isLargeImage = builder.imageSize() / 0x10000 > 4;
    image_.areaStart = builder.areaStart();
    image_.chainStart = builder.chainStart();
    image_.areaLimit = builder.areaLimit();
    image_.systemBiosOffset =
        builder.chainStart() == 0 ? builder.topBase() : builder.systemBiosOffset();
    if (builder.checksumPage()) {
      image_.checksumPageKnown = true;
      image_.checksumPage = *builder.checksumPage();
    }
  }

  image::BiosImage& image() { return image_; }
  ScratchDir& dir() { return dir_; }
  const std::string& path() const { return name_; }
  // The image as built, and as the run has it now (the file itself is changed only by a
  // commit).
  const std::vector<uint8_t>& original() const { return original_; }
  std::vector<uint8_t> bytes() { return image_.bytes.toVector(); }

 private:
  ScratchDir dir_;
  std::string name_;
  std::vector<uint8_t> original_;
  image::BiosImage image_;
};

}  // namespace torva::testing
