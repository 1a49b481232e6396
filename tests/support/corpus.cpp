/*
 * Loads the test corpus from disk: the tab-separated manifest becomes rows, while stream bytes and
 * frame checksums are read by name. Paths go through TestStreamPath and nothing is cached. A file
 * that cannot be opened raises no error here; the caller gets an empty result.
 */
#include "support/corpus.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/paths.h"

std::vector<CorpusEntry> LoadManifest() {
    std::ifstream in(TestStreamPath("manifest.tsv"));
    std::vector<CorpusEntry> rows;
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t')) f.push_back(cell);
        // getline yields no cell after a trailing tab, so a row whose twelfth column is empty has
        // 11 cells and is dropped, as blank lines are.
        if (f.size() < 12) continue;
        CorpusEntry e;
        e.file = f[0];
        e.source = f[1];
        e.profile_idc = f[2];
        e.entropy = f[3];
        e.structure = f[4];
        e.features = f[5];
        // stoi throws on a cell that does not start with a number, which ends the whole load.
        e.width = std::stoi(f[6]);
        e.height = std::stoi(f[7]);
        e.frames = std::stoi(f[8]);
        e.md5 = f[9];
        e.md5_view1 = f[10];
        e.compare = f[11];
        rows.push_back(e);
    }
    return rows;
}

std::vector<CorpusEntry> ExactCorpusStreams() {
    std::vector<CorpusEntry> out;
    for (const CorpusEntry& e : LoadManifest())
        if (e.exact()) out.push_back(e);
    return out;
}

std::string CorpusTestName(const std::string& file) {
    // Only the last extension goes: "a-b.1.264" becomes "a_b_1".
    std::string n = file.substr(0, file.rfind('.'));
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

std::vector<uint8_t> ReadStreamFile(const std::string& name) {
    std::ifstream in(TestStreamPath(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ReadFrameMd5s(const std::string& name, const std::string& folder) {
    std::ifstream in(TestStreamPath(folder + "/" + name + ".framemd5"));
    std::vector<std::string> md5s;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t comma = line.rfind(',');
        std::string last = line.substr(comma == std::string::npos ? 0 : comma + 1);
        size_t b = last.find_first_not_of(' ');
        // A blank last field still adds an entry, so positions keep matching the frame order.
        md5s.push_back(b == std::string::npos ? "" : last.substr(b));
    }
    return md5s;
}
