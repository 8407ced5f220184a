#include "ServiceServer.h"

#include "TempHome.h"

namespace testsupport
{
juce::String runProcess (const juce::StringArray& argv, int timeoutMs, int* exitCode)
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

ServiceServer::ServiceServer() : folder (uniqueTempChild ("tornelix-service"))
{
    folder.createDirectory();
    int code = -1;
    const auto output = runProcess ({ "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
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
    // The script prints its ports once it listens; a loaded machine may take a while to start it.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    while (! ports.loadFileAsString().containsChar ('\n') && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::Thread::sleep (25);
    auto tokens = juce::StringArray::fromTokens (ports.loadFileAsString().trim(), " ", {});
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
    if (server != nullptr)
        server->kill();
    folder.deleteRecursively();
}

juce::String ServiceServer::base (const char* route) const
{
    return "https://127.0.0.1:" + juce::String (httpsPort) + "/" + route;
}

juce::StringArray ServiceServer::requests() const
{
    juce::StringArray lines;
    lines.addLines (log().loadFileAsString().trim());
    lines.removeEmptyStrings();
    return lines;
}
} // namespace testsupport
