/*
 * Reads /proc with open, read, readlink and opendir only. Every reader turns a file that cannot be
 * read into an empty result or nothing, since the process behind it may end between two calls. The
 * other readers build on readFile's bounded read, and processFile and ownFile form the paths they
 * take.
 */
#include "editor/linux/ProcFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <sstream>

namespace karvelon::editor::platform::procfs
{

std::optional<std::string> readFile (const std::string& path, std::size_t limit)
{
    const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;

    // One byte past the limit is asked for, to tell a file of exactly `limit` bytes from a longer one.
    std::string contents;
    char chunk[4096];
    bool failed = false;
    while (contents.size() <= limit)
    {
        // With a limit of 10, at most 11 bytes are asked for in all; once 11 have arrived the loop
        // ends and the size check below rejects the file.
        const auto wanted = std::min (sizeof (chunk), limit + 1 - contents.size());
        const auto got = ::read (fd, chunk, wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            // End of file (0) ends the loop normally; any error other than EINTR marks the read
            // failed, so a partly read file is never returned.
            failed = got < 0;
            break;
        }
        contents.append (chunk, (std::size_t) got);
    }
    ::close (fd);

    if (failed || contents.size() > limit)
        return std::nullopt;
    return contents;
}

std::string firstLineOf (const std::string& path)
{
    auto contents = readFile (path).value_or (std::string());
    // find gives npos when there is no line end, so min keeps the whole contents; "a\nb" becomes
    // "a".
    contents.resize (std::min (contents.size(), contents.find ('\n')));
    return contents;
}

std::vector<std::string> nulSeparatedEntriesOf (const std::string& path)
{
    // As std::getline with '\0' splits it: a last entry without its NUL still counts, and no
    // empty entry follows the final NUL.
    const auto contents = readFile (path).value_or (std::string());
    std::vector<std::string> entries;
    for (std::size_t start = 0; start < contents.size();)
    {
        const auto end = std::min (contents.find ('\0', start), contents.size());
        entries.push_back (contents.substr (start, end - start));
        start = end + 1;
    }
    return entries;
}

std::string linkTarget (const std::string& path)
{
    char target[4096] {};
    // readlink writes no terminating NUL, so the string is built from the returned length; a
    // failed call (-1) gives the empty string.
    const auto length = ::readlink (path.c_str(), target, sizeof (target) - 1);
    return length > 0 ? std::string (target, (std::size_t) length) : std::string();
}

std::optional<std::vector<std::string>> folderEntriesOf (const std::string& folder)
{
    auto* directory = ::opendir (folder.c_str());
    if (directory == nullptr)
        return std::nullopt;

    std::vector<std::string> names;
    while (const auto* entry = ::readdir (directory))
        if (const std::string name = entry->d_name; name != "." && name != "..")
            names.push_back (name);
    ::closedir (directory);
    return names;
}

std::string processFile (int pid, const std::string& entry) { return "/proc/" + std::to_string (pid) + "/" + entry; }

std::string ownFile (const std::string& entry) { return "/proc/self/" + entry; }

std::vector<int> processIds()
{
    std::vector<int> pids;
    // Names that are not numbers, such as "self", give 0 from atoi and are skipped.
    for (const auto& name : folderEntriesOf ("/proc").value_or (std::vector<std::string>()))
        if (const auto pid = std::atoi (name.c_str()); pid > 0)
            pids.push_back (pid);
    return pids;
}

std::vector<std::string> statFields (int pid)
{
    const auto stat = readFile (processFile (pid, "stat")).value_or (std::string());
    // The last ')' is searched for, since the command name itself may hold one; what follows
    // splits on whitespace, so index 0 is the state.
    const auto nameEnd = stat.rfind (')');
    if (nameEnd == std::string::npos)
        return {};
    std::istringstream rest (stat.substr (nameEnd + 1));
    return { std::istream_iterator<std::string> (rest), std::istream_iterator<std::string>() };
}

} // namespace karvelon::editor::platform::procfs
