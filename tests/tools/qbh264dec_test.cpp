// The host program, run as a user runs it: its command line, its messages and exit
// codes, its output files and its input from files and pipes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/host_program.h"
#include "support/paths.h"
#include "tools/access_unit_splitter.h"
#include "tools/md5.h"

namespace {

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A name of this test program's own in the temporary folder: programs run side by side.
std::string Temp(const std::string& name) {
    return testing::TempDir() + "/qbh264dec_test_" + std::to_string(getpid()) + "_" + name;
}

// The fixtures are found relative to the streams folder, through its parent.
std::string FixturePath(const std::string& name) { return TestStreamsDir() + "/../tools/fixtures/" + name; }

// A file that cannot be opened gives an empty string and no error, so callers check the run's
// status or compare the contents.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The stream is closed on return, so the host program can read the file at once. A failed write is
// not reported here.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

std::string Md5Of(const std::string& bytes) {
    Md5 m;
    m.Update(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return m.HexDigest();
}

// status is the exit code, or -1 when the command could not be started or was ended by a signal.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a shell command line in which HOST stands for the host program; a minute at most.
Outcome Shell(std::string cmd) {
    // timeout exits with 124 when the time is up, so a program that hangs shows as a wrong status
    // and does not hold up the test run.
    const std::string host = std::string("timeout 60 '") + QB_HOST_PROGRAM + "'";
    // The search starts from the beginning after each replacement, so the program's own path must
    // not contain HOST, or the loop would not end.
    for (size_t at; (at = cmd.find("HOST")) != std::string::npos;) cmd.replace(at, 4, host);
    // Test programs run side by side: a file of this run's own.
    std::string err_path = testing::TempDir() + "/host_stderr_XXXXXX";
    // mkstemp creates the file and writes its name over the XXXXXX in place. The descriptor is
    // closed again because the shell opens the file by name.
    const int fd = mkstemp(err_path.data());
    Outcome r;
    if (fd < 0) return r;
    close(fd);
    // The braces make the redirection hold for the whole command line. Without them, only the last
    // program of a pipeline would have its standard error caught.
    FILE* p = popen(("{ " + cmd + " ; } 2>'" + err_path + "'").c_str(), "r");
    if (!p) return r;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) r.out.append(buf, n);
    // pclose waits for the shell to end, so the output is read to its end first; a program blocked
    // on a full pipe would otherwise never finish.
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.err = ReadFile(err_path);
    unlink(err_path.c_str());
    return r;
}

// args is shell text: a redirection such as "- < file" works, and a path with special characters
// needs quotes.
Outcome Host(const std::string& args) { return Shell("HOST " + args); }

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Arguments and the message they must bring.
struct MessageCase {
    // Put on the command line as it stands, so it may hold several arguments or none.
    std::string args;
    // Looked for as a part of standard error, so a case may give only the start of a longer
    // message.
    std::string message;
};

// Digits are left open because times differ from run to run, but the number of decimals is fixed:
// three for seconds, one for fps. The tests search for this line among others.
const std::regex kSummary(
    R"(frames=\d+ shown=\d+ skipped=\d+ size=\d+x\d+ seconds=\d+\.\d{3} fps=\d+\.\d\n)");

// A bad command line exits with 2, where a file or stream that cannot be used exits with 1. The
// message points to --help, and standard output stays empty so that nothing is taken for a result.
TEST(HostProgram, NamesEachBadArgumentWithWhatIsAllowed) {
    const std::string s = TestStreamPath("main_cabac_16x16.264");
    const MessageCase cases[] = {
        {"", "no INPUT given"},
        {"--bogus " + s, "unknown option '--bogus'"},
        {"--threads abc " + s, "--threads: 'abc' is not a number; allowed: a whole number from 1 to 1024"},
        {"--threads 0 " + s, "--threads: '0' is out of range; allowed: a whole number from 1 to 1024"},
        {"--skip-level 9 " + s, "--skip-level: '9' is out of range; allowed: a whole number from 0 to 5"},
        {"--sample-size 0 " + s, "--sample-size: '0' is out of range"},
        {"--decode-mode 7 " + s, "--decode-mode: '7' is out of range; allowed: a whole number from 0 to 2"},
        {s + " -o", "-o needs a value (FILE)"},
        {"--md5=1 " + s, "--md5 takes no value"},
        {s + " b.264", "unexpected argument 'b.264': only one INPUT is allowed"},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = Host(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(Has(r.err, "qbh264dec: " + c.message)) << r.err;
        EXPECT_TRUE(Has(r.err, "--help")) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Values may also follow an '='.
    EXPECT_EQ(Host("--quiet --threads=1 --skip-level=0 " + s).status, 0);
}

TEST(HostProgram, HelpAndVersionGoToStandardOutput) {
    // Help that was asked for is a result, not an error: it goes to standard output with status 0
    // and leaves standard error empty.
    Outcome help = Host("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char* part : {"usage: qbh264dec", "'-' reads standard input", "h264_mp4toannexb", "--frame-md5",
                             "output index", "100 ns", "--y4m", "--view1", "--verbose", "Exit status"})
        EXPECT_TRUE(Has(help.out, part)) << part;
    Outcome version = Host("--version");
    EXPECT_EQ(version.status, 0);
    // regex_match has to cover the whole text, so the version is one line with nothing before or
    // after it.
    EXPECT_TRUE(std::regex_match(version.out, std::regex("qbh264dec \\d+\\.\\d+\\.\\d+\n"))) << version.out;
}

TEST(HostProgram, FileErrorsGiveTheSystemsReason) {
    const std::string s = TestStreamPath("baseline_cavlc_200x120.264");
    // A directory is a case of its own: on Linux it can be opened for reading, and the error comes
    // only with the first read.
    const MessageCase cases[] = {
        {"/nonexistent/stream.264", "cannot read /nonexistent/stream.264: No such file or directory"},
        {"/", "cannot read /: Is a directory"},
        {"-o /nonexistent/out.y4m " + s, "cannot write /nonexistent/out.y4m: No such file or directory"},
        {"--library /nonexistent/lib.so " + s, "cannot load /nonexistent/lib.so"},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome r = Host(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Has(r.err, "qbh264dec: " + c.message)) << r.err;
    }
}

TEST(HostProgram, AWriteErrorStopsAtOnceWithoutASummary) {
    // Pictures larger than the stream buffer fail on the first write; tiny ones only
    // when the output is flushed at the end.
    for (const char* stream : {"baseline_cavlc_200x120.264", "main_cabac_16x16.264"}) {
        SCOPED_TRACE(stream);
        // /dev/full can be opened, but each write to it fails for lack of space, so the error
        // comes from a write or a flush and not from opening. The second form reaches the same
        // device through standard output.
        for (const char* out : {"-o /dev/full", "-o - --y4m >/dev/full"}) {
            SCOPED_TRACE(out);
            Outcome r = Host(std::string("--md5 --frame-md5 ") + out + " " + TestStreamPath(stream));
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(Has(r.err, "No space left on device")) << r.err;
            EXPECT_FALSE(Has(r.out + r.err, "frames=")) << r.out << r.err;
            // A stream digest would make a cut-off output look complete. The pattern is tied to
            // the start of a line because frame lines carry an md5= of their own further on.
            EXPECT_FALSE(std::regex_search(r.out + r.err, std::regex("(^|\n)md5="))) << r.out;
        }
    }
    // Stopping at once: far fewer frame lines than the stream has pictures.
    Outcome r = Host("--frame-md5 -o /dev/full " + TestStreamPath("baseline_cavlc_200x120.264"));
    // The stream has 20 pictures, so a run that went on to the end would print 20 frame lines.
    EXPECT_LT(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
}

TEST(HostProgram, InputThatIsNotAnAnnexBStreamIsNamed) {
    const std::string dir = Temp("inputs");
    mkdir(dir.c_str(), 0700);
    WriteFile(dir + "/empty.264", "");
    std::string noise;
    // The remainder is 0 to 254 and 1 is added, so the bytes run from 1 to 255: i = 1 gives 7919 %
    // 255 = 14 and the byte 15. Without a zero byte no start code can turn up by chance.
    for (int i = 0; i < 5000; ++i) noise.push_back(char(1 + (i * 7919) % 255));  // no zero byte
    WriteFile(dir + "/noise.bin", noise);
    // The length 12 is given because the header holds zero bytes, which would otherwise end the
    // string early.
    WriteFile(dir + "/picture.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01", 12) + noise);
    struct Case {
        std::string input;
        std::string message;
        // Whether the message also shows the ffmpeg command that makes an Annex B stream.
        bool hint;
        // clang-format off
    } cases[] = {
        {dir + "/empty.264", "is empty", false},
        {dir + "/noise.bin", "no start code found in " + dir + "/noise.bin: not an H.264 Annex B byte stream", true},
        {dir + "/picture.jpg", "looks like a JPEG image, not an H.264 Annex B byte stream", true},
        {FixturePath("clip.mp4"), "looks like an MP4/MOV file, not an H.264 Annex B byte stream", true},
        {FixturePath("clip.mkv"), "looks like a Matroska (MKV/WebM) file", true},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Outcome r = Host("--md5 " + c.input);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Has(r.err, c.message)) << r.err;
        // Compared both ways: the command has to be there for data of another kind and must be
        // absent for the empty file, which has nothing to convert.
        EXPECT_EQ(Has(r.err, "ffmpeg -i in.mp4 -c copy -bsf:v h264_mp4toannexb out.264"), c.hint) << r.err;
        EXPECT_FALSE(Has(r.out, "md5=")) << r.out;
    }
}

TEST(HostProgram, RefusedFormatsSayWhy) {
    struct Case {
        const char* fixture;
        const char* message;
        // clang-format off
    } cases[] = {
        {"yuv422.264", "no picture decoded: 4:2:2 is not supported (8-bit 4:2:0 only)"},
        {"high10.264", "no picture decoded: 10-bit is not supported (8-bit 4:2:0 only)"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // The reason for a refusal is an error message, so it must come with --quiet too. Standard
        // output stays empty in both runs, although a digest was asked for.
        for (const char* quiet : {"", "--quiet "}) {
            Outcome r = Host(std::string(quiet) + "--md5 " + FixturePath(c.fixture));
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(Has(r.err, c.message)) << r.err;
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST(HostProgram, PrintsTheLibrarysProblemsAndMoreWhenVerbose) {
    // The 4:2:2 stream's SPS relabelled as High profile gets past the front end: the
    // decoder refuses it at level 3.
    std::string d = ReadFile(FixturePath("yuv422.264"));
    // Finds the first start code followed by an SPS header byte; the length 4 keeps the two zero
    // bytes in the search text. The byte after the header, at sps + 4, is the profile: 122 is High
    // 4:2:2 and 100 is High. The two assertions stop the test if the fixture no longer has this
    // form, before the wrong byte is changed.
    const size_t sps = d.find(std::string("\0\0\1\x67", 4));
    ASSERT_NE(sps, std::string::npos);
    ASSERT_EQ(uint8_t(d[sps + 4]), 122);
    // Only the profile changes. chroma_format_idc further on still says 2, which is what the
    // decoder then reports.
    d[sps + 4] = char(100);
    const std::string path = Temp("high_422.264");
    WriteFile(path, d);
    const std::regex level3(R"((^|\n)libQBH264Vid \[3\]: \[SW\] DecodeSPS: chroma_format_idc=2, .*not supported)");
    const std::regex level4(R"((^|\n)libQBH264Vid \[4\]: Load QBH264Vid.dll\n)");
    const std::string why = "qbh264dec: no picture decoded: 4:2:2 is not supported (8-bit 4:2:0 only)\n";

    // The same file is run three ways. By default the library's level 3 message is shown and level
    // 4 is not; -v shows both; --quiet drops both and leaves the host's own reason as the whole of
    // standard error.
    Outcome normal = Host(path);
    EXPECT_EQ(normal.status, 1);
    EXPECT_TRUE(std::regex_search(normal.err, level3)) << normal.err;
    EXPECT_FALSE(std::regex_search(normal.err, level4)) << normal.err;
    EXPECT_TRUE(Has(normal.err, why)) << normal.err;
    Outcome verbose = Host("-v " + path);
    EXPECT_TRUE(std::regex_search(verbose.err, level3)) << verbose.err;
    EXPECT_TRUE(std::regex_search(verbose.err, level4)) << verbose.err;
    Outcome quiet = Host("--quiet " + path);
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.err, why);
}

TEST(HostProgram, DecodesAStreamAndReportsInAStableFormat) {
    const std::string out = Temp("host_out.y4m");
    // A file left by an earlier run would satisfy the check that the output exists, so it is
    // removed first.
    unlink(out.c_str());
    Outcome r = Host("--md5 --frame-md5 --full-quality --threads 1 -o '" + out + "' " +
                     TestStreamPath("baseline_cavlc_200x120.264"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"((^|\n)md5=[0-9a-f]{32}\n)"))) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, kSummary)) << r.out;
    // Frame lines count the pictures in output order; the time is the library's.
    std::regex frame_line(R"(frame=(\d+) result=[12] size=200x120 time=(-?\d+|-) md5=[0-9a-f]{32})");
    std::istringstream lines(r.out);
    std::string line;
    long next = 0;
    while (std::getline(lines, line)) {
        // The summary and the stream digest are in the same output, so lines of other kinds are
        // passed over.
        if (line.rfind("frame=", 0) != 0) continue;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, frame_line)) << line;
        // next rises by one with each frame line, so a missing, repeated or misplaced index fails
        // here, and its last value is the number of pictures.
        EXPECT_EQ(std::stol(m[1]), next++);
    }
    EXPECT_EQ(next, 20);
    EXPECT_TRUE(Exists(out));
    unlink(out.c_str());
}

