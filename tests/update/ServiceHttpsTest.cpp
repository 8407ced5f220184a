// The service client against a real HTTPS server on 127.0.0.1 (tests/update/service_server.py)
// with a throwaway self-signed certificate. libcurl trusts only the system's certificate bundle,
// so the client runs in a child process (this test program again, in ServiceHttpsChild) inside a
// private mount namespace where that bundle is replaced by one that also holds the test
// certificate; the product's certificate checks stay as they are. The child reaches the server
// through the override file in a temporary HOME, as a user would.

#include "update/ServiceClient.h"
#include "update/ServiceSettings.h"

#include "support/MessagePump.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <sys/types.h>

using txupdate::ServiceClient;

namespace
{
juce::String run (const juce::StringArray& argv, int timeoutMs, int* exitCode = nullptr)
{
    juce::ChildProcess child;
    if (! child.start (argv))
        return {};
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (timeoutMs);
    if (exitCode != nullptr)
        *exitCode = (int) child.getExitCode();
    return output;
}

// The server and its certificate, for the life of one test.
class TestServer
{
public:
    TestServer() : folder (testsupport::uniqueTempChild ("tornelix-service"))
    {
        folder.createDirectory();
        int code = -1;
        const auto output = run ({ "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                                   "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                   "-keyout", key().getFullPathName(), "-out", cert().getFullPathName() },
                                 60000, &code);
        if (code != 0 || ! cert().existsAsFile())
        {
            problem = "openssl could not make a certificate: " + output;
            return;
        }
        bundle().replaceWithText (juce::File ("/etc/ssl/certs/ca-certificates.crt").loadFileAsString()
                                  + "\n" + cert().loadFileAsString());

        const auto script = juce::File (TORNELIX_SOURCE_DIR).getChildFile ("tests/update/service_server.py");
        const auto ports = folder.getChildFile ("ports.txt");
        const auto command = "exec python3 '" + script.getFullPathName() + "' '" + cert().getFullPathName() + "' '"
                             + key().getFullPathName() + "' '" + log().getFullPathName() + "' > '"
                             + ports.getFullPathName() + "' 2>&1";
        server = std::make_unique<juce::ChildProcess>();
        if (! server->start (juce::StringArray { "sh", "-c", command }, 0))
        {
            problem = "python3 did not start";
            return;
        }
        for (int i = 0; i < 200 && ! ports.loadFileAsString().containsChar ('\n'); ++i)
            juce::Thread::sleep (25);
        auto tokens = juce::StringArray::fromTokens (ports.loadFileAsString().trim(), " ", {});
        if (tokens.size() != 2 || tokens[0].getIntValue() <= 0)
            problem = "the server did not report its ports: " + ports.loadFileAsString();
        else
        {
            httpsPort = tokens[0].getIntValue();
            silentPort = tokens[1].getIntValue();
        }
    }

    ~TestServer()
    {
        if (server != nullptr)
            server->kill();
        folder.deleteRecursively();
    }

    juce::File cert() const { return folder.getChildFile ("cert.pem"); }
    juce::File key() const { return folder.getChildFile ("key.pem"); }
    juce::File bundle() const { return folder.getChildFile ("bundle.pem"); }
    juce::File log() const { return folder.getChildFile ("requests.log"); }

    juce::StringArray requests() const
    {
        juce::StringArray lines;
        lines.addLines (log().loadFileAsString().trim());
        lines.removeEmptyStrings();
        return lines;
    }

    juce::File folder;
    std::unique_ptr<juce::ChildProcess> server;
    juce::String problem;
    int httpsPort = 0, silentPort = 0;
};

// Runs the child scenario `mode` with the override file holding `base`; gives the JSON object it
// printed after "RESULT ", or void.
juce::var runChild (const TestServer& server, const juce::String& mode, const juce::String& base, juce::String& output)
{
    testsupport::TempHome home;
    unsetenv ("XDG_CONFIG_HOME");
    const auto file = home.folder().getChildFile (".config/Tornelix/server.txt");
    file.getParentDirectory().createDirectory();
    file.replaceWithText (base);
    setenv ("TORNELIX_SERVICE_CHILD", mode.toRawUTF8(), 1);

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    int code = -1;
    output = run ({ "unshare", "--mount", "--map-root-user", "sh", "-c",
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

juce::String baseFor (const TestServer& server, const char* route)
{
    return "https://127.0.0.1:" + juce::String (server.httpsPort) + "/" + route;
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

    std::cout << "RESULT " << juce::JSON::toString (juce::var (result.release()), true) << std::endl;
}

TEST (ServiceHttps, AGoodAnswerFillsTheRecordFromTheServiceTheOverrideNames)
{
    TestServer server;
    ASSERT_TRUE (server.problem.isEmpty()) << server.problem;

    juce::String output;
    const auto result = runChild (server, "check", baseFor (server, "good/") + "\n", output);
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
    TestServer server;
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
    };
    for (const auto& row : rows)
    {
        juce::String output;
        const auto result = runChild (server, "check", baseFor (server, row.route), output);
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
    TestServer server;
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
        { "JSON object with status 500", baseFor (server, "json500"), false, "busy", true },
        { "HTML page with status 500", baseFor (server, "html500"), false, "server", false },
        { "cut-off JSON", baseFor (server, "garbage"), false, "server", false },
        { "empty body", baseFor (server, "empty"), false, "server", false },
        { "array", baseFor (server, "array"), false, "server", false },
        { "oversized", baseFor (server, "huge"), false, "server", false },
        { "deeply nested", baseFor (server, "deep"), false, "server", false },
        { "refused connection", "https://127.0.0.1:" + juce::String (refusedPort), false, "offline", false },
        { "server that never answers", "https://127.0.0.1:" + juce::String (server.silentPort), false, "offline", false },
        { "good", baseFor (server, "good"), true, "", true },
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
}

TEST (ServiceHttps, AFailedCheckKeepsAnEmptyRecordAndMayRetryAfterFifteenMinutes)
{
    TestServer server;
    ASSERT_TRUE (server.problem.isEmpty()) << server.problem;

    juce::String output;
    const auto result = runChild (server, "check", baseFor (server, "html500"), output);
    ASSERT_TRUE (result.isObject()) << output;
    EXPECT_TRUE ((bool) result["finished"]);
    EXPECT_FALSE ((bool) result["available"]);
    EXPECT_EQ ((int) result["revision"], 0);
    EXPECT_NEAR ((double) (int) result["age"], 21600.0 - 900.0, 5.0);
}

TEST (ServiceHttps, RepliesAfterTheClientIsGoneReachNobody)
{
    TestServer server;
    ASSERT_TRUE (server.problem.isEmpty()) << server.problem;

    for (const auto* mode : { "gone", "queued" })
    {
        juce::String output;
        const auto result = runChild (server, mode, baseFor (server, std::string (mode) == "gone" ? "slow" : "good"), output);
        ASSERT_TRUE (result.isObject()) << mode << "\n" << output;
        EXPECT_EQ ((int) result["calls"], 0) << mode;
    }
    EXPECT_EQ (server.requests().size(), 2) << "both requests reached the server";
}
