#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace testsupport
{
// The maker's web service as a real HTTPS server on 127.0.0.1 (tests/update/service_server.py)
// with a throwaway self-signed certificate, for the life of the object. libcurl trusts only the
// system's certificate bundle, so a client under test runs in a private mount namespace where that
// bundle is replaced by bundle(), which also holds the test certificate.
class ServiceServer
{
public:
    ServiceServer();
    ~ServiceServer();

    // The base address of one canned answer ("good", "same", "slow", ...; see the script).
    juce::String base (const char* route) const;

    juce::File bundle() const { return folder.getChildFile ("bundle.pem"); }

    // What the server did, from its log (see the script): the requests it received, in order,
    // the connections its clients closed and those the silent port held.
    juce::Array<juce::var> requests() const { return entries ("path"); }
    int closedConnections() const { return entries ("closed").size(); }
    int silentConnections() const { return entries ("silent").size(); }

    // The log itself, for a child process to watch.
    juce::File log() const { return folder.getChildFile ("requests.log"); }

    juce::String problem; // empty when the server runs
    int httpsPort = 0, silentPort = 0;

private:
    juce::File cert() const { return folder.getChildFile ("cert.pem"); }
    juce::File key() const { return folder.getChildFile ("key.pem"); }
    juce::Array<juce::var> entries (const char* property) const;

    juce::File folder;
    std::unique_ptr<juce::ChildProcess> server;

    JUCE_DECLARE_NON_COPYABLE (ServiceServer)
};
} // namespace testsupport
