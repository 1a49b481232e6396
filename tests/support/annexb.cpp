/*
 * Splits a stream at its start codes and gives the units back whole, with start codes put back, or
 * filtered by type. All of it rests on SplitAnnexB.
 */
#include "support/annexb.h"

#include <algorithm>
#include <utility>

std::vector<StreamNal> SplitAnnexB(const std::vector<uint8_t>& s) {
    std::vector<size_t> starts;  // header offsets
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            starts.push_back(i + 3);
            // With the loop's own step, the scan goes on right after the start code.
            i += 2;
        }
    std::vector<StreamNal> out;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t b = starts[k];
        // The header offset less 3 is where the next start code begins. The trimming below also
        // takes the extra zero of a four-byte start code.
        size_t e = k + 1 < starts.size() ? starts[k + 1] - 3 : s.size();
        while (e > b && s[e - 1] == 0) --e;
        // A unit with nothing but zeros is dropped.
        if (e > b) out.push_back({b, std::vector<uint8_t>(s.begin() + b, s.begin() + e)});
    }
    return out;
}

std::vector<std::vector<uint8_t>> StartCodeUnits(const std::vector<uint8_t>& stream) {
    std::vector<std::vector<uint8_t>> out;
    for (const StreamNal& n : SplitAnnexB(stream)) {
        std::vector<uint8_t> unit = {0, 0, 1};
        unit.insert(unit.end(), n.ebsp.begin(), n.ebsp.end());
        out.push_back(std::move(unit));
    }
    return out;
}

std::vector<StreamNal> UnitsOfTypes(const std::vector<StreamNal>& units,
                                    std::initializer_list<uint8_t> types) {
    std::vector<StreamNal> out;
    for (const StreamNal& u : units)
        if (std::find(types.begin(), types.end(), u.nal_unit_type()) != types.end())
            out.push_back(u);
    return out;
}
