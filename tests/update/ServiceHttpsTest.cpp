// The service client against a real HTTPS server on 127.0.0.1 (tests/update/service_server.py)
// with a throwaway self-signed certificate. libcurl trusts only the system's certificate bundle,
// so the client runs in a child process (this test program again, in ServiceHttpsChild) inside a
// private mount namespace where that bundle is replaced by one that also holds the test
// certificate; the product's certificate checks stay as they are. The child reaches the server
// through the override file in a temporary HOME, as a user would.

#include "update/ServiceClient.h"
#include "update/ServiceSettings.h"

#include "support/MessagePump.h"
#include "support/RunToEnd.h"
#include "support/ServiceServer.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <sys/types.h>
#include <thread>

using txupdate::ServiceClient;

namespace
{
juce::var versionBody()
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("version", txupdate::pluginVersion);
    return juce::var (o);
}

// The entries of the server's log (see service_server.py) that have the given property.
int logEntries (const juce::File& log, const char* property)
{
    int count = 0;
    for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
        count += juce::JSON::parse (line).hasProperty (property) ? 1 : 0;
    return count;
}

// Runs the child scenario `mode` with the override file holding `base`; gives the JSON object it
// printed after "RESULT ", or void. The child's client waits for its answers as long as the tests
// wait for anything, unless `clientTimeoutMs` says otherwise: a busy machine's slow answer must not
// look like a missing server.
juce::var runChild (const testsupport::ServiceServer& server, const juce::String& mode, const juce::String& base,
                    juce::String& output, int clientTimeoutMs = testsupport::patienceMs)
{
    testsupport::TempHome home;
    unsetenv ("XDG_CONFIG_HOME");
    const auto file = home.folder().getChildFile (".config/Tornelix/server.txt");
    file.getParentDirectory().createDirectory();
    file.replaceWithText (base);
    setenv ("TORNELIX_SERVICE_CHILD", mode.toRawUTF8(), 1);
    setenv ("TORNELIX_SERVICE_LOG", server.log().getFullPathName().toRawUTF8(), 1);
    setenv ("TORNELIX_SERVICE_TIMEOUT", juce::String (clientTimeoutMs).toRawUTF8(), 1);

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    const auto finished = testsupport::runToEnd ({ "unshare", "--mount", "--map-root-user", "sh", "-c",
                                                   "mount --bind \"$1\" /etc/ssl/certs/ca-certificates.crt && shift && exec \"$@\"", "sh",
                                                   server.bundle().getFullPathName(), self, "--gtest_also_run_disabled_tests",
                                                   "--gtest_filter=ServiceHttpsChild.DISABLED_Run" },
                                                 3 * testsupport::patienceMs);
    for (const auto* name : { "TORNELIX_SERVICE_CHILD", "TORNELIX_SERVICE_LOG", "TORNELIX_SERVICE_TIMEOUT" })
        unsetenv (name);

    output = finished.output;
    const auto start = output.indexOf ("RESULT ");
    if (finished.exitCode != 0 || start < 0)
        return {};
    return juce::JSON::parse (output.substring (start + 7).upToFirstOccurrenceOf ("\n", false, false));
}

juce::String environment (const char* name)
{
    const auto* value = std::getenv (name);
    return value != nullptr ? value : "";
}

// The child's client waits `connectMs` for a connection, and a whole request keeps the product's
// margin over that.
void useTimeouts (ServiceClient& client, int connectMs)
{
    client.timeoutMs = connectMs;
    client.wholeTimeoutMs = connectMs + ServiceClient::requestTimeoutMs - ServiceClient::connectTimeoutMs;
}
} // namespace

