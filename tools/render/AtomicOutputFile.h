#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

namespace karvelon::render
{

// Writes a new version of a file under a temporary name beside it and renames that over the
// target only once everything is written and on disk. Until then an existing file stays exactly
// as it was; a failed or interrupted write removes the temporary file, so nothing partial is left.
// A target that is a symbolic link keeps the link: the file it points to is replaced.
class AtomicOutputFile
{
public:
    explicit AtomicOutputFile (const juce::File& target);
    ~AtomicOutputFile();

    AtomicOutputFile (const AtomicOutputFile&) = delete;
    AtomicOutputFile& operator= (const AtomicOutputFile&) = delete;

    // Creates the temporary file (and the target's folder if needed). Returns an error text, or
    // an empty string on success.
    juce::String open();

    // A stream onto the temporary file; it must be gone before commit(). Its failures are kept
    // here, so a writer that ignores them (one that finishes its header in its destructor) is
    // still caught.
    std::unique_ptr<juce::OutputStream> createStream();

    // Puts the written file in place of the target. Returns an error text, or an empty string.
    juce::String commit();

    // Gives up on the new version and returns the error text: the write error if there was one,
    // otherwise `reason`.
    juce::String abandon (const juce::String& reason);

    const juce::File& target() const { return targetFile; }

private:
    void discard();

    juce::File targetFile;
    std::string temporaryPath;
    int descriptor = -1;
    int writeError = 0;
    int cleanupSlot = -1;
};

} // namespace karvelon::render
