#pragma once

#include <algorithm>
#include <vector>

namespace txdsp
{
// A fixed whole-sample delay of one channel: a ring of length + 1 samples. Used to line the paths
// that bypass the folder up with the folded one. Sized by setLength (allocates); process and
// clear never allocate.
class Delay
{
public:
    // Sets the delay (negative counts as 0) and zeroes the ring.
    void setLength (int newLength)
    {
        length = std::max (0, newLength);
        ring.assign ((size_t) length + 1, 0.0f);
        writeIndex = 0;
    }

    int getLength() const noexcept { return length; }

    void clear() noexcept
    {
        std::fill (ring.begin(), ring.end(), 0.0f);
        writeIndex = 0;
    }

    // Stores x and returns the sample stored `length` calls ago (0 until then).
    inline float process (float x) noexcept
    {
        if (length == 0)
            return x;
        ring[(size_t) writeIndex] = x;
        const int size = length + 1;
        // With a ring of length + 1 the oldest sample sits right after the one just written.
        const int read = writeIndex + 1 < size ? writeIndex + 1 : 0;
        writeIndex = read;
        return ring[(size_t) read];
    }

private:
    std::vector<float> ring { 0.0f };
    int writeIndex = 0;
    int length = 0;
};
} // namespace txdsp