// The header line of a YUV4MPEG2 output.
std::string Y4mHeaderOf(const std::string& bytes) { return bytes.substr(0, bytes.find('\n')); }

TEST(HostProgram, Yuv4mpegHeadersTellTheStreamsRateAspectAndFieldOrder) {
    struct Case {
        std::string stream;
        std::string header;
        // clang-format off
    } cases[] = {
        {TestStreamPath("high_cabac_hrd_vbr_sar.264"), "YUV4MPEG2 W352 H288 F25:1 Ip A12:11 C420mpeg2"},
        {TestStreamPath("mbaff_main_cabac_tff.264"), "YUV4MPEG2 W352 H288 F25:1 It A1:1 C420mpeg2"},
        {FixturePath("mbaff_bff.264"), "YUV4MPEG2 W64 H64 F25:1 Ib A1:1 C420mpeg2"},
        {FixturePath("ntsc_30000_1001.264"), "YUV4MPEG2 W64 H48 F30000:1001 Ip A1:1 C420mpeg2"},
        // No VUI: 25 a second, aspect unknown.
        {TestStreamPath("baseline_cavlc_200x120.264"), "YUV4MPEG2 W200 H120 F25:1 Ip A1:1 C420mpeg2"},
    };
    // clang-format on
    const std::string out = Temp("header.y4m");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream);
        Outcome r = Host("--quiet -o '" + out + "' " + c.stream);
        // The runs share one output file, so a failed run has to stop the test here; otherwise the
        // header of the run before could be read as its own.
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Y4mHeaderOf(ReadFile(out)), c.header);
    }
    unlink(out.c_str());
}