// Child side: one scenario, chosen by TORNELIX_SERVICE_CHILD, printing its findings as one JSON
// line for the parent to judge. Run only by the tests below.
TEST (ServiceHttpsChild, DISABLED_Run)
{
    const auto mode = environment ("TORNELIX_SERVICE_CHILD");
    ASSERT_TRUE (mode.isNotEmpty());
    const juce::File serverLog (environment ("TORNELIX_SERVICE_LOG"));
    juce::ScopedJuceInitialiser_GUI gui;
    const auto timeoutMs = environment ("TORNELIX_SERVICE_TIMEOUT").getIntValue();
    auto result = std::make_unique<juce::DynamicObject>();

    if (mode == "check")
    {
        juce::SharedResourcePointer<ServiceClient> client;
        useTimeouts (*client, timeoutMs);
        const auto started = juce::Time::currentTimeMillis() / 1000;
        client->checkForUpdate();
        const auto finished = testsupport::pumpUntil ([&] { return ! client->updateCheckInFlight; });
        result->setProperty ("finished", finished);
        result->setProperty ("available", client->latest.available);
        result->setProperty ("important", client->latest.important);
        result->setProperty ("version", client->latest.version);
        result->setProperty ("notes", client->latest.notes);
        result->setProperty ("url", client->latest.url);
        result->setProperty ("revision", client->updateRevision);
        result->setProperty ("age", juce::Time::currentTimeMillis() / 1000 - client->lastUpdateCheck);
        result->setProperty ("elapsed", juce::Time::currentTimeMillis() / 1000 - started);

        // A second window opening right away, through a second holder of the same client.
        juce::SharedResourcePointer<ServiceClient> second;
        second->checkForUpdate();
        result->setProperty ("secondStarted", second->updateCheckInFlight);
        testsupport::pumpUntil ([&] { return ! client->updateCheckInFlight; });
    }
    else if (mode == "post")
    {
        juce::SharedResourcePointer<ServiceClient> client;
        useTimeouts (*client, timeoutMs);
        int calls = 0;
        txupdate::Reply got;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        client->post ("/v1/latest", versionBody(), [&] (const txupdate::Reply& r)
        {
            ++calls;
            got = r;
        });
        testsupport::pumpUntil ([&] { return calls > 0; }, 2 * testsupport::patienceMs);
        result->setProperty ("elapsedMs", juce::Time::getMillisecondCounterHiRes() - start);
        result->setProperty ("calls", calls);
        result->setProperty ("ok", got.ok);
        result->setProperty ("error", got.error);
        result->setProperty ("object", got.data.getDynamicObject() != nullptr);
    }
    else if (mode == "gone")
    {
        // The client goes while its request is still on the wire; its reply must find nothing.
        auto holder = std::make_unique<juce::SharedResourcePointer<ServiceClient>>();
        useTimeouts (**holder, timeoutMs);
        int calls = 0;
        const auto before = logEntries (serverLog, "path");
        (*holder)->post ("/v1/latest", versionBody(), [&] (const txupdate::Reply&) { ++calls; });
        testsupport::waitUntil ([&] { return logEntries (serverLog, "path") > before; }); // on the wire
        holder.reset(); // waits for the running request, whose reply is then queued
        testsupport::dispatchPendingMessages();
        result->setProperty ("calls", calls);
    }
    else if (mode == "queued")
    {
        // The reply is already waiting on the message thread when the client goes.
        auto holder = std::make_unique<juce::SharedResourcePointer<ServiceClient>>();
        useTimeouts (**holder, timeoutMs);
        int calls = 0;
        const auto before = logEntries (serverLog, "path");
        (*holder)->post ("/v1/latest", versionBody(), [&] (const txupdate::Reply&) { ++calls; });
        (*holder)->post ("/v1/latest", versionBody(), [&] (const txupdate::Reply&) { ++calls; });
        // Requests run one after the other: once the second reaches the server, the first has
        // queued its reply. Nothing has been delivered, as this thread has not run the queue.
        testsupport::waitUntil ([&] { return logEntries (serverLog, "path") > before + 1; });
        holder.reset();
        testsupport::dispatchPendingMessages();
        result->setProperty ("calls", calls);
    }

    else if (mode == "hung")
    {
        // The last holder goes while the request waits on a server that accepted the connection
        // and never answers, or, when TORNELIX_LOOKUP_MARK names the file that the preloaded
        // lookup marks (tests/support/lookup), on a name lookup that does not come back.
        auto holder = std::make_unique<juce::SharedResourcePointer<ServiceClient>>();
        useTimeouts (**holder, timeoutMs);
        int calls = 0;
        const auto before = logEntries (serverLog, "silent");
        const auto lookupMark = environment ("TORNELIX_LOOKUP_MARK");
        (*holder)->post ("/v1/latest", versionBody(), [&] (const txupdate::Reply&) { ++calls; });
        // Connected or looking up, and waiting (a release before that only makes it easier).
        const auto waiting = [&] {
            return lookupMark.isNotEmpty() ? juce::File (lookupMark).existsAsFile() : logEntries (serverLog, "silent") > before;
        };
        result->setProperty ("waiting", testsupport::waitUntil (waiting));
        const auto start = juce::Time::getMillisecondCounterHiRes();
        holder.reset();
        result->setProperty ("releaseMs", juce::Time::getMillisecondCounterHiRes() - start);
        testsupport::pumpMessages (200);
        result->setProperty ("calls", calls);
    }
    else if (mode == "offthread")
    {
        // A host releases the last holder on a worker thread while a reply is being delivered on
        // the message thread: the release waits for the delivery instead of pulling the client
        // away under it.
        auto holder = std::make_unique<juce::SharedResourcePointer<ServiceClient>>();
        useTimeouts (**holder, timeoutMs);
        std::atomic<bool> delivering { false }, delivered { false }, deliveredBeforeRelease { false };
        (*holder)->post ("/v1/latest", versionBody(), [&] (const txupdate::Reply&)
        {
            delivering = true;
            juce::Thread::sleep (300);
            delivered = true;
        });
        std::thread releaser ([&]
        {
            testsupport::waitUntil ([&] { return delivering.load(); }, testsupport::patienceMs, [] { juce::Thread::sleep (1); });
            holder.reset();
            deliveredBeforeRelease = delivered.load();
        });
        testsupport::pumpUntil ([&] { return delivered.load(); });
        releaser.join();
        result->setProperty ("delivered", delivered.load());
        result->setProperty ("deliveredBeforeRelease", deliveredBeforeRelease.load());
    }

    std::cout << "RESULT " << juce::JSON::toString (juce::var (result.release()), true) << std::endl;
}

