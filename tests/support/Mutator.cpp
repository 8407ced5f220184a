/*
 * Makes test inputs by random edits and feeds them to a body for a set time. next() copies a pool
 * entry and edits the copy, keep() adds to the pool, and run() loops over next() but leaves
 * calling keep() to the body. One generator makes the choices, so a seed repeats a sequence only
 * with the same seeds, tokens and keep() calls. Neither the pool nor the dictionary may be empty.
 */
#include "Mutator.h"

#include <cstdlib>

namespace testsupport
{
namespace
{
juce::int64 startingSeed()
{
    if (const char* s = std::getenv ("TORNELIX_FUZZ_SEED"))
        return juce::String (s).getLargeIntValue();
    return juce::Time::currentTimeMillis();
}
} // namespace

// startSeed is declared before random in the class, so it is already set when the generator takes
// it.
Mutator::Mutator (std::vector<std::string> seeds, std::vector<std::string> tokens)
    : startSeed (startingSeed()), random (startSeed), pool (std::move (seeds)), dictionary (std::move (tokens))
{
    std::printf ("fuzz seed %lld (TORNELIX_FUZZ_SEED runs it again)\n", (long long) startSeed);
}

double Mutator::secondsPerTarget()
{
    if (const char* s = std::getenv ("TORNELIX_FUZZ_SECONDS"))
        return juce::jmax (0.01, juce::String (s).getDoubleValue());
    return 1.0;
}

std::string Mutator::next()
{
    auto s = pool[(size_t) random.nextInt ((int) pool.size())];
    // The end of the string counts as a position too, so insertions can append, and an empty
    // string still gives the valid position 0.
    const auto at = [&] { return (size_t) random.nextInt ((int) s.size() + 1); };

    for (int m = 1 + random.nextInt (4); --m >= 0;)
    {
        switch (random.nextInt (6))
        {
            case 0: // change one byte
                if (! s.empty())
                    s[(size_t) random.nextInt ((int) s.size())] = (char) random.nextInt (256);
                break;
            case 1: // splice in a token
                s.insert (at(), dictionary[(size_t) random.nextInt ((int) dictionary.size())]);
                break;
            case 2: // delete a stretch
            {
                const auto from = at();
                s.erase (from, (size_t) random.nextInt (16));
                break;
            }
            case 3: // repeat a stretch many times: nesting, long texts
            {
                const auto from = at();
                const auto piece = s.substr (from, (size_t) (1 + random.nextInt (12)));
                std::string repeated;
                // Makes 1 to 2048 copies, so with a piece of 12 bytes one step adds at most 24576
                // bytes.
                for (int i = 1 << random.nextInt (12); --i >= 0;)
                    repeated += piece;
                s.insert (from, repeated);
                break;
            }
            case 4: // cut short
                s.resize (at());
                break;
            default: // replace a stretch by a token
            {
                const auto from = at();
                s.replace (from, (size_t) random.nextInt (8), dictionary[(size_t) random.nextInt ((int) dictionary.size())]);
                break;
            }
        }
    }

    // Kept inputs are edited again and would otherwise grow from round to round.
    if (s.size() > 2 * 1024 * 1024)
        s.resize (2 * 1024 * 1024);
    return s;
}

void Mutator::keep (const std::string& input)
{
    if (pool.size() < 256)
        pool.push_back (input);
    else
        pool[(size_t) random.nextInt ((int) pool.size())] = input;
}

int Mutator::run (const std::function<void (const std::string&)>& body)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + 1000.0 * secondsPerTarget();
    int count = 0;
    // The clock is read only between inputs, so a body that hangs is not ended here.
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        body (next());
        ++count;
    }
    return count;
}

std::vector<std::string> xmlTokens()
{
    // The zero byte is built with a length, because a plain literal would end at it and give an
    // empty token.
    return { "<?p?>", "<?xml version=\"1.0\"?>", "</", "</x '>", "'", "\"", "&#x", "&#", "&#x41", "&#0;", "&#xD800;",
             "&amp;", "&lt;", "&bogus;", ";", "<!--", "-->", "<![CDATA[", "]]>", "<!DOCTYPE x [<!ENTITY e \"&e;\">]>",
             "&e;", "<a>", "</a>", "<a/>", "/>", ">", "<", "=", " ", "\r\n", " value=\"", " id=\"amount\"",
             "\xf0", "\xc3", "\xed\xa0\x80", "\xc0\xaf", "\xef\xbb\xbf", std::string (1, '\0'), "nan", "inf", "1e400",
             "-1e30", "<PARAM id=\"amount\" value=\"80\"/>", "<Param id=\"mix\" value=\"40\"/>",
             "<VALUE name=\"uiScale\" val=\"2.0\"/>" };
}
} // namespace testsupport