TEST(HostProgram, StandardOutputCarriesRawPlanesOrYuv4mpegAndTheReportGoesToStandardError) {
    const std::string s = TestStreamPath("main_cabac_16x16.264");
    Outcome raw = Host("--md5 -o - " + s);
    ASSERT_EQ(raw.status, 0) << raw.err;
    EXPECT_TRUE(std::regex_search(raw.err, kSummary)) << raw.err;
    // The digest of what was caught on standard output equals the reported one only if no report
    // text got in among the planes.
    EXPECT_TRUE(Has(raw.err, "md5=" + Md5Of(raw.out))) << raw.err;
    Outcome y4m = Host("--md5 --y4m -o - " + s);
    ASSERT_EQ(y4m.status, 0) << y4m.err;
    EXPECT_EQ(y4m.out.rfind("YUV4MPEG2 W16 H16 ", 0), 0u);
    EXPECT_TRUE(Has(y4m.out, "\nFRAME\n"));
    // The digest covers the plane bytes alone, so the YUV4MPEG2 header and FRAME lines do not
    // change it and the raw run's bytes give the expected value.
    EXPECT_TRUE(Has(y4m.err, "md5=" + Md5Of(raw.out))) << "same planes";
}

TEST(HostProgram, ReadsStandardInput) {
    const std::string s = TestStreamPath("baseline_cavlc_200x120.264");
    // The run on the named file gives the output that both kinds of standard input have to repeat.
    Outcome file = Host("--quiet --md5 " + s);
    ASSERT_EQ(file.status, 0);
    Outcome pipe = Shell("cat " + s + " | HOST --quiet --md5 -");
    EXPECT_EQ(pipe.status, 0) << pipe.err;
    EXPECT_EQ(pipe.out, file.out);
    // Here standard input is the file itself, which can be sought in, where the pipe above can
    // only be read forward.
    Outcome redirected = Host("--quiet --md5 - < " + s);
    EXPECT_EQ(redirected.out, file.out);
}

