// qbh264dec: decodes an H.264 Annex B stream through libQBH264Vid.so's exports, as a
// media host would, and writes or checksums the pictures.
#include <dlfcn.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "include/qbh264vid.h"
#include "tools/accel_mode.h"
#include "tools/access_unit_splitter.h"
#include "tools/decoder_host.h"
#include "tools/host_options.h"
#include "tools/input_reader.h"
#include "tools/no_picture_reason.h"
#include "tools/trace_printer.h"

namespace {

constexpr const char* kVersion = "0.1.0";
constexpr size_t kReadPiece = size_t(1) << 20;

// Keeps n processors of the process's current set, starting at one chosen by the process
// id: runs started side by side then do not all share the first processors.
bool RestrictProcessors(int n) {
    cpu_set_t set, keep;
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return false;
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    if (cpus.empty()) return false;
    CPU_ZERO(&keep);
    // With processors 2, 3, 6 and 7 allowed, n = 2 and process id 1003, first is 1003 % 4 = 3, so
    // 7 is kept and then, wrapping round, 2. An n above the size of the set keeps the whole set.
    const size_t first = size_t(getpid()) % cpus.size();
    for (int i = 0; i < n && i < int(cpus.size()); ++i) CPU_SET(cpus[(first + size_t(i)) % cpus.size()], &keep);
    return sched_setaffinity(0, sizeof(keep), &keep) == 0;
}

// Names the library beside the running executable, or beside argv0 when the link cannot be read.
// Without a slash the bare name leaves the search to dlopen.
std::string DefaultLibrary(const char* argv0) {
    char self[4096];
    // readlink writes no terminating zero; the byte held back here takes it below.
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string dir;
    if (n > 0) {
        self[n] = 0;
        dir = self;
    } else {
        dir = argv0;
    }
    size_t slash = dir.rfind('/');
    return slash == std::string::npos ? "libQBH264Vid.so" : dir.substr(0, slash + 1) + "libQBH264Vid.so";
}

// Sample times in 100 ns units at the stream's frame rate; a field takes half a frame.
class SampleClock {
public:
    void SetRate(const Rational& r) { frame_ = 1e7 * double(r.den) / double(r.num); }
    // Computed from the count of half frames, so rounding does not add up: at 30000/1001 a frame
    // lasts 333666.67 units, and three frames end at 1001000, where three rounded durations would
    // give 1001001.
    int64_t time() const { return std::llround(half_frames_ * frame_ / 2); }
    int64_t duration(bool field) const { return std::llround(field ? frame_ / 2 : frame_); }
    void Advance(bool field) { half_frames_ += field ? 1 : 2; }

private:
    // 25 frames a second, the same as FrameRate's answer without timing. With --sample-size the
    // clock stays at this value, as SetRate is not called then.
    double frame_ = 400000;
    double half_frames_ = 0;
};

// A status line on standard error, redrawn in place after a carriage return and at most every 250
// ms, so that a fast decode is not slowed by the terminal.
class Progress {
public:
    explicit Progress(bool on) : on_(on), t0_(std::chrono::steady_clock::now()), last_(t0_) {}
    void Show(long frames, uint64_t consumed, uint64_t size) {
        if (!on_) return;
        auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        double sec = std::chrono::duration<double>(now - t0_).count();
        fprintf(stderr, "\rframes=%ld fps=%.1f", frames, sec > 0 ? frames / sec : 0.0);
        if (size) fprintf(stderr, " input=%.0f%%", 100.0 * double(consumed) / double(size));
        fflush(stderr);
    }
    void Clear() {
        // Erases the line, so that the next message does not start in the middle of old text.
        if (on_) fprintf(stderr, "\r\033[K");
    }
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
    }

private:
    bool on_;
    std::chrono::steady_clock::time_point t0_, last_;
};

