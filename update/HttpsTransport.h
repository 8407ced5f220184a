#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

namespace txupdate
{
/** POSTs one request over HTTPS and reads its answer, on the calling (worker) thread. It speaks
    https only: redirects are followed only to https addresses. A request ends at its time-out, and as
    soon as the answer is longer than its limit. stop() from any thread ends a request that is looking
    up a name, connecting or reading at once, rather than after the connection time-out, and refuses
    every later one. */
class HttpsTransport
{
public:
    struct Answer
    {
        bool reached = false;   // the server's whole HTTP response arrived, or more than limit bytes of it
        juce::MemoryBlock body; // at most limit + 1 bytes of it
    };

    struct Request
    {
        juce::String url;
        juce::StringArray headers; // "Name: value" lines
        juce::MemoryBlock body;
        int connectTimeoutMs = 10000;
        int timeoutMs = 12000;     // the whole request, connection included
        int redirects = 5;         // https redirects followed at most
        size_t limit = 65536;      // bytes of the answer wanted; one more tells that it is longer
    };

    HttpsTransport();
    ~HttpsTransport();

    Answer post (const Request&);

    void stop();
    bool stopped() const noexcept { return stopping.load(); }

private:
    std::atomic<bool> stopping { false };
    std::mutex lock;       // guards `active`
    void* active = nullptr; // the running request's handle, for stop() to wake

    JUCE_DECLARE_NON_COPYABLE (HttpsTransport)
};
} // namespace txupdate