TEST(HostProgram, ALargeInputDecodesInConstantMemory) {
    // 400 MB of leading zero bytes before the stream, through a pipe, under a 200 MB
    // address-space limit: the input is never held whole.
    const std::string s = TestStreamPath("baseline_cavlc_200x120.264");
    Outcome small = Host("--quiet --md5 " + s);
    ASSERT_EQ(small.status, 0);
    // The limit of 200,000 KiB is about half of the 400,000,000 zero bytes, so a host that kept
    // the input would run out of memory. It is set inside the last stage of the pipeline and so
    // binds neither head and cat nor the test program. Zero bytes ahead of a start code carry
    // nothing in Annex B, so the digest must equal that of the plain stream.
    Outcome large = Shell("{ head -c 400000000 /dev/zero; cat " + s + "; } | { ulimit -v 200000; HOST --quiet --md5 -; }");
    EXPECT_EQ(large.status, 0) << large.err;
    EXPECT_EQ(large.out, small.out);
}

TEST(HostProgram, QuietMvcAndFixedSizeSamples) {
    const std::string out = Temp("host_mvc.yuv");
    // No --view1 is given below, so the host has to derive this name from the -o path, with .view1
    // before the extension.
    const std::string view1 = Temp("host_mvc.view1.yuv");
    unlink(out.c_str());
    unlink(view1.c_str());
    Outcome r = Host("--quiet --md5 --mvc --sample-size 1000 --decode-mode 1 --skip-level 0 -o '" + out + "' " +
                     TestStreamPath("mvc118_p.264"));
    ASSERT_EQ(r.status, 0);
    // With --quiet the two digests are the whole output, the base view's first.
    EXPECT_TRUE(std::regex_match(r.out, std::regex("md5=[0-9a-f]{32}\nmd5_view1=[0-9a-f]{32}\n"))) << r.out;
    EXPECT_TRUE(Exists(out));
    EXPECT_TRUE(Exists(view1));
    unlink(out.c_str());
    unlink(view1.c_str());
}

