#include "support/stream_damage.h"

#include <algorithm>

#include "tools/access_unit_splitter.h"

std::vector<uint8_t> Truncated(const std::vector<uint8_t>& s, std::mt19937& rng, int part) {
    // A quarter, a half or three quarters into the pictures after the first, give or take
    // a few hundred bytes. (A cut inside the first picture could leave a picture that the
    // clean copy's first slices would continue: with slice groups an IDR slice with the
    // same order count is taken as part of it.)
    const std::vector<ByteRange> aus = SplitAccessUnits(s.data(), s.size());
    const size_t first = aus.size() > 1 ? aus[1].offset : 0;
    const size_t at = first + (s.size() - first) * size_t(part + 1) / 4;
    const size_t jitter = std::min<size_t>(at - first, 400);
    return std::vector<uint8_t>(s.begin(), s.begin() + ptrdiff_t(at - rng() % (jitter + 1)));
}

std::vector<uint8_t> BitsFlipped(const std::vector<uint8_t>& s, std::mt19937& rng, int part) {
    std::vector<uint8_t> out = s;
    const int flips = part == 0 ? 3 : part == 1 ? 30
                                                : 300;
    for (int i = 0; i < flips; ++i) out[rng() % out.size()] ^= uint8_t(1u << (rng() % 8));
    return out;
}

std::vector<uint8_t> UnitsDroppedAndRepeated(const std::vector<uint8_t>& s, std::mt19937& rng, int part) {
    std::vector<uint8_t> out;
    const uint32_t one_in = part == 0 ? 16 : part == 1 ? 6
                                                       : 3;
    for (const ByteRange& u : FindNalUnits(s.data(), s.size())) {
        const uint32_t r = rng() % one_in;
        const int copies = r == 0 ? 0 : r == 1 ? 2
                                               : 1;
        for (int c = 0; c < copies; ++c)
            out.insert(out.end(), s.begin() + ptrdiff_t(u.offset), s.begin() + ptrdiff_t(u.offset + u.size));
    }
    return out;
}
