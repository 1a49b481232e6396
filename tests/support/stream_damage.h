// The damage a media host meets in a stream, made reproducibly from a seeded generator:
// the stream cut short, bits flipped, NAL units dropped and repeated. part 0 to 2 says how
// much (a quarter to three quarters in; 3, 30 or 300 flips; one unit in 16, 6 or 3).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

std::vector<uint8_t> Truncated(const std::vector<uint8_t>& s, std::mt19937& rng, int part);
std::vector<uint8_t> BitsFlipped(const std::vector<uint8_t>& s, std::mt19937& rng, int part);
std::vector<uint8_t> UnitsDroppedAndRepeated(const std::vector<uint8_t>& s, std::mt19937& rng, int part);

struct Damage {
    const char* name;
    std::vector<uint8_t> (*make)(const std::vector<uint8_t>&, std::mt19937&, int);
};
inline constexpr Damage kDamages[] = {
    {"truncated", Truncated}, {"bits flipped", BitsFlipped}, {"units dropped and repeated", UnitsDroppedAndRepeated}};
