// UTF-8 as the tool meets it in names: stored names and arguments are bytes, in UTF-8 or in an
// older code page, and may hold anything.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace torva::platform {

// The length (2 to 4) of the well-formed UTF-8 sequence of more than one byte that begins at
// `at`, or 0 when none does (ASCII, a lone continuation byte, an overlong form, a surrogate, a
// cut sequence).
size_t utf8SequenceAt(std::string_view text, size_t at);

// `name` made valid UTF-8 for a file name that a JSON document can give exactly: every byte that
// is not part of a well-formed sequence, and '%' itself, becomes "%XX" (two upper-case hex
// digits), so that the bytes can be read back. Valid names without '%' stay as they are.
std::string utf8FileName(std::string_view name);

}  // namespace torva::platform
