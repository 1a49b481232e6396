// The inputs the fuzz targets grew and the faults they found (tests/fuzz/corpus/<target>,
// tests/fuzz/crashes/<target>), replayed through the loaded product library by the same
// hostile host: each must run to its end with the library keeping its promises. (Memory
// faults show under the sanitizer builds; here a crash or a hang fails the suite.)
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/fuzz_host.h"
#include "support/product_library.h"

namespace {

const std::string kFuzzDir = std::string(QB_TEST_STREAMS_DIR) + "/../fuzz";

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') files.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FuzzCorpusReplay : public ::testing::TestWithParam<const char*> {};

TEST_P(FuzzCorpusReplay, EveryKeptInputRunsToItsEnd) {
    const std::string target = GetParam();
    ProductLibrary library;
    ASSERT_TRUE(library.loaded()) << library.error();
    const LibraryExports lib{library.create, library.create_table};
    const std::vector<UnitFuzzBase> bases = LoadUnitFuzzBases(QB_TEST_STREAMS_DIR);
    ASSERT_FALSE(bases.empty());

    std::vector<std::string> inputs = FilesIn(kFuzzDir + "/corpus/" + target);
    const std::vector<std::string> crashes = FilesIn(kFuzzDir + "/crashes/" + target);
    inputs.insert(inputs.end(), crashes.begin(), crashes.end());
    // The grown corpus is kept in the tree: an empty folder means it went missing.
    ASSERT_FALSE(inputs.empty()) << "no inputs under " << kFuzzDir;
    for (const std::string& path : inputs) {
        const std::vector<uint8_t> data = ReadFile(path);
        const std::string fault = target == "stream" ? RunStreamFuzzInput(lib, data.data(), data.size())
                                                     : RunUnitFuzzInput(lib, bases, data.data(), data.size());
        EXPECT_EQ(fault, "") << path;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpusReplay, ::testing::Values("stream", "unit"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
