// Reference motion of corpus streams as ffmpeg's H.264 decoder exports it
// (tests/syntax/fixtures/NAME.mvref, written by fixtures/mv_dump.c), and the comparison
// of a decoded picture's motion rows against it at the sampled macroblocks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct PictureRecord;

// One exported block: top-left 4x4 block, size in 4x4 blocks, list, vector.
struct RefBlock {
    int x4, y4, w4, h4, list, mx, my;
};

struct RefMotion {
    int step = 0;                                   // sampled macroblocks: (mb_x + mb_y + output index) % step == 0
    std::map<int, std::vector<RefBlock>> pictures;  // by output index
};

// tests/syntax/fixtures/NAME.mvref; step 0 when the file is missing.
RefMotion LoadRefMotion(const std::string& name);

// Counts over the pictures compared; the first few differences are reported as test
// failures.
struct MotionComparison {
    int compared = 0;
    int mismatches = 0;
    // The frame `pic` shown as output index n: every exported vector is used there and
    // agrees, and every block of a sampled inter macroblock that uses a list has a vector.
    void Picture(const RefMotion& ref, int n, const PictureRecord* pic);
};

// tests/streams/NAME.264 through the software decoder with `workers` worker threads,
// every output picture compared with fixtures/NAME.mvref.
struct StreamMotion {
    RefMotion ref;
    MotionComparison motion;
    int outputs = 0;
};
StreamMotion CompareStreamMotion(const std::string& name, uint32_t workers);
