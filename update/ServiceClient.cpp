#include "ServiceClient.h"
#include "ServiceSettings.h"

#include "HttpsTransport.h"

#include "framework/Launch.h"
#include "framework/SafeXml.h"
#include "framework/SettingsFolder.h"

namespace txupdate
{
namespace
{
constexpr int overrideLimit = 300;    // bytes; a larger override file is ignored
constexpr int maxJsonDepth = 32;      // nesting of arrays and objects accepted in an answer
constexpr int versionLimit = 64;      // characters of a reported version taken at all
constexpr int urlLimit = 2048;        // characters of an update address taken at all
constexpr int errorLimit = 64;        // characters of the service's error word kept
constexpr int redirectLimit = 5;      // https redirects followed at most

juce::int64 nowSeconds()
{
    return juce::Time::currentTimeMillis() / 1000;
}

bool containsWhiteSpaceBreak (const juce::String& text)
{
    return text.containsAnyOf (" \t\r\n");
}

// The service's text field, or empty when it is missing, not text or longer than `limit`.
juce::String textField (const juce::var& object, const char* name, int limit)
{
    const auto& value = object[name];
    if (! value.isString())
        return {};
    const auto text = value.toString();
    return text.length() <= limit ? text : juce::String();
}

// A flag is only a JSON true; numbers and texts do not count.
bool flagField (const juce::var& object, const char* name)
{
    const auto& value = object[name];
    return value.isBool() && (bool) value;
}

// JUCE's JSON reader recurses once per nesting level, so a deeply nested answer would run the
// worker thread out of stack; and on a minus sign at the very end of its text it reads past the
// text's end. Both are looked for first, reading strings as the reader does: quoted by either
// kind of quote, a backslash taking the character after it along.
bool isReadableJson (const juce::String& text, int maxDepth)
{
    int depth = 0;
    juce::juce_wchar quote = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (quote != 0)
        {
            if (c == '\\')
            {
                if ((++p).isEmpty())
                    return false;
            }
            else if (c == quote)
            {
                quote = 0;
            }
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if (c == ']' || c == '}')
        {
            if (--depth < 0)
                return false;
        }
        else if (c == '-' && (p + 1).findEndOfWhitespace().isEmpty())
        {
            return false;
        }
    }
    return true;
}

// Integer value of a version token: leading white space, an optional sign, then digits.
juce::int64 tokenValue (const juce::String& token)
{
    auto p = token.getCharPointer();
    while (! p.isEmpty() && juce::CharacterFunctions::isWhitespace (*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
    {
        negative = *p == '-';
        ++p;
    }
    juce::int64 value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = juce::jmin<juce::int64> (value * 10 + (*p - '0'), (juce::int64) 1 << 40);
    return negative ? -value : value;
}

juce::StringArray versionTokens (const juce::String& text)
{
    auto normal = text.trim();
    while (normal.startsWithChar ('v') || normal.startsWithChar ('V'))
        normal = normal.substring (1);

    juce::StringArray tokens;
    if (normal.isNotEmpty())
        tokens.addTokens (normal, ".", {});
    return tokens;
}
} // namespace

bool ServiceClient::Update::operator== (const Update& other) const
{
    return available == other.available && important == other.important && version == other.version
           && notes == other.notes && url == other.url;
}

// One request on the worker thread. It owns copies of everything it needs and reaches the
// client only through the weak token, on the message thread.
class ServiceClient::RequestJob : public juce::ThreadPoolJob
{
public:
    RequestJob (juce::String baseToUse, juce::String pathToUse, juce::String textToSend, int timeoutToUse, int wholeToUse,
                std::weak_ptr<Alive> tokenToUse, std::shared_ptr<HttpsTransport> transportToUse, Callback callbackToUse)
        : juce::ThreadPoolJob ("service request"),
          base (std::move (baseToUse)),
          path (std::move (pathToUse)),
          text (std::move (textToSend)),
          timeout (timeoutToUse),
          whole (wholeToUse),
          token (std::move (tokenToUse)),
          transport (std::move (transportToUse)),
          callback (std::move (callbackToUse))
    {
    }

    JobStatus runJob() override
    {
        auto answer = send (base);
        if (! answer.reached && base == defaultServiceBase && ! transport->stopped())
            answer = send (fallbackServiceBase);

        Reply reply;
        if (! answer.reached || transport->stopped())
            reply.error = "offline";
        else
            reply = replyFromBody (answer.body);

        juce::MessageManager::callAsync (
            [reply = std::move (reply), weak = token, done = std::move (callback)]
            {
                // The lock keeps a client that is being released on another thread alive until
                // this delivery is over; once it is marked gone, nothing is delivered.
                if (const auto alive = weak.lock())
                {
                    const std::scoped_lock hold (alive->lock);
                    if (alive->alive && done)
                        done (reply);
                }
            });
        return jobHasFinished;
    }

private:
    HttpsTransport::Answer send (const juce::String& baseAddress) const
    {
        HttpsTransport::Request request;
        request.url = baseAddress + path;
        request.headers = { "Content-Type: application/json", juce::String ("User-Agent: Tornelix/") + pluginVersion };
        const auto bytes = text.toUTF8();
        request.body = juce::MemoryBlock (bytes.getAddress(), bytes.sizeInBytes() - 1);
        request.connectTimeoutMs = timeout;
        request.timeoutMs = whole;
        request.redirects = redirectLimit;
        request.limit = (size_t) replyLimit;
        return transport->post (request);
    }

    const juce::String base, path, text;
    const int timeout, whole;
    const std::weak_ptr<Alive> token;
    const std::shared_ptr<HttpsTransport> transport;
    Callback callback;
};

ServiceClient::ServiceClient()
    : transport (std::make_shared<HttpsTransport>())
{
}

ServiceClient::~ServiceClient()
{
    {
        // Replies still queued on the message thread are dropped; one being delivered right now
        // (this may run on a host's worker thread) finishes first.
        const std::scoped_lock hold (aliveToken->lock);
        aliveToken->alive = false;
    }
    aliveToken.reset();

    // A request waiting on a silent server is cut off instead of holding the host for the
    // connection time-out.
    transport->stop();
    pool.removeAllJobs (true, 12000);
}

void ServiceClient::post (const juce::String& path, const juce::var& body, Callback callback)
{
    pool.addJob (new RequestJob (serviceBase(), path, juce::JSON::toString (body, true), timeoutMs, wholeTimeoutMs, aliveToken, transport,
                                 std::move (callback)),
                 true);
}

juce::File ServiceClient::overrideFile()
{
    return ka::settingsFolder ("Tornelix").getChildFile ("server.txt");
}

juce::String ServiceClient::serviceBase()
{
    // Opened only as a regular file: a named pipe of that name would block the caller for ever.
    juce::MemoryBlock content;
    // Only UTF-8 text is read as an address: JUCE's conversion of malformed bytes can read past
    // the end of what it built.
    if (ka::readRegularFile (overrideFile(), overrideLimit - 1, content)
        && ka::isStrictUtf8 (content.getData(), content.getSize()))
    {
        auto address = content.toString().trim();
        if (address.startsWith ("https://") && ! containsWhiteSpaceBreak (address))
        {
            while (address.endsWithChar ('/'))
                address = address.dropLastCharacters (1);
            if (address.length() > (int) juce::String ("https://").length())
                return address;
        }
    }
    return defaultServiceBase;
}

Reply ServiceClient::replyFromBody (const juce::MemoryBlock& body)
{
    Reply reply;
    const auto* bytes = static_cast<const char*> (body.getData());
    if (body.getSize() > (size_t) replyLimit || body.getSize() == 0
        || ! juce::CharPointer_UTF8::isValidString (bytes, (int) body.getSize()))
    {
        reply.error = "server";
        return reply;
    }

    const auto text = juce::String::fromUTF8 (bytes, (int) body.getSize());
    if (isReadableJson (text, maxJsonDepth))
        reply.data = juce::JSON::parse (text);

    if (reply.data.getDynamicObject() != nullptr) // an object; arrays are not answers
    {
        reply.ok = flagField (reply.data, "ok");
        reply.error = textField (reply.data, "error", errorLimit);
    }
    else
    {
        reply.error = "server";
    }
    return reply;
}

bool ServiceClient::isNewerVersion (const juce::String& reported, const juce::String& own)
{
    const auto theirs = versionTokens (reported);
    const auto ours = versionTokens (own);
    if (theirs.isEmpty() || theirs[0].isEmpty() || ! theirs[0].containsOnly ("0123456789"))
        return false;

    for (int i = 0; i < juce::jmax (theirs.size(), ours.size()); ++i)
    {
        const auto a = tokenValue (theirs[i]), b = tokenValue (ours[i]);
        if (a != b)
            return a > b;
    }
    return false;
}

void ServiceClient::checkForUpdate()
{
    const auto now = nowSeconds();
    if (updateCheckInFlight)
        return;
    if (lastUpdateCheck != 0 && now - lastUpdateCheck < sixHours)
        return;

    updateCheckInFlight = true;
    lastUpdateCheck = now;

    auto* body = new juce::DynamicObject();
    body->setProperty ("version", pluginVersion);
    post ("/v1/latest", juce::var (body), [this] (const Reply& reply) { handleUpdateReply (reply); });
}

void ServiceClient::handleUpdateReply (const Reply& reply)
{
    updateCheckInFlight = false;
    if (! reply.ok)
    {
        lastUpdateCheck = nowSeconds() - (sixHours - retryAfterFailure);
        return;
    }

    Update record;
    record.version = textField (reply.data, "version", versionLimit).trim();
    record.available = isNewerVersion (record.version, pluginVersion);
    if (record.available)
    {
        record.important = flagField (reply.data, "important");
        record.notes = reply.data["notes"].isString() ? reply.data["notes"].toString().trim().substring (0, notesLimit)
                                                      : juce::String();
        // The address will be handed to the browser: only a plain https address is taken.
        record.url = textField (reply.data, "url", urlLimit).trim();
        if (! ka::isSafeWebLink (record.url))
            record.url = makerSiteUrl;
    }

    if (record != latest)
    {
        latest = record;
        ++updateRevision;
        sendChangeMessage();
    }
}
} // namespace txupdate
