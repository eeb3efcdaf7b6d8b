// Stands in for JUCE's web view helper in the clean-up tests: started, as JUCE starts its helper,
// from a copy named temp_<random>_juce_linux_subprocess with the module that asked for it as the
// first argument. Like WebKit behind the real helper, a process it starts writes into the data
// folder named after the copy, after a delay given in milliseconds, and may outlive it.
//
// usage: temp_X_juce_linux_subprocess MODULE juce_gtkWebkitMain WRITE_AFTER_MS
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

int main (int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const std::string self (argv[0]);
    const auto name = self.substr (self.rfind ('/') + 1);
    const auto writeAfterMs = std::atoi (argv[3]);
    const char* data = std::getenv ("XDG_DATA_HOME");
    if (data == nullptr)
        return 2;

    if (::fork() == 0)
    {
        ::usleep ((useconds_t) writeAfterMs * 1000);
        const auto folder = std::string (data) + "/" + name;
        ::mkdir (folder.c_str(), 0700);
        std::ofstream (folder + "/late-write") << "written by a process the helper started\n";
        return 0;
    }
    // Until the test ends it, as JUCE ends its helper.
    for (;;)
        ::pause();
}