TEST (ServiceHttps, AGoodAnswerFillsTheRecordFromTheServiceTheOverrideNames)
{
    testsupport::ServiceServer server;
    ASSERT_TRUE (server.problem.isEmpty()) << server.problem;

    juce::String output;
    const auto result = runChild (server, "check", server.base ("good/") + "\n", output);
    ASSERT_TRUE (result.isObject()) << output;
    EXPECT_TRUE ((bool) result["finished"]);
    EXPECT_TRUE ((bool) result["available"]);
    EXPECT_TRUE ((bool) result["important"]);
    EXPECT_EQ (result["version"].toString(), "1.2.0");
    EXPECT_EQ (result["notes"].toString(), "Folds faster.");
    EXPECT_EQ (result["url"].toString(), "https://kelvane.audio/tornelix");
    EXPECT_EQ ((int) result["revision"], 1);
    EXPECT_LE ((int) result["age"], (int) result["elapsed"]) << "a successful check counts from its start";
    EXPECT_FALSE ((bool) result["secondStarted"]) << "a second window within six hours";

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1) << server.log().loadFileAsString();
    const auto request = requests[0];
    EXPECT_EQ (request["path"].toString(), "/good/v1/latest") << "trailing slash and newline dropped";
    const auto body = request["body"].toString();
    EXPECT_FALSE (body.containsAnyOf ("\r\n")) << "one line";
    const auto sent = juce::JSON::parse (body);
    ASSERT_NE (sent.getDynamicObject(), nullptr) << body;
    EXPECT_EQ (sent.getDynamicObject()->getProperties().size(), 1) << body;
    EXPECT_EQ (sent["version"].toString(), txupdate::pluginVersion) << body;
    EXPECT_EQ (request["contentType"].toString(), "application/json");
    EXPECT_EQ (request["userAgent"].toString(), juce::String ("Tornelix/") + txupdate::pluginVersion);
}

