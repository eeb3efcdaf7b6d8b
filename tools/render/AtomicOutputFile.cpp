#include "tools/render/AtomicOutputFile.h"

#include "tools/render/SignalCleanup.h"

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace karvelon::render
{
namespace
{
// Unbuffered writes straight to the descriptor, with the first error recorded where the owner
// of the file can see it after the stream is gone.
class DescriptorOutputStream final : public juce::OutputStream
{
public:
    DescriptorOutputStream (int fileDescriptor, int& firstError) : descriptor (fileDescriptor), error (firstError) {}

    bool write (const void* data, size_t size) override
    {
        auto* bytes = static_cast<const char*> (data);
        while (size > 0 && error == 0)
        {
            const auto written = ::write (descriptor, bytes, size);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
            {
                error = written < 0 ? errno : EIO;
                break;
            }
            bytes += written;
            size -= static_cast<size_t> (written);
        }
        return error == 0;
    }

    bool setPosition (juce::int64 position) override
    {
        if (::lseek (descriptor, static_cast<off_t> (position), SEEK_SET) >= 0)
            return true;
        error = errno;
        return false;
    }

    juce::int64 getPosition() override { return static_cast<juce::int64> (::lseek (descriptor, 0, SEEK_CUR)); }
    void flush() override {}

private:
    int descriptor;
    int& error;
};

juce::String describe (int error) { return juce::String (std::strerror (error)); }

// The process's umask, read without setting it: umask() can only be read by changing it, and
// a batch's other workers create files and folders meanwhile, which would then get no mask.
mode_t currentUmask()
{
    if (auto* status = std::fopen ("/proc/self/status", "re"))
    {
        char line[256];
        unsigned int mask = 0;
        bool found = false;
        while (! found && std::fgets (line, sizeof (line), status) != nullptr)
            found = std::sscanf (line, "Umask: %o", &mask) == 1;
        std::fclose (status);
        if (found)
            return static_cast<mode_t> (mask & 0777);
    }
    return 022;
}

// A replaced file keeps its permissions; a new one gets what the user's umask allows.
mode_t modeFor (const juce::File& target)
{
    struct stat existing {};
    if (::stat (target.getFullPathName().toRawUTF8(), &existing) == 0)
        return existing.st_mode & 07777;
    return 0666 & ~currentUmask();
}

juce::File resolveLinks (const juce::File& file)
{
    char resolved[PATH_MAX];
    if (::realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr)
        return juce::File (juce::String::fromUTF8 (resolved));
    return file;
}
} // namespace

AtomicOutputFile::AtomicOutputFile (const juce::File& target) : targetFile (resolveLinks (target)) {}

AtomicOutputFile::~AtomicOutputFile() { discard(); }

juce::String AtomicOutputFile::open()
{
    if (targetFile.isDirectory())
        return "cannot write " + targetFile.getFullPathName() + ": it is a folder";
    const auto folder = targetFile.getParentDirectory();
    // Workers of a batch create the same folders at the same moment: a folder that another one
    // made first is success here (JUCE's createDirectory takes it as a failure).
    std::error_code folderError;
    std::filesystem::create_directories (folder.getFullPathName().toStdString(), folderError);
    if (folderError)
        return "cannot create the folder " + folder.getFullPathName() + ": " + describe (folderError.value());

    // Hidden and beside the target: same file system, so the final rename is a single step. The
    // name is tracked before the file exists, so that a signal at any moment finds it.
    juce::Random random;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto name = "." + targetFile.getFileName() + ".partial-" + juce::String::toHexString (random.nextInt64());
        temporaryPath = folder.getChildFile (name).getFullPathName().toStdString();
        cleanupSlot = trackTemporaryFile (temporaryPath.c_str());
        descriptor = ::open (temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor >= 0)
            return {};
        const int error = errno;
        forgetTemporaryFile (cleanupSlot);
        cleanupSlot = -1;
        temporaryPath.clear();
        if (error != EEXIST)
            return "cannot write in " + folder.getFullPathName() + ": " + describe (error);
    }
    return "cannot write in " + folder.getFullPathName() + ": no free temporary name";
}

std::unique_ptr<juce::OutputStream> AtomicOutputFile::createStream()
{
    jassert (descriptor >= 0);
    return std::make_unique<DescriptorOutputStream> (descriptor, writeError);
}

juce::String AtomicOutputFile::commit()
{
    const auto failure = [this] (const juce::String& what, int error) {
        discard();
        return "writing " + targetFile.getFullPathName() + " failed: " + what + describe (error);
    };
    if (descriptor < 0)
        return "writing " + targetFile.getFullPathName() + " failed: the file was never opened";
    if (writeError != 0)
        return failure ({}, writeError);
    if (::fchmod (descriptor, modeFor (targetFile)) != 0 || ::fsync (descriptor) != 0)
        return failure ({}, errno);
    const int closing = ::close (descriptor);
    descriptor = -1;
    if (closing != 0)
        return failure ({}, errno);
    if (::rename (temporaryPath.c_str(), targetFile.getFullPathName().toRawUTF8()) != 0)
        return failure ("cannot replace it: ", errno);

    forgetTemporaryFile (cleanupSlot);
    cleanupSlot = -1;
    temporaryPath.clear();
    return {};
}

juce::String AtomicOutputFile::abandon (const juce::String& reason)
{
    const auto error = writeError;
    discard();
    return "writing " + targetFile.getFullPathName() + " failed: " + (error != 0 ? describe (error) : reason);
}

void AtomicOutputFile::discard()
{
    if (descriptor >= 0)
        ::close (descriptor);
    descriptor = -1;
    if (! temporaryPath.empty())
        ::unlink (temporaryPath.c_str());
    temporaryPath.clear();
    forgetTemporaryFile (cleanupSlot);
    cleanupSlot = -1;
}

} // namespace karvelon::render
