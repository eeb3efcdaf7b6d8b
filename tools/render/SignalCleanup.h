#pragma once

namespace karvelon::render
{

// An interrupted render (Ctrl-C, a terminal closing, a TERM from a job control system) must not
// leave half-written files behind. These handlers remove the temporary files of outputs that are
// still being written, then end the process by the same signal, as if none had been installed.
void removeTemporaryFilesOnSignals();

// Registers a temporary file for removal on a signal. Returns a slot to forget it by, or -1 when
// too many are being written at once (the file is then only removed on a normal failure).
int trackTemporaryFile (const char* path);
void forgetTemporaryFile (int slot);

} // namespace karvelon::render
