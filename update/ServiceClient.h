#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>

namespace txupdate
{
// The result of one service request: whether the service said "ok", a short error word
// ("offline", "server", or the service's own) and the parsed JSON answer (void when none).
struct Reply
{
    bool ok = false;
    juce::String error;
    juce::var data;
};

// The process-wide client of the maker's web service, shared through
// juce::SharedResourcePointer<ServiceClient>. Requests run one at a time on its own worker
// thread; replies come back on the message thread and only while the client exists. Its members
// are read and written on the message thread only.
class HttpsTransport;

class ServiceClient : public juce::ChangeBroadcaster
{
public:
    // The last successful update check.
    struct Update
    {
        bool available = false; // the service reported a version newer than this build
        bool important = false;
        juce::String version;   // as reported, trimmed (kept even when not newer)
        juce::String notes;     // at most notesLimit characters
        juce::String url;       // an https address whenever available

        bool operator== (const Update& other) const;
        bool operator!= (const Update& other) const { return ! operator== (other); }
    };

    using Callback = std::function<void (const Reply&)>;

    ServiceClient();
    ~ServiceClient() override;

    // Sends `body` as one line of JSON to the service base + `path` and calls `callback` with
    // the answer later on the message thread. Message thread.
    void post (const juce::String& path, const juce::var& body, Callback callback);

    // Asks the service for the newest version, unless a check is running or the last one started
    // less than six hours ago. Message thread.
    void checkForUpdate();

    // Takes the answer to an update check into `latest`. Message thread.
    void handleUpdateReply (const Reply& reply);

    // The base address requests go to: the override file's https address when it is usable,
    // else defaultServiceBase.
    static juce::String serviceBase();

    // "server.txt" in the product's support folder: Application Support/Tornelix on macOS, the
    // XDG configuration folder's Tornelix folder on Linux ($XDG_CONFIG_HOME, else ~/.config).
    static juce::File overrideFile();

    // Whether `reported` names a newer version than `own` (dotted numbers, leading "v" ignored).
    static bool isNewerVersion (const juce::String& reported, const juce::String& own);

    // Turns a response body into a reply: a JSON object within the size and nesting limits is
    // the answer, anything else is the error "server".
    static Reply replyFromBody (const juce::MemoryBlock& body);

    static constexpr int sixHours = 21600;              // seconds between update checks
    static constexpr int retryAfterFailure = 900;       // seconds until a failed check may run again
    static constexpr int notesLimit = 240;              // characters of release notes kept
    static constexpr int replyLimit = 64 * 1024;        // bytes of a response body read at most
    static constexpr int connectTimeoutMs = 10000;
    static constexpr int requestTimeoutMs = 12000; // as long as a release waits for a running request

    // How long a request waits for the connection, and then for its answer to keep moving, and how
    // long it may take in all, before it counts as "offline". Taken by each request as it is posted.
    int timeoutMs = connectTimeoutMs;
    int wholeTimeoutMs = requestTimeoutMs;

    Update latest;
    juce::String acknowledgedVersion;
    juce::int64 lastUpdateCheck = 0; // seconds since 1970 when the last check started, 0 = never
    bool updateCheckInFlight = false;
    int updateRevision = 0;          // bumped whenever `latest` changes

private:
    class RequestJob;

    // Whether the client still takes replies; a delivery holds the lock while it runs.
    struct Alive
    {
        std::recursive_mutex lock;
        bool alive = true;
    };

    juce::ThreadPool pool { 1 };
    std::shared_ptr<Alive> aliveToken = std::make_shared<Alive>();
    std::shared_ptr<HttpsTransport> transport; // shared with the requests, so the destructor can stop them

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ServiceClient)
};
} // namespace txupdate
