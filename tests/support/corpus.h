// The corpus streams of tests/streams: manifest rows, stream bytes, frame checksums.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CorpusEntry {
    std::string file, source, profile_idc, entropy, structure, features;
    int width = 0, height = 0, frames = 0;
    std::string md5, md5_view1, compare;
    bool exact() const { return compare == "exact"; }
    bool two_views() const { return md5_view1 != "-"; }
};

std::vector<CorpusEntry> LoadManifest();
// The rows whose reference decoding is H.264's output exactly.
std::vector<CorpusEntry> ExactCorpusStreams();
// A test name from a stream's file name: the name without its extension, every
// character but letters and digits made '_'.
std::string CorpusTestName(const std::string& file);
std::vector<uint8_t> ReadStreamFile(const std::string& name);
// The per-frame MD5s of ref/NAME.framemd5 (or of another folder of references, such as
// ref-nolf/), in output order; none when the file is missing.
std::vector<std::string> ReadFrameMd5s(const std::string& name, const std::string& folder = "ref");
