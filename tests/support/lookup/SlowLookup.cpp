// A stand-in for the C library's getaddrinfo, preloaded into a test's child process: the name
// "slow.invalid" comes back unresolved only after 30 s, as with a name server that does not answer;
// every other name goes to the real one. Entering the slow lookup appends a line to the file named
// by TORNELIX_LOOKUP_MARK, so that the test knows the lookup has begun.

#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

extern "C" int getaddrinfo (const char* node, const char* service, const addrinfo* hints, addrinfo** found)
{
    if (node != nullptr && std::strcmp (node, "slow.invalid") == 0)
    {
        if (const char* mark = std::getenv ("TORNELIX_LOOKUP_MARK"))
        {
            const int fd = open (mark, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd >= 0)
            {
                const auto written = write (fd, "lookup\n", 7);
                (void) written;
                close (fd);
            }
        }
        timespec left { 30, 0 };
        while (nanosleep (&left, &left) != 0)
            continue;
        return EAI_AGAIN;
    }

    using Lookup = int (*) (const char*, const char*, const addrinfo*, addrinfo**);
    static const auto real = reinterpret_cast<Lookup> (dlsym (RTLD_NEXT, "getaddrinfo"));
    return real != nullptr ? real (node, service, hints, found) : EAI_FAIL;
}
