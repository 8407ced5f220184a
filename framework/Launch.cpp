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

// A DNS name of letters, digits and inner hyphens in dot-separated labels (which a dotted IPv4
// address also is), or an IPv6 address in brackets: nothing a browser or the opener could read as
// anything else, such as an option.
bool isPlainHost (const juce::String& host)
{
    if (host.startsWithChar ('['))
        return host.length() > 2 && host.endsWithChar (']')
               && host.substring (1, host.length() - 1).containsOnly ("0123456789abcdefABCDEF:.");

    if (host.isEmpty() || host.length() > 253)
        return false;
    for (const auto& label : juce::StringArray::fromTokens (host, ".", {}))
        if (label.isEmpty() || label.length() > 63 || label.startsWithChar ('-') || label.endsWithChar ('-')
            || ! label.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"))
            return false;
    return true;
}

#if JUCE_LINUX || JUCE_BSD
// Starts `xdg-open argument` with the argument as one word and no shell in between. A first child
// starts the opener and exits at once, so the opener is adopted by init and no zombie is left in
// the host waiting to be reaped. Between fork and exec only calls safe in a forked copy of a
// threaded process are made.
bool startOpener (const juce::String& argument)
{
    const auto arg = argument.toStdString();
    const auto openMax = (int) sysconf (_SC_OPEN_MAX);
    const pid_t child = fork();
    if (child < 0)
        return false;

    if (child == 0)
    {
        const pid_t opener = fork();
        if (opener == 0)
        {
            // The browser may outlive the host: a session of its own keeps it out of the host's
            // process group and its terminal's signals, and it gets none of the host's files,
            // sockets or pipes, only standard input, output and error.
            setsid();
            if (close_range (3, ~0U, 0) != 0)
                for (int fd = 3; fd < openMax; ++fd)
                    close (fd);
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

    // The authority: the host and an optional port. A browser takes what stands before an '@' as
    // user info and visits the host after it, so user info, which can make a link read as going
    // elsewhere, is refused.
    const auto hostAndPort = url.substring (8).initialSectionNotContaining ("/?#");
    if (hostAndPort.containsChar ('@'))
        return false;
    const auto portStart = hostAndPort.lastIndexOfChar (':');
    const auto hasPort = portStart > hostAndPort.lastIndexOfChar (']');
    const auto port = hasPort ? hostAndPort.substring (portStart + 1) : juce::String();
    if (! isPlainHost (hasPort ? hostAndPort.substring (0, portStart) : hostAndPort)
        || (hasPort && (port.isEmpty() || port.length() > 5 || ! port.containsOnly ("0123456789"))))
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