// Decodes the whole input; answers the exit status.
int Run(const Options& o, IVideoDecoder* dec, DecoderHost& host, AccelMode& accel, FILE* report,
        InputReader& input) {
    // The accelerator edits the configuration before InitDecoder sees it. Its Apply, the decode
    // mode and the parameters follow once that call has succeeded, and all of them come before the
    // host opens and the first sample is fed.
    DecoderConfig config = host.Config();
    accel.Configure(&config);
    const int32_t init = dec->InitDecoder(&config);
    if (init != kQbOk) {
        char answer[64];
        snprintf(answer, sizeof(answer), "InitDecoder answered 0x%08x", unsigned(init));
        if (accel.active())
            fprintf(stderr, "qbh264dec: %s\n", accel.Refusal(answer).c_str());
        else
            fprintf(stderr, "qbh264dec: the decoder refused its configuration (%s)\n", answer);
        return 1;
    }
    accel.Apply(dec);
    if (o.decode_mode >= 0) dec->SetDecodeMode(uint32_t(o.decode_mode));
    uint32_t one = 1;
    if (o.full_quality) {
        dec->SetParameter(kParamFullQuality, &one, nullptr);
        dec->SetParameter(kParamDeblockLargePictures, &one, nullptr);
    }
    if (o.mvc) dec->SetParameter(kParamMvcMode, &one, nullptr);
    std::string error;
    if (!host.Open(&error)) {
        fprintf(stderr, "qbh264dec: %s\n", error.c_str());
        return 1;
    }

    Progress progress(!o.quiet && isatty(2));
    SampleClock clock;
    // With --sample-size the splitter only reads the stream's facts.
    AccessUnitSplitter splitter([&](const uint8_t* data, size_t size, bool field) {
        if (o.sample_size || host.write_failed()) return;
        // Set anew for every unit, because the splitter learns the sequence facts from the stream
        // as it goes.
        clock.SetRate(FrameRate(splitter.sequence()));
        host.Feed(data, size, clock.time(), clock.duration(field), splitter.sequence());
        clock.Advance(field);
    });
    // Only the bytes each read delivers are looked at: the piece is not cleared first.
    std::unique_ptr<uint8_t[]> piece(new uint8_t[kReadPiece]);
    std::vector<uint8_t> fixed;  // --sample-size: bytes of the sample being gathered
    std::vector<uint8_t> head;   // the input's first bytes, to name what it is
    // Cuts the gathered bytes into samples of sample_size without regard to unit borders. With
    // 2500 bytes and a size of 1000 it feeds two samples and keeps 500 for the next read; with all
    // set, those 500 go out as a last short sample.
    auto feed_fixed = [&](bool all) {
        size_t at = 0;
        for (; fixed.size() - at >= o.sample_size || (all && at < fixed.size());) {
            const size_t n = std::min(o.sample_size, fixed.size() - at);
            host.Feed(fixed.data() + at, n, clock.time(), clock.duration(false), splitter.sequence());
            clock.Advance(false);
            at += n;
            if (host.write_failed()) break;
        }
        // Erased once after the loop, so the remaining bytes are moved once and not for every
        // sample.
        fixed.erase(fixed.begin(), fixed.begin() + ptrdiff_t(at));
    };
    for (;;) {
        const size_t n = input.Read(piece.get(), kReadPiece);
        if (n == 0) break;
        // Stays empty only if the input gave no byte at all, which NoPictureReason reports as an
        // empty input. Sixteen bytes cover the longest signature test, which ends at byte 8.
        if (head.empty()) head.assign(piece.get(), piece.get() + std::min<size_t>(n, 16));
        // Done with --sample-size too: the closing message needs the unit count, and Feed the
        // sequence facts.
        splitter.Push(piece.get(), n);
        if (o.sample_size) {
            fixed.insert(fixed.end(), piece.get(), piece.get() + n);
            feed_fixed(false);
        }
        if (host.write_failed()) break;
        progress.Show(host.frames(), input.consumed(), input.size());
    }
    // The order matters: the splitter's last unit, or the short last sample, has to be fed before
    // the host is told that the stream is over. After a failed write none of this is worth doing.
    if (!host.write_failed()) {
        splitter.Finish();
        if (o.sample_size) feed_fixed(true);
    }
    if (!host.write_failed()) host.Finish();
    // Taken before the pump is stopped and the files are closed, so the reported speed leaves out
    // that time.
    const double seconds = progress.seconds();
    progress.Clear();
    // Stopped before the outputs close, so that the second thread takes no picture while they are
    // being closed.
    host.StopPump();
    const bool written = host.CloseOutputs(&error);
    if (!written) {
        fprintf(stderr, "qbh264dec: %s\n", error.c_str());
        return 1;
    }
    // Read answers 0 for a failure as well as for the end, so the loop above cannot tell them
    // apart and the error is looked at here.
    if (!input.error().empty()) {
        fprintf(stderr, "qbh264dec: cannot read %s: %s\n", o.input.c_str(), input.error().c_str());
        return 1;
    }
    const Counters& c = host.counters();
    // Comes before NoPictureReason, which knows nothing of the accelerator and would look for the
    // fault in the stream.
    if (c.frames == 0 && accel.active()) {
        fprintf(stderr, "qbh264dec: %s\n", accel.Refusal("it made no accelerated decoder, so no picture came out").c_str());
        return 1;
    }
    if (c.frames == 0) {
        fprintf(stderr, "qbh264dec: %s\n",
                NoPictureReason(o.input, head, splitter.nal_units(), splitter.sequence(), FirstLibraryProblem())
                    .c_str());
        return 1;
    }
    if (o.md5) {
        fprintf(report, "md5=%s\n", host.sink().StreamMd5().c_str());
        if (o.mvc) fprintf(report, "md5_view1=%s\n", host.view1().StreamMd5().c_str());
    }
    if (!o.quiet)
        fprintf(report, "frames=%ld shown=%ld skipped=%ld size=%dx%d seconds=%.3f fps=%.1f\n", c.frames, c.shown,
                c.skipped, c.width, c.height, seconds, seconds > 0 ? c.frames / seconds : 0.0);
    return 0;
}

