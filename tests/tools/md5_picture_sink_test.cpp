/*
 * Checks the MD5 code against known digests, and the picture sink by the digests it returns and
 * the bytes it leaves in its file. Md5Of hashes a string in one call and is the yardstick for
 * both: for input fed in pieces, and for the sink's frame and stream digests. A sink is opened,
 * given planes and destroyed before its file is read back.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/md5.h"
#include "tools/picture_sink.h"

namespace {

std::string Md5Of(const std::string& s) {
    Md5 m;
    m.Update(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    return m.HexDigest();
}

TEST(Md5, KnownDigests) {
    EXPECT_EQ(Md5Of(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Of("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Md5Of("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    EXPECT_EQ(Md5Of("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
              "57edf4a22be3c955ac49da2e2107b67a");
    // Fed in odd pieces, across block boundaries.
    std::string s(1000, 'x');
    Md5 m;
    // MD5 works in blocks of 64 bytes: the tenth piece covers bytes 63 to 69, so it ends one block
    // and opens the next. The last piece has 6 bytes, as 1000 is 142 times 7 and 6 more.
    for (size_t i = 0; i < s.size(); i += 7)
        m.Update(reinterpret_cast<const uint8_t*>(s.data()) + i, std::min<size_t>(7, s.size() - i));
    EXPECT_EQ(m.HexDigest(), Md5Of(s));
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(PictureSink, WritesCroppedPlanesRawOrAsYuv4mpeg) {
    // A 4x2 picture inside planes with pitch 8 (chroma pitch 4).
    uint8_t y[16], cb[4], cr[4];
    for (int i = 0; i < 16; ++i) y[i] = uint8_t(i);
    for (int i = 0; i < 4; ++i) {
        cb[i] = uint8_t(100 + i);
        cr[i] = uint8_t(200 + i);
    }
    // Luma takes 4 of each 8 bytes, so the second row starts at 8. Chroma is a single row of two:
    // 100 and 101 are 'd' and 'e', 200 and 201 are C8 and C9. The length 8 is given because the
    // text starts with a zero byte.
    const std::string expected = std::string("\x00\x01\x02\x03\x08\x09\x0a\x0b", 8) + "de" + "\xc8\xc9";
    std::string dir = testing::TempDir();
    for (const char* name : {"pic.yuv", "pic.y4m"}) {
        std::string path = dir + "/" + name;
        std::string frame_md5;
        std::string stream_md5;
        {
            // The sink lives only in this inner block, so it is destroyed before the file is read
            // below.
            PictureSink sink;
            ASSERT_TRUE(sink.Open(path));
            frame_md5 = sink.Write(y, cb, cr, 8, 4, 2);
            sink.Write(y, cb, cr, 8, 4, 2);
            stream_md5 = sink.StreamMd5();
            EXPECT_FALSE(sink.failed());
        }
        EXPECT_EQ(frame_md5, Md5Of(expected));
        EXPECT_EQ(stream_md5, Md5Of(expected + expected));  // the plane bytes only
        std::string file = ReadAll(path);
        if (std::string(name) == "pic.y4m")
            EXPECT_EQ(file, "YUV4MPEG2 W4 H2 F25:1 Ip A0:0 C420mpeg2\nFRAME\n" + expected + "FRAME\n" + expected);
        else
            EXPECT_EQ(file, expected + expected);
        unlink(path.c_str());
    }
    // An empty path is accepted, and Write still returns the digest.
    PictureSink none;
    ASSERT_TRUE(none.Open(""));
    EXPECT_EQ(none.Write(y, cb, cr, 8, 4, 2), Md5Of(expected));
    PictureSink bad;
    EXPECT_FALSE(bad.Open("/nonexistent-dir/x.yuv"));
}

// The mark goes before the extension of the last path component. A dot in a folder name, as in
// b.c, or at the start of a file name begins no extension. "-" and the empty path name no file and
// stay as they are.
TEST(PictureSink, SecondViewFileNames) {
    // clang-format off
    const std::pair<std::string, std::string> cases[] = {
        {"out.y4m", "out.view1.y4m"},       {"/a/b.c/out.yuv", "/a/b.c/out.view1.yuv"},
        {"/a/b.c/out", "/a/b.c/out.view1"}, {"out", "out.view1"},
        {".hidden", ".hidden.view1"},       {"-", "-"},
        {"", ""},
    };
    // clang-format on
    for (const auto& [in, out] : cases) EXPECT_EQ(SecondViewPath(in), out) << in;
}

}  // namespace
