/* The standard error stream, for the codec archives linked into our binaries.
 *
 * Debian builds its static archives position-independent for executables (-fPIE), not for shared
 * objects: a reference to the C library's `stderr` is a PC-relative one, which no shared object
 * can hold. The build copies each archive with that reference renamed to this variable, kept
 * inside the binary, which points at the same stream once the binary is loaded. */
#include <stdio.h>

__attribute__((visibility("hidden"))) FILE* karvelon_codec_stderr;

__attribute__((constructor)) static void karvelon_codec_stderr_init(void)
{
    karvelon_codec_stderr = stderr;
}
