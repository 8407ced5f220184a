// Links and folders opened outside the plug-in: which links are accepted, and that the opener gets
// the address as one argument with no shell in between.

#include "framework/Launch.h"
#include "support/StubOpener.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace
{
TEST (Launch, OnlyPlainHttpsAddressesAreLinks)
{
    struct Row { const char* url; bool safe; };
    const Row rows[] {
        { "https://kelvane.audio", true },
        { "https://kelvane.audio/tornelix/1.2?from=plugin&v=1.1.0#notes", true },
        { "https://kelvane.audio/a%20b", true },
        { "https://host/$(touch injected)", false },   // space and nothing a shell should see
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
} // namespace