TEST (ServiceHttps, ReportedVersionsAndLinksAreJudgedBeforeTheyAreShown)
{
    testsupport::ServiceServer server;
    ASSERT_TRUE (server.problem.isEmpty()) << server.problem;

    struct Row
    {
        const char* route;
        bool available;
        const char* version;
        const char* url;
        int revision;
    };
    const Row rows[] = {
        { "good", true, "1.2.0", "https://kelvane.audio/tornelix", 1 },
        { "same", false, txupdate::pluginVersion, "", 1 },
        { "older", false, "1.0.9", "", 1 },
        { "badurl", true, "1.2.0", txupdate::makerSiteUrl, 1 },
        { "shellurl", true, "1.2.0", txupdate::makerSiteUrl, 1 },
        { "tohttps", true, "1.2.0", "https://kelvane.audio/tornelix", 1 },
    };
    for (const auto& row : rows)
    {
        juce::String output;
        const auto result = runChild (server, "check", server.base (row.route), output);
        ASSERT_TRUE (result.isObject()) << row.route << "\n" << output;
        EXPECT_EQ ((bool) result["available"], row.available) << row.route;
        EXPECT_EQ (result["version"].toString(), juce::String (row.version)) << row.route;
        EXPECT_EQ (result["url"].toString(), juce::String (row.url)) << row.route;
        EXPECT_EQ ((int) result["revision"], row.revision) << row.route;
        EXPECT_EQ ((bool) result["important"], row.available) << row.route;
    }
}

TEST (ServiceHttps, BadAnswersAndMissingServersGiveAFailureWord)
{
    testsupport::ServiceServer server;
    ASSERT_TRUE (server.problem.isEmpty()) << server.problem;

    // A port that was free a moment ago: nothing listens there.
    int refusedPort = 0;
    {
        juce::StreamingSocket probe;
        probe.createListener (0, "127.0.0.1");
        refusedPort = probe.getBoundPort();
    }

    // The client's own connection time-out is the product's where the row waits for it, and as
    // long as the tests wait for anything elsewhere. A reply that never ends must still give its
    // answer within `answerWithinMs`, far less than it would run on.
    struct Row
    {
        const char* name;
        juce::String base;
        bool ok;
        const char* error;
        bool object;
        int clientTimeoutMs = testsupport::patienceMs;
        double answerWithinMs = 3 * testsupport::patienceMs;
    };
    const Row rows[] = {
        { "JSON object with status 500", server.base ("json500"), false, "busy", true },
        { "HTML page with status 500", server.base ("html500"), false, "server", false },
        { "cut-off JSON", server.base ("garbage"), false, "server", false },
        { "empty body", server.base ("empty"), false, "server", false },
        { "array", server.base ("array"), false, "server", false },
        { "oversized", server.base ("huge"), false, "server", false },
        { "deeply nested", server.base ("deep"), false, "server", false },
        { "refused connection", "https://127.0.0.1:" + juce::String (refusedPort), false, "offline", false },
        { "server that never answers", "https://127.0.0.1:" + juce::String (server.silentPort), false, "offline", false,
          ServiceClient::connectTimeoutMs },
        // Not whole: only a reply that arrived to its end is an answer, even if what came parses.
        { "cut off before its length", server.base ("cutoff"), false, "offline", false },
        // Cut off as soon as it is longer than the limit; the client's own time-outs are minutes.
        { "endless at full speed", server.base ("endless"), false, "server", false, testsupport::patienceMs, 30000.0 },
        // Ended by the time-out of the whole request, long before it reaches the limit.
        { "endless trickle", server.base ("trickle"), false, "offline", false, ServiceClient::connectTimeoutMs,
          ServiceClient::requestTimeoutMs + 30000.0 },
        { "redirect to plain http", server.base ("tohttp"), false, "server", false },
        { "good", server.base ("good"), true, "", true },
    };
    for (const auto& row : rows)
    {
        // What the server did tells the cases apart: it answered each request (slowly or not, on a
        // busy machine), the silent port held its connection without a word, the free port had
        // nobody. Only the silent case waits for the client's own deadline.
        const auto silent = juce::String (row.name) == "server that never answers";
        const auto requestsBefore = server.requests().size(), silentBefore = server.silentConnections();
        juce::String output;
        const auto result = runChild (server, "post", row.base, output, row.clientTimeoutMs);
        ASSERT_TRUE (result.isObject()) << row.name << "\n" << output;
        EXPECT_EQ ((int) result["calls"], 1) << row.name;
        EXPECT_LT ((double) result["elapsedMs"], row.answerWithinMs) << row.name;
        EXPECT_EQ ((bool) result["ok"], row.ok) << row.name;
        EXPECT_EQ (result["error"].toString(), juce::String (row.error)) << row.name;
        EXPECT_EQ ((bool) result["object"], row.object) << row.name;

        const auto answered = row.base.startsWith (server.base (""));
        if (answered)
            EXPECT_GE (server.requests().size() - requestsBefore, 1) << row.name << ": the server answered";
        else
            EXPECT_EQ (server.requests().size(), requestsBefore) << row.name << ": no server saw it";
        EXPECT_EQ (server.silentConnections() - silentBefore, silent ? 1 : 0) << row.name;
    }
    for (const auto& request : server.requests())
        EXPECT_TRUE ((bool) request["tls"]) << "a request left https: " << juce::JSON::toString (request, true);
}

