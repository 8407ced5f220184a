// The service client against a real HTTPS server on 127.0.0.1 (tests/update/service_server.py)
// with a throwaway self-signed certificate. libcurl trusts only the system's certificate bundle,
// so the client runs in a child process (this test program again, in ServiceHttpsChild) inside a
// private mount namespace where that bundle is replaced by one that also holds the test
// certificate; the product's certificate checks stay as they are. The child reaches the server
// through the override file in a temporary HOME, as a user would.

#include "update/ServiceClient.h"
#include "update/ServiceSettings.h"

#include "support/MessagePump.h"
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
// Runs the child scenario `mode` with the override file holding `base`; gives the JSON object it
// printed after "RESULT ", or void.
juce::var runChild (const testsupport::ServiceServer& server, const juce::String& mode, const juce::String& base, juce::String& output)
{
    testsupport::TempHome home;
    unsetenv ("XDG_CONFIG_HOME");
    const auto file = home.folder().getChildFile (".config/Tornelix/server.txt");
    file.getParentDirectory().createDirectory();
    file.replaceWithText (base);
    setenv ("TORNELIX_SERVICE_CHILD", mode.toRawUTF8(), 1);

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    int code = -1;
    output = testsupport::runProcess ({ "unshare", "--mount", "--map-root-user", "sh", "-c",
                    "mount --bind \"$1\" /etc/ssl/certs/ca-certificates.crt && shift && exec \"$@\"", "sh",
                    server.bundle().getFullPathName(), self, "--gtest_also_run_disabled_tests",
                    "--gtest_filter=ServiceHttpsChild.DISABLED_Run" },
                  120000, &code);
    unsetenv ("TORNELIX_SERVICE_CHILD");

    const auto start = output.indexOf ("RESULT ");
    if (code != 0 || start < 0)
        return {};
    return juce::JSON::parse (output.substring (start + 7).upToFirstOccurrenceOf ("\n", false, false));
}

bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs && ! done(); waited += 20)
        testsupport::pumpMessages (20);
    return done();
}
} // namespace

