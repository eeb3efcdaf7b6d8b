#pragma once

// Whether the host that started a web view helper is gone. Runs while the module is loaded into
// the helper, before JUCE is set up, so it uses the C library only.
namespace karvelon::editor::platform
{

// commandFd is the read end of the pipe the host sends the helper its commands on; parentPid is
// the helper's parent now. True when the host is known to be gone: no process holds the pipe's
// other end any more, or the parent (which may be a process that adopted the helper) can be read
// and does not hold it. False while the host may still be there.
bool hostIsGone (int commandFd, int parentPid);

} // namespace karvelon::editor::platform
