// Links and folders opened outside the plug-in: which links are accepted, and that the opener gets
// the address as one argument with no shell in between.

#include "framework/Launch.h"
#include "support/StubOpener.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
TEST (Launch, OnlyPlainHttpsAddressesAreLinks)
{
    struct Row { const char* url; bool safe; };
    const Row rows[] {
        { "https://kelvane.audio", true },
        { "https://kelvane.audio/tornelix/1.2?from=plugin&v=1.1.0#notes", true },
        { "https://kelvane.audio/a%20b", true },
        { "https://host/$(touch injected)", false }, // space and nothing a shell should see
        { "https://host/`id`", false },
        { "https://host/a\"b", false },
        { "https://host/a b", false },
        { "https://host/a\nb", false },
        { "https://host/<script>", false },
        { "http://kelvane.audio", false },
        { "HTTPS://kelvane.audio", false },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "https://", false },
        { "https:///path", false },
        { "-https://kelvane.audio", false },
        { "", false },
        // The host a browser visits is the one shown, and a plain name or address.
        { "https://kelvane.audio@evil.example/", false },
        { "https://@kelvane.audio", false },
        { "https://user:secret@kelvane.audio/", false },
        { "https://-kelvane.audio/", false },
        { "https://--help", false },
        { "https://kelvane-.audio/", false },
        { "https://kelvane..audio/", false },
        { "https://kel_vane.audio/", false },
        { "https://kel%76ane.audio/", false },
        { "https://:443/", false },
        { "https://kelvane.audio:/", false },
        { "https://kelvane.audio:44a/", false },
        { "https://kelvane.audio:443443/", false },
        { "https://[::1/", false },
        { "https://[::1]x/", false },
        { "https://[]/", false },
        { "https://kelvane.audio:8443/tornelix", true },
        { "https://kel-vane.audio", true },
        { "https://127.0.0.1:8443/v1", true },
        { "https://[::1]:8443/", true },
        { "https://kelvane.audio?next=@evil.example", true },
        { "https://kelvane.audio#@evil.example", true },
        { "https://kelvane.audio/@tornelix", true },
    };
    for (const auto& r : rows)
        EXPECT_EQ (ka::isSafeWebLink (juce::String::fromUTF8 (r.url)), r.safe) << r.url;

    EXPECT_FALSE (ka::isSafeWebLink (juce::String::fromUTF8 ("https://k\xc3\xa9lvane.audio")));
    EXPECT_TRUE (ka::isSafeWebLink ("https://kelvane.audio/" + juce::String::repeatedString ("a", 2000)));
    EXPECT_FALSE (ka::isSafeWebLink ("https://kelvane.audio/" + juce::String::repeatedString ("a", 2100)));
}

TEST (Launch, OpensTheExactAddressOrFolderAsOneArgumentAndLeavesNoChild)
{
    testsupport::TempHome home ("home $(touch injected) `touch injected2`");
    testsupport::StubOpener opener;

    EXPECT_TRUE (ka::openWebLink ("https://kelvane.audio/a?b=c&d=$e"));
    EXPECT_FALSE (ka::openWebLink ("https://host/$(touch injected)"));
    EXPECT_TRUE (ka::revealFolder (home.folder()));
    EXPECT_FALSE (ka::revealFolder (home.folder().getChildFile ("missing")));

    const auto lines = opener.waitForLines (2);
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (lines.contains ("https://kelvane.audio/a?b=c&d=$e"));
    EXPECT_TRUE (lines.contains (home.folder().getFullPathName()));
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("injected").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("injected2").exists());

    // The openers were adopted by init: nothing is left for this process to reap.
    EXPECT_EQ (waitpid (-1, nullptr, WNOHANG), -1);
}

TEST (Launch, TheOpenerRunsInASessionOfItsOwnWithOnlyTheStandardDescriptors)
{
    testsupport::StubOpener opener;
    // A descriptor without close-on-exec, as a host's own files, sockets and pipes may be.
    const int held = open ("/dev/null", O_RDONLY);
    ASSERT_GE (held, 3);
    EXPECT_TRUE (ka::openWebLink ("https://kelvane.audio"));
    const auto starts = opener.waitForStarts (1);
    close (held);

    ASSERT_EQ (starts.size(), 1);
    auto fields = juce::StringArray::fromTokens (starts[0], " ", {});
    ASSERT_GE (fields.size(), 3) << starts[0];
    const auto pid = fields[0].getIntValue();
    EXPECT_EQ (fields[2].getIntValue(), pid) << "leads a session of its own: " << starts[0];
    EXPECT_EQ (fields[1].getIntValue(), pid) << "and its process group: " << starts[0];
    EXPECT_NE (fields[1].getIntValue(), (int) getpgrp()) << starts[0];

    // Standard input, output and error, and the lowest free descriptor, where ls reads the folder.
    fields.removeRange (0, 3);
    EXPECT_EQ (fields.joinIntoString (" "), "0 1 2 3") << starts[0];
}
} // namespace