// Child side: one scenario, chosen by TORNELIX_SERVICE_CHILD, printing its findings as one JSON
// line for the parent to judge. Run only by the tests below.
TEST (ServiceHttpsChild, DISABLED_Run)
{
    const juce::String mode = std::getenv ("TORNELIX_SERVICE_CHILD") != nullptr ? std::getenv ("TORNELIX_SERVICE_CHILD") : "";
    ASSERT_TRUE (mode.isNotEmpty());
    juce::ScopedJuceInitialiser_GUI gui;
    auto result = std::make_unique<juce::DynamicObject>();

    if (mode == "check")
    {
        juce::SharedResourcePointer<ServiceClient> client;
        client->checkForUpdate();
        const auto finished = pumpUntil ([&] { return ! client->updateCheckInFlight; }, 30000);
        result->setProperty ("finished", finished);
        result->setProperty ("available", client->latest.available);
        result->setProperty ("important", client->latest.important);
        result->setProperty ("version", client->latest.version);
        result->setProperty ("notes", client->latest.notes);
        result->setProperty ("url", client->latest.url);
        result->setProperty ("revision", client->updateRevision);
        result->setProperty ("age", juce::Time::currentTimeMillis() / 1000 - client->lastUpdateCheck);

        // A second window opening right away, through a second holder of the same client.
        juce::SharedResourcePointer<ServiceClient> second;
        second->checkForUpdate();
        result->setProperty ("secondStarted", second->updateCheckInFlight);
        pumpUntil ([&] { return ! client->updateCheckInFlight; }, 30000);
    }
    else if (mode == "post")
    {
        juce::SharedResourcePointer<ServiceClient> client;
        int calls = 0;
        txupdate::Reply got;
        client->post ("/v1/latest", juce::JSON::parse (R"({"version":"1.1.0"})"), [&] (const txupdate::Reply& r)
        {
            ++calls;
            got = r;
        });
        pumpUntil ([&] { return calls > 0; }, 60000);
        result->setProperty ("calls", calls);
        result->setProperty ("ok", got.ok);
        result->setProperty ("error", got.error);
        result->setProperty ("object", got.data.getDynamicObject() != nullptr);
    }
    else if (mode == "gone")
    {
        // The client goes while its request is still on the wire; its reply must find nothing.
        auto holder = std::make_unique<juce::SharedResourcePointer<ServiceClient>>();
        int calls = 0;
        (*holder)->post ("/v1/latest", juce::JSON::parse (R"({"version":"1.1.0"})"), [&] (const txupdate::Reply&) { ++calls; });
        juce::Thread::sleep (300);
        holder.reset(); // waits for the running request
        testsupport::pumpMessages (1500);
        result->setProperty ("calls", calls);
    }
    else if (mode == "queued")
    {
        // The reply is already waiting on the message thread when the client goes.
        auto holder = std::make_unique<juce::SharedResourcePointer<ServiceClient>>();
        int calls = 0;
        (*holder)->post ("/v1/latest", juce::JSON::parse (R"({"version":"1.1.0"})"), [&] (const txupdate::Reply&) { ++calls; });
        juce::Thread::sleep (3000); // the fast answer has arrived, nothing has been delivered yet
        holder.reset();
        testsupport::pumpMessages (1000);
        result->setProperty ("calls", calls);
    }

    else if (mode == "hung")
    {
        // The last holder goes while the request waits on a server that accepted the connection
        // and never answers.
        auto holder = std::make_unique<juce::SharedResourcePointer<ServiceClient>>();
        int calls = 0;
        (*holder)->post ("/v1/latest", juce::JSON::parse (R"({"version":"1.1.0"})"), [&] (const txupdate::Reply&) { ++calls; });
        juce::Thread::sleep (500); // connected and waiting (a shorter wait only makes it easier)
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
        std::atomic<bool> delivering { false }, delivered { false }, deliveredBeforeRelease { false };
        (*holder)->post ("/v1/latest", juce::JSON::parse (R"({"version":"1.1.0"})"), [&] (const txupdate::Reply&)
        {
            delivering = true;
            juce::Thread::sleep (300);
            delivered = true;
        });
        std::thread releaser ([&]
        {
            for (int i = 0; i < 60000 && ! delivering; ++i)
                juce::Thread::sleep (1);
            holder.reset();
            deliveredBeforeRelease = delivered.load();
        });
        pumpUntil ([&] { return delivered.load(); }, 60000);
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
    EXPECT_LE ((int) result["age"], 60) << "a successful check counts from its start";
    EXPECT_FALSE ((bool) result["secondStarted"]) << "a second window within six hours";

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1) << requests.joinIntoString ("\n");
    const auto request = juce::JSON::parse (requests[0]);
    EXPECT_EQ (request["path"].toString(), "/good/v1/latest") << "trailing slash and newline dropped";
    const auto body = request["body"].toString();
    EXPECT_FALSE (body.containsAnyOf ("\r\n")) << "one line";
    const auto sent = juce::JSON::parse (body);
    ASSERT_NE (sent.getDynamicObject(), nullptr) << body;
    EXPECT_EQ (sent.getDynamicObject()->getProperties().size(), 1) << body;
    EXPECT_EQ (sent["version"].toString(), "1.1.0") << body;
    EXPECT_EQ (request["contentType"].toString(), "application/json");
    EXPECT_EQ (request["userAgent"].toString(), "Tornelix/1.1.0");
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
        { "same", false, "1.1.0", "", 1 },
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

    struct Row
    {
        const char* name;
        juce::String base;
        bool ok;
        const char* error;
        bool object;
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
        { "server that never answers", "https://127.0.0.1:" + juce::String (server.silentPort), false, "offline", false },
        { "redirect to plain http", server.base ("tohttp"), false, "server", false },
        { "good", server.base ("good"), true, "", true },
    };
    for (const auto& row : rows)
    {
        juce::String output;
        const auto result = runChild (server, "post", row.base, output);
        ASSERT_TRUE (result.isObject()) << row.name << "\n" << output;
        EXPECT_EQ ((int) result["calls"], 1) << row.name;
        EXPECT_EQ ((bool) result["ok"], row.ok) << row.name;
        EXPECT_EQ (result["error"].toString(), juce::String (row.error)) << row.name;
        EXPECT_EQ ((bool) result["object"], row.object) << row.name;
    }
    for (const auto& line : server.requests())
        EXPECT_TRUE ((bool) juce::JSON::parse (line)["tls"]) << "a request left https: " << line;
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
    EXPECT_NEAR ((double) (int) result["age"], 21600.0 - 900.0, 5.0);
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
    EXPECT_EQ (server.requests().size(), 2) << "both requests reached the server";
}

TEST (ServiceHttps, ReleasingTheClientCutsOffAHungRequestAndWaitsForADelivery)
{
    testsupport::ServiceServer server;
    ASSERT_TRUE (server.problem.isEmpty()) << server.problem;

    juce::String output;
    auto result = runChild (server, "hung", "https://127.0.0.1:" + juce::String (server.silentPort), output);
    ASSERT_TRUE (result.isObject()) << output;
    EXPECT_LT ((double) result["releaseMs"], 500.0);
    EXPECT_EQ ((int) result["calls"], 0);

    result = runChild (server, "offthread", server.base ("good"), output);
    ASSERT_TRUE (result.isObject()) << output;
    EXPECT_TRUE ((bool) result["delivered"]);
    EXPECT_TRUE ((bool) result["deliveredBeforeRelease"]);
}
