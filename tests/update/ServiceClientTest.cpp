/*
 * Checks the update service client from its pure helpers up to its shared life inside plug-in
 * instances. Version comparison, address lookup and body parsing are static calls run over tables
 * of inputs, while the tests of stored state feed ready-made Reply values to a client and read its
 * public fields. One test sends requests to a refusing local address and pumps messages until the
 * in-flight flag clears. Tests that create a client first set up JUCE's message system, and tests
 * that look up the address first redirect the home folder, so the order of the local variables
 * matters.
 */
#include "engine/PluginProcessor.h"
#include "update/ServiceClient.h"
#include "update/ServiceSettings.h"

#include "support/MessagePump.h"
#include "support/TempHome.h"
#include "support/Watchdog.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>
#include <sys/stat.h>

using txupdate::Reply;
using txupdate::ServiceClient;

namespace
{
// A temporary HOME with the XDG configuration variable out of the way, so that the override file
// resolves to ~/.config/Tornelix/server.txt inside it.
struct SupportHome
{
    SupportHome()
    {
        // The text is copied into a juce::String before unsetenv, because the pointer from getenv
        // need not stay valid once the environment changes.
        if (const char* x = std::getenv ("XDG_CONFIG_HOME"))
        {
            previousXdg = x;
            hadXdg = true;
        }
        unsetenv ("XDG_CONFIG_HOME");
        // This runs after the home member has been built, so the path lies in the temporary folder
        // and the test starts without an override.
        overrideFile().deleteFile();
    }
    ~SupportHome()
    {
        // The destructor body runs before the members are destroyed, so the variable is put back
        // while the temporary home still exists. If it was not set at the start, it simply stays
        // unset.
        if (hadXdg)
            setenv ("XDG_CONFIG_HOME", previousXdg.toRawUTF8(), 1);
    }

    juce::File overrideFile() const { return home.folder().getChildFile (".config/Tornelix/server.txt"); }

    juce::File writeOverride (const juce::String& content) const
    {
        const auto file = overrideFile();
        file.getParentDirectory().createDirectory();
        // With both flags false and no line ending given, the text is written as UTF-8 without a
        // byte order mark and with its line breaks untouched, so rows holding "\r\n" or a tab
        // reach the disk exactly as listed.
        file.replaceWithText (content, false, false, nullptr);
        return file;
    }