TEST (ServiceHttps, AFailedCheckKeepsAnEmptyRecordAndMayRetryAfterFifteenMinutes)
{
    testsupport::ServiceServer server;
    ASSERT_TRUE (server.problem.isEmpty()) << server.problem;

    juce::String output;
    const auto result = runChild (server, "check", server.base ("html500"), output);
    ASSERT_TRUE (result.isObject()) << output;
    EXPECT_TRUE ((bool) result["finished"]);
    EXPECT_FALSE ((bool) result["available"]);
    EXPECT_EQ ((int) result["revision"], 0);
    EXPECT_GE ((int) result["age"], 21600 - 900) << "a failed check may run again fifteen minutes after it ended";
    EXPECT_LE ((int) result["age"], 21600 - 900 + (int) result["elapsed"]);
}

TEST (ServiceHttps, RepliesAfterTheClientIsGoneReachNobody)
{
    testsupport::ServiceServer server;
    ASSERT_TRUE (server.problem.isEmpty()) << server.problem;

    for (const auto* mode : { "gone", "queued" })
    {
        juce::String output;
        const auto result = runChild (server, mode, server.base (std::string (mode) == "gone" ? "slow" : "good"), output);
        ASSERT_TRUE (result.isObject()) << mode << "\n" << output;
        EXPECT_EQ ((int) result["calls"], 0) << mode;
    }
    EXPECT_EQ (server.requests().size(), 3) << "every request reached the server";
}

TEST (ServiceHttps, ReleasingTheClientCutsOffAHungRequestAndWaitsForADelivery)
{
    testsupport::ServiceServer server;
    ASSERT_TRUE (server.problem.isEmpty()) << server.problem;

    juce::String output;
    auto result = runChild (server, "hung", "https://127.0.0.1:" + juce::String (server.silentPort), output);
    ASSERT_TRUE (result.isObject()) << output;
    EXPECT_TRUE ((bool) result["waiting"]);
    EXPECT_LT ((double) result["releaseMs"], 500.0);
    EXPECT_EQ ((int) result["calls"], 0);

    // A name whose lookup takes 30 s: the release does not wait for the lookup to end.
    const auto mark = testsupport::uniqueTempChild ("tornelix-lookup");
    const auto asanOptions = environment ("ASAN_OPTIONS");
    setenv ("LD_PRELOAD", TORNELIX_SLOW_LOOKUP_PATH, 1);
    setenv ("TORNELIX_LOOKUP_MARK", mark.getFullPathName().toRawUTF8(), 1);
    // A preloaded library comes before AddressSanitizer's runtime, which it then tolerates.
    setenv ("ASAN_OPTIONS", (asanOptions + ":verify_asan_link_order=0").toRawUTF8(), 1);
    result = runChild (server, "hung", "https://slow.invalid", output);
    for (const auto* name : { "LD_PRELOAD", "TORNELIX_LOOKUP_MARK" })
        unsetenv (name);
    setenv ("ASAN_OPTIONS", asanOptions.toRawUTF8(), 1);
    mark.deleteFile();
    ASSERT_TRUE (result.isObject()) << output;
    EXPECT_TRUE ((bool) result["waiting"]) << "the lookup began";
    EXPECT_LT ((double) result["releaseMs"], 10000.0);
    EXPECT_EQ ((int) result["calls"], 0);

    result = runChild (server, "offthread", server.base ("good"), output);
    ASSERT_TRUE (result.isObject()) << output;
    EXPECT_TRUE ((bool) result["delivered"]);
    EXPECT_TRUE ((bool) result["deliveredBeforeRelease"]);
}
