#include "HttpsTransport.h"

#if JUCE_LINUX || JUCE_BSD
 #include <curl/curl.h>
#include <dlfcn.h>
#endif

namespace txupdate
{
HttpsTransport::HttpsTransport() = default;
HttpsTransport::~HttpsTransport() = default;

#if JUCE_LINUX || JUCE_BSD
// libcurl directly: JUCE's stream waits in select() for up to the whole connection time-out and
// cannot be woken, and it lets libcurl follow redirects to any protocol, plain http included.
namespace
{
struct Sink
{
    juce::MemoryBlock* body;
    size_t limit;
};

size_t collect (char* data, size_t size, size_t count, void* user)
{
    auto& sink = *static_cast<Sink*> (user);
    const auto bytes = size * count;
    const auto room = sink.limit + 1 - std::min (sink.limit + 1, sink.body->getSize());
    sink.body->append (data, std::min (bytes, room));
    return bytes <= room ? bytes : 0; // past the limit the transfer ends at once
}

// A name lookup that a quick exit left behind goes on in libcurl's code until the lookup ends. A
// host may unload the plug-in meanwhile, and with it libcurl when nothing else uses it, so libcurl
// is kept loaded for the life of the process once a request has run.
void keepCurlLoaded()
{
    static const bool kept = [] {
        Dl_info library {};
        return dladdr (reinterpret_cast<void*> (&curl_easy_init), &library) != 0 && library.dli_fname != nullptr
               && dlopen (library.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
    }();
    juce::ignoreUnused (kept);
}

// How the transfer of `easy` ended; an error while it has not ended.
CURLcode transferResult (CURLM* multi, CURL* easy)
{
    int left = 0;
    while (const auto* message = curl_multi_info_read (multi, &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            return message->data.result;
    return CURLE_RECV_ERROR;
}
} // namespace

HttpsTransport::Answer HttpsTransport::post (const Request& request)
{
    Answer answer;
    if (stopping)
        return answer;

    keepCurlLoaded();
    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    curl_slist* headers = nullptr;
    for (const auto& h : request.headers)
        headers = curl_slist_append (headers, h.toRawUTF8());

    Sink sink { &answer.body, request.limit };
    const auto url = request.url.toStdString();
    const auto timeout = (long) request.connectTimeoutMs;
    bool ready = easy != nullptr && multi != nullptr
                 && curl_easy_setopt (easy, CURLOPT_URL, url.c_str()) == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, request.redirects > 0 ? 1L : 0L) == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_MAXREDIRS, (long) request.redirects) == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_POST, 1L) == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_POSTFIELDS, request.body.getData()) == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE, (long) request.body.getSize()) == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_HTTPHEADER, headers) == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, timeout) == CURLE_OK
                 // A reply that trickles on for ever still ends.
                 && curl_easy_setopt (easy, CURLOPT_TIMEOUT_MS, (long) request.timeoutMs) == CURLE_OK
                 // As JUCE does: a transfer slower than 100 bytes a second for that long is given up.
                 && curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, 100L) == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, (timeout + 999) / 1000) == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
                 // Removing the handle would otherwise wait for a name lookup that is still running
                 // (its thread ends on its own), and so would the release of the last instance.
                 && curl_easy_setopt (easy, CURLOPT_QUICK_EXIT, 1L) == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, collect) == CURLE_OK
                 && curl_easy_setopt (easy, CURLOPT_WRITEDATA, &sink) == CURLE_OK
                 && curl_multi_add_handle (multi, easy) == CURLM_OK;

    if (ready)
    {
        {
            const std::scoped_lock hold (lock);
            active = multi;
        }
        int running = 1;
        while (running > 0 && ! stopping)
        {
            if (curl_multi_perform (multi, &running) != CURLM_OK)
                break;
            if (running > 0 && ! stopping)
                curl_multi_poll (multi, nullptr, 0, 1000, nullptr);
        }
        {
            const std::scoped_lock hold (lock);
            active = nullptr;
        }

        // Only a reply that arrived to its end is an answer: one cut off before may still parse.
        // So is one that went past the limit, as what it is, too long, and a redirect that is not
        // followed (to plain http, or one too many).
        const auto result = transferResult (multi, easy);
        const auto tooLong = result == CURLE_WRITE_ERROR && answer.body.getSize() > request.limit;
        const auto refusedRedirect = result == CURLE_UNSUPPORTED_PROTOCOL || result == CURLE_TOO_MANY_REDIRECTS;
        long status = 0;
        curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status);
        answer.reached = (result == CURLE_OK || tooLong || refusedRedirect) && status > 0 && ! stopping;
        curl_multi_remove_handle (multi, easy);
    }

    curl_slist_free_all (headers);
    if (easy != nullptr)
        curl_easy_cleanup (easy);
    if (multi != nullptr)
        curl_multi_cleanup (multi);
    if (! answer.reached)
        answer.body.reset();
    return answer;
}

void HttpsTransport::stop()
{
    // Set before the lock is taken: a post() that has not yet published its handle then sees the
    // flag before it transfers anything.
    stopping = true;
    const std::scoped_lock hold (lock);
    if (active != nullptr)
        curl_multi_wakeup (static_cast<CURLM*> (active));
}
#else
// JUCE's stream elsewhere. It cannot restrict the protocols of redirects, so it follows none.
HttpsTransport::Answer HttpsTransport::post (const Request& request)
{
    Answer answer;
    if (stopping || ! request.url.startsWith ("https://"))
        return answer;

    juce::WebInputStream stream (juce::URL (request.url).withPOSTData (request.body), true);
    stream.withExtraHeaders (request.headers.joinIntoString ("\r\n"))
        .withConnectionTimeout (request.connectTimeoutMs)
        .withNumRedirectsToFollow (0);
    {
        const std::scoped_lock hold (lock);
        active = &stream;
    }
    if (! stopping && stream.connect (nullptr) && ! stream.isError())
    {
        answer.reached = true;
        char chunk[4096];
        // Reading goes on at exactly `limit` bytes, so a longer answer ends up above the limit and
        // can be told apart.
        while (! stopping && answer.body.getSize() <= request.limit)
        {
            const auto got = stream.read (chunk, (int) sizeof (chunk));
            if (got <= 0)
                break;
            answer.body.append (chunk, (size_t) got);
        }
    }
    {
        const std::scoped_lock hold (lock);
        active = nullptr;
    }
    if (stopping)
        answer = {};
    return answer;
}

void HttpsTransport::stop()
{
    stopping = true;
    const std::scoped_lock hold (lock);
    if (active != nullptr)
        static_cast<juce::WebInputStream*> (active)->cancel();
}
#endif
} // namespace txupdate
