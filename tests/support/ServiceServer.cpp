/*
 * Makes a certificate with openssl, starts a Python server with it and reads the server's log
 * back. The constructor stops at the first step that fails and leaves the reason in problem and
 * the ports at 0, so a test has to look at problem before it uses base(). The files it writes
 * share one folder, which the destructor deletes after killing the server.
 */
#include "ServiceServer.h"

#include "Deadline.h"
#include "RunToEnd.h"
#include "TempHome.h"

#include "update/ServiceSettings.h"

namespace testsupport
{
juce::Array<juce::var> ServiceServer::entries (const char* property) const
{
    juce::Array<juce::var> found;
    // A line that does not parse as JSON, such as an empty one, gives a void value without
    // properties and is passed over.
    for (const auto& line : juce::StringArray::fromLines (log().loadFileAsString()))
        if (const auto entry = juce::JSON::parse (line); entry.hasProperty (property))
            found.add (entry);
    return found;
}

ServiceServer::ServiceServer() : folder (uniqueTempChild ("tornelix-service"))
{
    folder.createDirectory();
    const auto made = runToEnd ({ "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                                  "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                  "-keyout", key().getFullPathName(), "-out", cert().getFullPathName() });
    if (made.exitCode != 0 || ! cert().existsAsFile())
    {
        problem = "openssl could not make a certificate: " + made.output;
        return;
    }
    bundle().replaceWithText (juce::File ("/etc/ssl/certs/ca-certificates.crt").loadFileAsString()
                              + "\n" + cert().loadFileAsString());

    const auto script = juce::File (TORNELIX_SOURCE_DIR).getChildFile ("tests/update/service_server.py");
    const auto ports = folder.getChildFile ("ports.txt");
    // With exec the shell becomes python3, so the destructor's kill() reaches the server itself.
    // The quotes keep paths with spaces whole.
    const auto command = "exec python3 '" + script.getFullPathName() + "' '" + cert().getFullPathName() + "' '"
                         + key().getFullPathName() + "' '" + log().getFullPathName() + "' '"
                         + txupdate::pluginVersion + "' > '"
                         + ports.getFullPathName() + "' 2>&1";
    server = std::make_unique<juce::ChildProcess>();
    if (! server->start (juce::StringArray { "sh", "-c", command }, 0))
    {
        problem = "python3 did not start";
        return;
    }
    // The script prints its ports once it listens; a loaded machine may take a while to start it.
    waitUntil ([&] { return ports.loadFileAsString().containsChar ('\n') || ! server->isRunning(); });
    auto tokens = juce::StringArray::fromTokens (ports.loadFileAsString().trim(), " ", {});
    // Error output goes to the same file, so a Python error message fails this check and shows up
    // in problem.
    if (tokens.size() != 3 || tokens[0].getIntValue() <= 0)
        problem = "the server did not report its ports: " + ports.loadFileAsString();
    else
    {
        httpsPort = tokens[0].getIntValue();
        silentPort = tokens[1].getIntValue();
    }
}

ServiceServer::~ServiceServer()
{
    // Still null when the certificate could not be made.
    if (server != nullptr)
        server->kill();
    folder.deleteRecursively();
}

juce::String ServiceServer::base (const char* route) const
{
    return "https://127.0.0.1:" + juce::String (httpsPort) + "/" + route;
}
} // namespace testsupport
