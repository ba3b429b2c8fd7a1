// Standard input, output and error as the rest of the tool assumes them: open.
//
// A launcher may start the tool with some of them closed. The first file the tool opened would
// then take descriptor 0, 1 or 2, and console text would be written into it (an image's copy,
// say). So before anything is opened, each closed one is opened on the null device.
#pragma once

namespace torva::platform {

// Which of the standard streams were closed (and are now the null device).
struct ClosedStreams {
  bool in = false;
  bool out = false;
  bool err = false;
};

// Opens the null device on each of standard input, output and error that is closed, and says
// which were in `closed`. Call first thing in main. False when one could not be opened (the
// caller should end at once, opening nothing).
bool ensureStandardStreamsOpen(ClosedStreams* closed = nullptr);

}  // namespace torva::platform
