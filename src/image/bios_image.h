// The BIOS image of one run: its bytes, read once into memory, and its regions, located once by
// openImage.
//
// Every read and write of the run goes to these bytes, so every read sees the writes made earlier
// in the run; the file is not touched until the run commits (image_file.h), and a run that
// changes nothing never writes beside the image.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/file_mapping.h"

namespace torva::image {

// The bytes of an image: the file's pages mapped privately (writes stay in memory), or bytes
// held in memory. Copies share the bytes until one of them is written: a view of the image as it
// was opened costs nothing while the run only reads.
class ImageBytes {
 public:
  ImageBytes() = default;
  ImageBytes(std::vector<uint8_t> held)  // NOLINT: a vector of bytes is an image's bytes
      : storage_(std::make_shared<Storage>(std::move(held))) {}
  explicit ImageBytes(platform::FileMapping mapped)
      : storage_(std::make_shared<Storage>(std::move(mapped))) {}

  const uint8_t* data() const { return storage_ ? storage_->data : nullptr; }
  size_t size() const { return storage_ ? storage_->size : 0; }
  bool empty() const { return size() == 0; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size(); }
  uint8_t operator[](size_t i) const { return data()[i]; }
  std::vector<uint8_t> toVector() const { return {begin(), end()}; }
  bool operator==(const std::vector<uint8_t>& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
  }
  // The bytes to write into: this copy's own from now on (the others keep what they saw).
  uint8_t* writable() {
    if (!storage_) return nullptr;
    if (storage_.use_count() > 1) {
      // Mapped bytes that nobody wrote are the file's: a second mapping of it costs only the
      // pages this copy writes. Otherwise the bytes are copied.
      std::shared_ptr<Storage> own;
      if (storage_->mapped && !storage_->written) {
        if (std::optional<platform::FileMapping> again = storage_->mapped->again()) {
          own = std::make_shared<Storage>(std::move(*again));
        }
      }
      if (!own) own = std::make_shared<Storage>(toVector());
      own->lostBefore = lost();
      storage_ = std::move(own);
    }
    storage_->written = true;
    return storage_->data;
  }
  // True when the file shrank under the mapping while it was read: the bytes are not the file's.
  bool lost() const {
    return storage_ && (storage_->lostBefore || (storage_->mapped && storage_->mapped->lost()));
  }

 private:
  struct Storage {
    explicit Storage(std::vector<uint8_t> bytes)
        : held(std::move(bytes)), data(held.data()), size(held.size()) {}
    explicit Storage(platform::FileMapping mapping)
        : mapped(std::move(mapping)), data(mapped->data()), size(mapped->size()) {}
    std::vector<uint8_t> held;
    std::optional<platform::FileMapping> mapped;
    uint8_t* data;
    size_t size;
    bool lostBefore = false;  // copied from bytes that were lost
    bool written = false;     // differs from the file where it is mapped
  };
  std::shared_ptr<Storage> storage_;
};

struct BiosImage {
  std::string imageName;
  // The name as the terminal shows it (control characters as '?'), made once at open.
  std::string shownName;
  uint32_t imageSize = 0;
  uint32_t topBase = 0;  // imageSize - 0x20000
  bool isLargeImage = false;
  bool signatureFound = false;
  uint32_t signatureWindow = 0;
  uint32_t signatureOffset = 0;
  bool bankedBootBlock = false;
  bool checksumPageKnown = false;
  uint32_t checksumPage = 0;
  uint32_t areaStart = 0;
  uint32_t chainStart = 0;
  uint32_t areaLimit = 0;
  uint32_t systemBiosOffset = 0;
  // Set by every write to the image (appending, removing, the boot-block VGA room).
  bool imageWritten = false;
  // Set when a write was refused (it would have reached past the end); the run's changes are
  // then not committed.
  bool writeFailed = false;

  // Where the image came from, for the commit: the file the image names, symbolic links
  // resolved, and whether it can be written at all (a read-only image can still be listed).
  std::string targetPath;
  bool readOnly = false;

  // The image as the run has it: imageSize bytes.
  ImageBytes bytes;

  // The name as messages show it: shownName, or made now for an image set up directly.
  std::string shownImageName() const;

  // Takes `content` as the image's bytes (imageSize follows from it).
  void assign(ImageBytes content);

  // The bytes [offset, offset + n), clipped to the end of the image (empty past it).
  std::span<const uint8_t> view(uint64_t offset, uint64_t n) const;
  // Copies up to n bytes at offset; returns the count copied (short past the end of the image).
  size_t readAt(uint32_t offset, void* buffer, size_t n) const;
  // Writes n bytes at offset. Refuses (returns false, writes nothing, sets writeFailed) when the
  // bytes would reach past the end: the image never grows. Sets imageWritten.
  bool writeAt(uint32_t offset, const void* buffer, size_t n);
  // Sets n bytes at offset to `value`, under the same rule.
  bool fillAt(uint32_t offset, size_t n, uint8_t value);
  // Moves n bytes from `from` to `to` (the ranges may overlap), under the same rule.
  bool moveWithin(uint32_t from, uint32_t to, size_t n);
  // Little-endian fields; 0 for bytes past the end of the image.
  uint8_t byteAt(uint32_t offset) const;
  uint16_t wordAt(uint32_t offset) const;
  uint32_t dwordAt(uint32_t offset) const;
};

}  // namespace torva::image