    testsupport::TempHome home;
    juce::String previousXdg;
    // Kept apart from previousXdg so that a variable set to an empty text is restored as empty and
    // not mistaken for an unset one.
    bool hadXdg = false;
};

juce::MemoryBlock bytesOf (const juce::String& text)
{
    // The byte count leaves out the terminating zero, so an empty text gives an empty block.
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

Reply okReply (const juce::String& json)
{
    // Marks the reply as successful whatever the JSON's own "ok" says, since replyFromBody is
    // bypassed here. JSON that does not parse would leave the data void.
    return { true, {}, juce::JSON::parse (json) };
}

juce::int64 nowSeconds()
{
    // The division drops the milliseconds, so two readings less than a second apart can still
    // differ by one. The age checks below allow a tolerance of 2 for this.
    return juce::Time::currentTimeMillis() / 1000;
}
} // namespace

TEST (ServiceVersion, ComparesDottedNumbersAgainstOwnVersion)
{
    struct Row
    {
        const char* reported;
        bool newer;
    };
    const Row rows[] = {
        { "v1.2", true },      { "1.1", false },        { "1.1.0.1", true },  { "1.10.0", true },
        { "2.0-beta", true },  { "1.0.9", false },      { "1.1.0", false },   { "V 1.2", false },
        { "beta", false },     { "", false },           { "  1.2.0  ", true }, { "vvV2", true },
        { "1..1", false },     { "1.1.-1", false },     { "0.9", false },     { "1.2.x", true },
    };
    for (const auto& row : rows)
        EXPECT_EQ (ServiceClient::isNewerVersion (row.reported, txupdate::pluginVersion), row.newer)
            << "reported \"" << row.reported << "\"";
}

TEST (ServiceOverride, OnlyAPlainHttpsAddressReplacesTheDefaultBase)
{
    struct Row
    {
        const char* name;
        juce::String content;
        juce::String base;
    };
    const juce::String fallback = txupdate::defaultServiceBase;
    const Row rows[] = {
        { "slash and newline", "https://127.0.0.1:8443/\n", "https://127.0.0.1:8443" },
        { "surrounding white space", "  https://service.example/api//  \r\n", "https://service.example/api" },
        { "plain http", "http://127.0.0.1:8443", fallback },
        { "space inside", "https://127.0.0.1 :8443", fallback },
        { "tab inside", "https://a.example\t/x", fallback },
        { "two lines", "https://a.example\nhttps://b.example", fallback },
        { "other scheme", "file:///etc/passwd", fallback },
        { "upper-case scheme", "HTTPS://a.example", fallback },
        { "scheme only", "https://", fallback },
        { "300 bytes", "https://a.example/" + juce::String::repeatedString ("a", 300 - 18), fallback },
        { "299 bytes", "https://a.example/" + juce::String::repeatedString ("a", 299 - 18),
          "https://a.example/" + juce::String::repeatedString ("a", 299 - 18) },
        { "empty", "", fallback },
    };
    for (const auto& row : rows)
    {
        // A new home for each row keeps files from carrying over. The rows can only pass if
        // serviceBase reads the file again on every call instead of remembering its first result.
        SupportHome home;
        home.writeOverride (row.content);
        EXPECT_EQ (ServiceClient::serviceBase(), row.base) << row.name;
    }

    // Bytes that are not UTF-8 (a sequence cut short at the end, a stray continuation byte, an
    // overlong form) are not an address.
    for (const std::string& bytes : { std::string ("https://a.example/\xC3"), std::string ("https://a.example/\x80x"),
                                     std::string ("https://a.example/\xC0\xAF") })
    {
        SupportHome home;
        // The empty override creates the folder and the file. The raw bytes then replace its
        // content directly, since passing them through a juce::String would require valid text.
        const auto file = home.writeOverride ({});
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        EXPECT_EQ (ServiceClient::serviceBase(), fallback) << "not UTF-8: " << juce::String::toHexString (bytes.data(), (int) bytes.size());
    }

    // This home and the ones below live until the test ends. Only the first can find
    // XDG_CONFIG_HOME set; the later ones see it already removed and restore nothing, and as
    // locals are destroyed in reverse order, the first puts it back last.
    SupportHome missing;
    EXPECT_EQ (ServiceClient::serviceBase(), fallback) << "no file";

    SupportHome folder;
    folder.home.folder().getChildFile (".config/Tornelix/server.txt").createDirectory();
    EXPECT_EQ (ServiceClient::serviceBase(), fallback) << "a folder named server.txt";

    // Opening a pipe would wait for a writer for ever; a device would never end.
    SupportHome pipe;
    const auto pipeFile = pipe.home.folder().getChildFile (".config/Tornelix/server.txt");
    pipeFile.getParentDirectory().createDirectory();
    // mkfifo does not create missing folders, so the parent has to be made first. ASSERT ends the
    // test here if there is no pipe, as the next check would then prove nothing.
    ASSERT_EQ (mkfifo (pipeFile.getFullPathName().toRawUTF8(), 0600), 0);
    {
        // The inner block limits the watchdog to the one call that could block.
        testsupport::Watchdog watchdog ("server.txt as a named pipe");
        EXPECT_EQ (ServiceClient::serviceBase(), fallback) << "a named pipe";
    }

    SupportHome device;
    const auto deviceFile = device.home.folder().getChildFile (".config/Tornelix/server.txt");
    deviceFile.getParentDirectory().createDirectory();
    // createSymbolicLink is called on the target and takes the place of the link as its argument.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (deviceFile, true));
    {
        testsupport::Watchdog watchdog ("server.txt as a link to a device");
        EXPECT_EQ (ServiceClient::serviceBase(), fallback) << "a link to a device";
    }

    // A link to a usable file is followed.
    SupportHome link;
    const auto target = link.home.folder().getChildFile ("address");
    target.replaceWithText ("https://linked.example");
    const auto linkFile = link.home.folder().getChildFile (".config/Tornelix/server.txt");
    linkFile.getParentDirectory().createDirectory();
    ASSERT_TRUE (target.createSymbolicLink (linkFile, true));
    EXPECT_EQ (ServiceClient::serviceBase(), "https://linked.example") << "a link to a file";
}

TEST (ServiceReply, ABodyIsTheAnswerOnlyWhenItIsABoundedJsonObject)
{
    struct Row
    {
        const char* name;
        juce::String body;
        bool ok;
        // Empty when the body was a usable object without a textual error, "server" when the body
        // itself was refused.
        const char* error;
        bool hasObject;
    };
    // Only the JSON boolean true counts as success; the text "true" and the number 1 do not. In
    // the size row the padding alone is replyLimit characters and the surrounding JSON adds 20, so
    // the body is just over the limit.
    const Row rows[] = {
        { "ok true", R"({"ok":true,"version":"1.2"})", true, "", true },
        { "ok false with error", R"({"ok":false,"error":"busy"})", false, "busy", true },
        { "ok missing", R"({"version":"1.2"})", false, "", true },
        { "ok as text", R"({"ok":"true"})", false, "", true },
        { "ok as number", R"({"ok":1})", false, "", true },
        { "error not text", R"({"ok":false,"error":42})", false, "", true },
        { "HTML page", "<html><body>500</body></html>", false, "server", false },
        { "empty body", "", false, "server", false },
        { "cut-off JSON", R"({"ok":true,"version":)", false, "server", false },
        { "array", "[true]", false, "server", false },
        { "number", "42", false, "server", false },
        { "over the size limit", R"({"ok":true,"pad":")" + juce::String::repeatedString ("x", ServiceClient::replyLimit) + "\"}",
          false, "server", false },
        { "deep nesting inside an object",
          R"({"ok":true,"x":)" + juce::String::repeatedString ("[", 20000) + juce::String::repeatedString ("]", 20000) + "}",
          false, "server", false },
        { "nesting within the limit", R"({"ok":true,"x":)" + juce::String::repeatedString ("[", 30) + juce::String::repeatedString ("]", 30) + "}",
          true, "", true },
        { "brackets inside a text are no nesting",
          R"({"ok":true,"notes":")" + juce::String::repeatedString ("[", 100) + "\"}", true, "", true },
        { "a double quote inside a single-quoted text hides no nesting",
          R"({"ok":true,"x":['"',)" + juce::String::repeatedString ("[", 30000) + juce::String::repeatedString ("]", 30000) + "]}",
          false, "server", false },
        { "brackets inside a single-quoted text are no nesting",
          R"({"ok":true,"notes":'it\'s [[[ "quoted" \\'})", true, "", true },
        { "an escaped quote does not end a text",
          R"({"ok":true,"notes":"say \"[[[\" twice"})", true, "", true },
        { "a minus sign at the very end", R"({"ok":true,"x":-)", false, "server", false },
        { "a minus sign and white space at the end", "{\"ok\":true,\"x\":- \n", false, "server", false },
        { "more closed than opened", R"({"ok":true}]]]])", false, "server", false },
    };
    for (const auto& row : rows)
    {
        testsupport::Watchdog watchdog (row.name);
        const auto reply = ServiceClient::replyFromBody (bytesOf (row.body));
        EXPECT_EQ (reply.ok, row.ok) << row.name;
        EXPECT_EQ (reply.error, juce::String (row.error)) << row.name;
        // Checked separately from ok, because a well-formed refusal such as "busy" still hands its
        // object to the caller.
        EXPECT_EQ (reply.data.getDynamicObject() != nullptr, row.hasObject) << row.name;
    }

    // Apart from the byte 0xff, which never occurs in UTF-8, this is a complete object with ok set
    // to true, so the encoding alone must cause the refusal. The array has no terminating zero, so
    // sizeof is the exact body length.
    const char invalidUtf8[] = { '{', '"', 'o', 'k', '"', ':', 't', 'r', 'u', 'e', ',', '"', 'x', '"', ':', '"', (char) 0xff, '"', '}' };
    const auto reply = ServiceClient::replyFromBody (juce::MemoryBlock (invalidUtf8, sizeof (invalidUtf8)));
    EXPECT_FALSE (reply.ok) << "invalid UTF-8";
    EXPECT_EQ (reply.error, "server") << "invalid UTF-8";
}