TEST(HostProgram, ASecondViewGoesOnlyToItsOwnOutput) {
    const std::string s = TestStreamPath("mvc118_p.264");
    const std::string view1 = Temp("second_view.yuv");
    // The first view goes to /dev/null, so the file named by --view1 can be checked for the second
    // view alone.
    Outcome files = Host("--quiet --md5 --mvc -o /dev/null --view1 '" + view1 + "' " + s);
    ASSERT_EQ(files.status, 0) << files.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(files.out, m, std::regex("md5=([0-9a-f]{32})\nmd5_view1=([0-9a-f]{32})\n")));
    const std::string base_md5 = m[1], view1_md5 = m[2];
    // The views have to differ, or the checks below could not tell one from the other.
    EXPECT_NE(base_md5, view1_md5);
    EXPECT_EQ(Md5Of(ReadFile(view1)), view1_md5);
    // With the first view on standard output, the second is hashed but not written there.
    Outcome piped = Host("--quiet --md5 --mvc -o - " + s);
    ASSERT_EQ(piped.status, 0) << piped.err;
    // Standard output holds the planes here, so the digests are looked for on standard error.
    // Equality with the first run's digest shows that no byte of the second view was mixed in.
    EXPECT_EQ(Md5Of(piped.out), base_md5);
    EXPECT_TRUE(Has(piped.err, "md5_view1=" + view1_md5)) << piped.err;
    // Or the second view alone on standard output.
    Outcome second = Host("--quiet --mvc -o /dev/null --view1 - " + s);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(Md5Of(second.out), view1_md5);
    // Two views on one standard output could not be told apart, so the host fails with status 1.
    EXPECT_EQ(Host("--mvc -o - --view1 - " + s).status, 1);
    unlink(view1.c_str());
}

TEST(HostProgram, AWholeStreamInOneSampleDecodesWhileTheDecoderWaitsForBuffers) {
    // More pictures than picture buffers in one data call: the host takes pictures from a
    // second thread while the call waits.
    for (const CorpusEntry& e : LoadManifest()) {
        // The manifest is searched for this one stream to get its expected digest. The return
        // after the runs leaves the failure at the end for a stream that is not listed, so the
        // test cannot pass without decoding anything.
        if (e.file != "main_cabac_direct_temporal.264") continue;
        for (const char* threads : {"1", "8"}) {
            SCOPED_TRACE(threads);
            // With --quiet the digest line is the whole output, so it is compared in full with the
            // manifest's value. The thread count, 1 or 8, must not change it.
            HostRun r = RunHost(std::string("--quiet --md5 --full-quality --sample-size 100000000 --threads ") +
                                threads + " " + TestStreamPath(e.file));
            ASSERT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.out, "md5=" + e.md5 + "\n");
        }
        return;
    }
    FAIL() << "stream missing from the manifest";
}

}  // namespace
