// Writes the seed inputs of the two fuzz targets from the corpus streams:
//   fuzz_seeds STREAMS_DIR STREAM_SEED_DIR UNIT_SEED_DIR
// Stream seeds: each corpus stream (but the benchmark streams) behind a few headers.
// Unit seeds: every unit of every unit base, as RBSP, at its own place in the base.
// Both folders must exist.

#include <dirent.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/fuzz_host.h"
#include "tools/access_unit_splitter.h"

namespace {

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: fuzz_seeds STREAMS_DIR STREAM_SEED_DIR UNIT_SEED_DIR\n");
        return 2;
    }
    const std::string streams = argv[1], stream_out = argv[2], unit_out = argv[3];
    int written = 0;

    DIR* dir = opendir(streams.c_str());
    if (!dir) {
        fprintf(stderr, "fuzz_seeds: cannot read %s\n", streams.c_str());
        return 1;
    }
    // {decode settings, cuts / processors / table / hold / times, skip, events}: plain
    // full-quality decoding by access units, and a busier host.
    const uint8_t headers[][4] = {{0x04, 0x00, 0x00, 0x00}, {0x17, 0x6D, 0x07, 0x03}};
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() < 5 || name.substr(name.size() - 4) != ".264" || name.rfind("bench_", 0) == 0) continue;
        const std::vector<uint8_t> bytes = ReadFile(streams + "/" + name);
        for (size_t v = 0; v < 2; ++v) {
            std::vector<uint8_t> seed(headers[v], headers[v] + 4);
            const uint8_t mvc = name.rfind("mvc", 0) == 0 ? 0x10 : 0;
            seed[0] |= mvc;
            const uint8_t key[4] = {uint8_t(v), uint8_t(name.size()), uint8_t(name[0]), uint8_t(name[1])};
            seed.insert(seed.end(), key, key + 4);
            seed.insert(seed.end(), bytes.begin(), bytes.end());
            written += Write(stream_out + "/" + name.substr(0, name.size() - 4) + "-" + std::to_string(v), seed);
        }
    }
    closedir(dir);

    const std::vector<UnitFuzzBase> bases = LoadUnitFuzzBases(streams);
    for (size_t b = 0; b < bases.size(); ++b) {
        const UnitFuzzBase& base = bases[b];
        size_t k = 0;
        for (const ByteRange& r : FindNalUnits(base.bytes.data(), base.bytes.size())) {
            const uint8_t* u = base.bytes.data() + r.offset;
            size_t n = r.size;
            while (n > 0 && u[n - 1] == 0) --n;
            if (n < 4) continue;
            while (k + 1 < base.au_starts.size() && base.au_starts[k + 1] <= r.offset) ++k;
            // {base, header byte, place, RBSP payload}; the payload without its emulation
            // prevention bytes.
            std::vector<uint8_t> seed = {uint8_t(b), u[3], uint8_t(k), 0x20};
            int zeros = 0;
            for (size_t i = 4; i < n; ++i) {
                if (zeros >= 2 && u[i] == 3) {
                    zeros = 0;
                    continue;
                }
                seed.push_back(u[i]);
                zeros = u[i] == 0 ? zeros + 1 : 0;
            }
            written += Write(unit_out + "/" + std::to_string(b) + "-" + std::to_string(r.offset), seed);
        }
    }
    printf("fuzz_seeds: %d seeds\n", written);
    return 0;
}