// What the emulating accelerator found of what it was sent, once the decoder is gone.
int ReportChecks(const AccelMode& accel, int status) {
    if (!accel.active()) return status;
    fputs(accel.Failures().c_str(), stderr);
    fprintf(stderr, "%s\n", accel.Summary().c_str());
    // A failed check turns even a successful decode into exit status 1; an earlier failure status
    // is kept.
    return accel.failed() ? 1 : status;
}

// The decoder calls back into the host until it is deleted: the host outlives it.
int Decode(const Options& o, IVideoDecoder* dec, InputReader& input) {
    // When pictures go to stdout, the report moves to stderr, as its text would otherwise end up
    // among the picture bytes.
    FILE* report = o.output == "-" || o.view1_output == "-" ? stderr : stdout;
    // The accelerator outlives the decoder, which calls it until it is deleted.
    AccelMode accel(o);
    DecoderHost host(o, dec, report, accel.active() ? &accel : nullptr);
    const int status = Run(o, dec, host, accel, report, input);
    // Run can return early without stopping the pump, so it is stopped here too, before the
    // decoder it may take from is closed. PicturePump::Stop allows a second call, since it joins
    // only a joinable thread.
    host.StopPump();
    dec->Close();
    dec->Delete();
    return ReportChecks(accel, status);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    const std::vector<OptionTable> tables = OptionTables();
    const std::string bad = ParseArgs(argc, argv, tables, &o);
    if (!bad.empty()) {
        fprintf(stderr, "qbh264dec: %s\nTry 'qbh264dec --help'.\n", bad.c_str());
        // Status 2 is kept for a wrong command line; the other failures give 1.
        return 2;
    }
    if (o.help) {
        PrintHelp(stdout, tables);
        return 0;
    }
    if (o.version) {
        printf("qbh264dec %s\n", kVersion);
        return 0;
    }
    InputReader input;
    if (!input.Open(o.input)) {
        fprintf(stderr, "qbh264dec: cannot read %s: %s\n", o.input.c_str(), input.error().c_str());
        return 1;
    }
    // Done before the library is loaded: a new thread inherits the processor set of the thread
    // that creates it, so the decoder's threads stay within the limit.
    if (o.threads > 0 && !RestrictProcessors(o.threads)) {
        fprintf(stderr, "qbh264dec: cannot restrict to %d processors: %s\n", o.threads, strerror(errno));
        return 1;
    }
    // Level 3 and below say why something was refused or lost; -v shows more.
    InstallTracePrinter(o.quiet ? 0 : uint32_t(3 + o.verbosity));
    AccelMode::ChooseAdapter(o);
    std::string lib = o.library.empty() ? DefaultLibrary(argv[0]) : o.library;
    // RTLD_NOW makes an unresolved symbol fail here, with a message from dlerror, and not at some
    // later call.
    void* module = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        fprintf(stderr, "qbh264dec: cannot load %s: %s\n", lib.c_str(), dlerror());
        return 1;
    }
    auto create = reinterpret_cast<CreateH264DecoderFn>(dlsym(module, "CreateH264Decoder"));
    IVideoDecoder* dec = nullptr;
    if (!create || create(&dec) != 0 || !dec) {
        fprintf(stderr, "qbh264dec: %s makes no decoder\n", lib.c_str());
        dlclose(module);
        return 1;
    }
    const int status = Decode(o, dec, input);
    fflush(stdout);
    // Decode has deleted the decoder by now; its code lies in this module and could not run after
    // the unload.
    dlclose(module);
    UninstallTracePrinter();
    return status;
}
