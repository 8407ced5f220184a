#include "Launch.h"

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

namespace ka
{
namespace
{
bool isUrlCharacter (juce::juce_wchar c) noexcept
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return c != 0 && juce::CharPointer_ASCII ("-._~:/?#[]@!$&'()*+,;=%").indexOf (c) >= 0;
}

#if JUCE_LINUX || JUCE_BSD
// Starts `xdg-open argument` with the argument as one word and no shell in between. A first child
// starts the opener and exits at once, so the opener is adopted by init and no zombie is left in
// the host waiting to be reaped.
bool startOpener (const juce::String& argument)
{
    const auto arg = argument.toStdString();
    const pid_t child = fork();
    if (child < 0)
        return false;

    if (child == 0)
    {
        const pid_t opener = fork();
        if (opener == 0)
        {
            char program[] = "xdg-open";
            char* argv[] = { program, const_cast<char*> (arg.c_str()), nullptr };
            execvp (program, argv);
            _exit (127);
        }
        _exit (opener < 0 ? 1 : 0);
    }

    int status = 0;
    while (waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            return true; // a host that ignores SIGCHLD reaps it itself
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}
#endif
} // namespace

bool isSafeWebLink (const juce::String& url)
{
    if (url.length() > 2048 || ! url.startsWith ("https://"))
        return false;

    const auto host = url.substring (8).upToFirstOccurrenceOf ("/", false, false);
    if (host.isEmpty() || host.startsWithChar ('@') || host.startsWithChar (':'))
        return false;

    for (auto p = url.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isUrlCharacter (*p))
            return false;
    return true;
}

bool openWebLink (const juce::String& url)
{
    if (! isSafeWebLink (url))
        return false;
   #if JUCE_LINUX || JUCE_BSD
    // JUCE's launchInDefaultBrowser runs the address through /bin/sh, so a "$(...)" would run.
    return startOpener (url);
   #else
    return juce::URL (url).launchInDefaultBrowser();
   #endif
}

bool revealFolder (const juce::File& folder)
{
    if (! folder.isDirectory())
        return false;
   #if JUCE_LINUX || JUCE_BSD
    // JUCE's openDocument puts the path in double quotes for /bin/sh, where "$" still expands.
    return startOpener (folder.getFullPathName());
   #else
    folder.revealToUser();
    return true;
   #endif
}
} // namespace ka