TEST (ServiceRecord, ANewerVersionFillsTheRecordAndBumpsTheRevisionOnce)
{
    // Declared before the client so that it is destroyed after it.
    juce::ScopedJuceInitialiser_GUI gui;
    ServiceClient client;

    client.handleUpdateReply (okReply (R"({"ok":true,"version":" 1.2.0 ","important":true,"notes":"  Folds faster. ","url":" https://kelvane.audio/t "})"));
    EXPECT_TRUE (client.latest.available);
    EXPECT_TRUE (client.latest.important);
    EXPECT_EQ (client.latest.version, "1.2.0");
    EXPECT_EQ (client.latest.notes, "Folds faster.");
    EXPECT_EQ (client.latest.url, "https://kelvane.audio/t");
    EXPECT_EQ (client.updateRevision, 1);

    // The first answer had padded fields and this one has none, so the revision stays at 1 only if
    // the comparison uses the trimmed values.
    client.handleUpdateReply (okReply (R"({"ok":true,"version":"1.2.0","important":true,"notes":"Folds faster.","url":"https://kelvane.audio/t"})"));
    EXPECT_EQ (client.updateRevision, 1) << "the same answer again";

    client.handleUpdateReply (okReply (R"({"ok":true,"version":"1.2.0","important":true,"notes":"Folds faster!","url":"https://kelvane.audio/t"})"));
    EXPECT_EQ (client.updateRevision, 2) << "changed notes";
    EXPECT_EQ (client.latest.notes, "Folds faster!");
}

TEST (ServiceRecord, AnswerFieldsAreCheckedBeforeTheyAreStored)
{
    juce::ScopedJuceInitialiser_GUI gui;
    struct Row
    {
        const char* name;
        juce::String json;
        bool available, important;
        juce::String version, notes, url;
    };
    // Each character takes two bytes in UTF-8. The expected cut at 240 therefore counts
    // characters; a cut at 240 bytes would keep only 120.
    const auto notes300 = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 300);
    // A version that is not newer is still recorded, but its importance, notes and link are
    // dropped. A newer one with a missing or unusable link gets makerSiteUrl instead, and only a
    // boolean true makes it important.
    const Row rows[] = {
        { "important but not newer", R"({"ok":true,"version":"1.1.0","important":true,"notes":"x","url":"https://a.example"})",
          false, false, "1.1.0", "", "" },
        { "older", R"({"ok":true,"version":"1.0.9"})", false, false, "1.0.9", "", "" },
        { "not a number", R"({"ok":true,"version":"beta"})", false, false, "beta", "", "" },
        { "version not text", R"({"ok":true,"version":1.2})", false, false, "", "", "" },
        { "plain http link", R"({"ok":true,"version":"1.2","url":"http://a.example"})", true, false, "1.2", "", txupdate::makerSiteUrl },
        { "link with a space", R"({"ok":true,"version":"1.2","url":"https://a.example/x y"})", true, false, "1.2", "", txupdate::makerSiteUrl },
        { "no link", R"({"ok":true,"version":"1.2"})", true, false, "1.2", "", txupdate::makerSiteUrl },
        { "important as text", R"({"ok":true,"version":"1.2","important":"yes","url":"https://a.example"})", true, false, "1.2", "", "https://a.example" },
        { "notes of 300 characters", R"({"ok":true,"version":"1.2","url":"https://a.example","notes":")" + notes300 + "\"}", true, false, "1.2",
          notes300.substring (0, 240), "https://a.example" },
        { "notes not text", R"({"ok":true,"version":"1.2","url":"https://a.example","notes":["a"]})", true, false, "1.2", "", "https://a.example" },
    };
    for (const auto& row : rows)
    {
        // A new client for each row, so that no field can be left over from the row before.
        ServiceClient client;
        client.handleUpdateReply (okReply (row.json));
        EXPECT_EQ (client.latest.available, row.available) << row.name;
        EXPECT_EQ (client.latest.important, row.important) << row.name;
        EXPECT_EQ (client.latest.version, row.version) << row.name;
        EXPECT_EQ (client.latest.notes, row.notes) << row.name;
        EXPECT_EQ (client.latest.notes.length(), row.notes.length()) << row.name;
        EXPECT_EQ (client.latest.url, row.url) << row.name;
    }
}

TEST (ServiceRecord, AFailedAnswerKeepsTheRecordAndAllowsARetryAfterFifteenMinutes)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ServiceClient client;
    client.handleUpdateReply (okReply (R"({"ok":true,"version":"1.2.0","url":"https://a.example"})"));
    const auto before = client.latest;

    // Set by hand because no request was started; the failed reply must clear it, or later checks
    // would be held back.
    client.updateCheckInFlight = true;
    client.handleUpdateReply ({ false, "offline", {} });
    EXPECT_FALSE (client.updateCheckInFlight);
    EXPECT_TRUE (client.latest == before);
    EXPECT_EQ (client.updateRevision, 1);
    // The failure is stamped as if the check had happened 21600 - 900 = 20700 seconds ago. After
    // another 900 seconds its age reaches 21600 and a check is due again.
    EXPECT_NEAR ((double) (nowSeconds() - client.lastUpdateCheck), 21600.0 - 900.0, 2.0);
}

// The check spacing, against an address where nothing listens: every request fails at once.
TEST (ServiceCheck, ChecksAreSpacedSixHoursApartAndOneAtATime)
{
    juce::ScopedJuceInitialiser_GUI gui;
    SupportHome home;
    home.writeOverride ("https://127.0.0.1:1");
    ServiceClient client;

    client.checkForUpdate();
    // Relies on the reply not being handled before messages are pumped, even though the connection
    // fails at once.
    EXPECT_TRUE (client.updateCheckInFlight);
    const auto started = client.lastUpdateCheck;
    EXPECT_NEAR ((double) (nowSeconds() - started), 0.0, 2.0);

    client.checkForUpdate(); // one already in flight
    EXPECT_EQ (client.lastUpdateCheck, started);

    // The number of rounds is bounded, so a reply that never arrives fails the assertion below
    // instead of hanging the test.
    for (int i = 0; i < 200 && client.updateCheckInFlight; ++i)
        testsupport::pumpMessages (50);
    ASSERT_FALSE (client.updateCheckInFlight) << "the refused connection was answered";
    EXPECT_NEAR ((double) (nowSeconds() - client.lastUpdateCheck), 21600.0 - 900.0, 2.0) << "offline";
    EXPECT_EQ (client.updateRevision, 0);

    struct Row
    {
        const char* name;
        juce::int64 age;
        bool starts;
    };
    // A failure is stamped 20700 seconds old, so ten minutes later its age is 20700 + 600 = 21300,
    // still 300 short of the six hours. The limit itself is inclusive: exactly 21600 starts a
    // check.
    const Row rows[] = {
        { "one second short of six hours", 21599, false },
        { "ten minutes after a failure", 21600 - 900 + 600, false },
        { "six hours", 21600, true },
        { "a day", 86400, true },
    };
    for (const auto& row : rows)
    {
        // With the flag cleared, only the age decides whether a check starts.
        client.updateCheckInFlight = false;
        client.lastUpdateCheck = nowSeconds() - row.age;
        client.checkForUpdate();
        EXPECT_EQ (client.updateCheckInFlight, row.starts) << row.name;
        // Waits for a started request to finish, since a late failure would overwrite
        // lastUpdateCheck during the next row. Rows that start nothing leave the loop at once.
        for (int i = 0; i < 200 && client.updateCheckInFlight; ++i)
            testsupport::pumpMessages (50);
    }
}

TEST (ServiceShare, PlugInInstancesShareOneClientThatOutlivesEachOfThem)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto first = std::make_unique<TornelixAudioProcessor>();
    auto second = std::make_unique<TornelixAudioProcessor>();
    ServiceClient* shared = &first->service.get();
    EXPECT_EQ (&second->service.get(), shared);

    // A marker to show that the same object survives: a client built anew, even at the same
    // address, would not carry this value.
    shared->acknowledgedVersion = "1.2.0";
    first.reset();
    // By now only the second processor keeps the client alive. Had the last holder gone, this
    // pointer would have created a fresh client.
    juce::SharedResourcePointer<ServiceClient> view;
    EXPECT_EQ (&view.get(), shared);
    EXPECT_EQ (view->acknowledgedVersion, "1.2.0") << "the record lives while an instance holds the client";
}
