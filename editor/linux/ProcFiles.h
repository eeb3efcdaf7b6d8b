#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The one reader of /proc for the editor, its tests and benchmarks. Plain C library calls only
// (open, read, readlink, opendir): parts of the editor read /proc while the module is being loaded,
// before JUCE (or anything else of ours) is set up.
namespace karvelon::editor::platform::procfs
{

// The most a reader takes from one file. A file is held in memory whole, and some /proc files
// (a large process's maps or environment) grow without limit.
constexpr std::size_t defaultReadLimit = std::size_t { 1 } << 20;

// The whole file; nothing when it cannot be opened or read (as when its process has ended
// meanwhile) or when it holds more than `limit` bytes, since a part would be taken for the whole.
// /proc gives its files a size of 0, so they are read to their end, never by their size.
std::optional<std::string> readFile (const std::string& path, std::size_t limit = defaultReadLimit);

// The file's first line without its line end; empty when it cannot be read.
std::string firstLineOf (const std::string& path);

// The entries of a NUL-separated file (cmdline, environ); empty when it cannot be read.
std::vector<std::string> nulSeparatedEntriesOf (const std::string& path);

// Where a link (/proc/<pid>/exe, /proc/<pid>/fd/<n>) points; empty when it cannot be read.
std::string linkTarget (const std::string& path);

// The names in a folder, without "." and ".."; nothing when it cannot be opened.
std::optional<std::vector<std::string>> folderEntriesOf (const std::string& folder);

// /proc/<pid>/<entry>, and the same for the calling process.
std::string processFile (int pid, const std::string& entry);
std::string ownFile (const std::string& entry);

// The ids of the processes running now.
std::vector<int> processIds();

// The fields of /proc/<pid>/stat after the command name (which may hold spaces and parentheses):
// state, parent id, ..., the start time being the 20th. Empty when the process is gone.
std::vector<std::string> statFields (int pid);

} // namespace karvelon::editor::platform::procfs
