// qbh264dec: decodes an H.264 Annex B stream through libQBH264Vid.so's exports, as a
// media host would, and writes or checksums the pictures.
#include <dlfcn.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "include/qbh264vid.h"
#include "tools/access_unit_splitter.h"
#include "tools/picture_pump.h"
#include "tools/picture_sink.h"

namespace {

struct Options {
    std::string input;
    std::string output;
    std::string library;
    bool md5 = false;
    bool frame_md5 = false;
    bool full_quality = false;
    bool mvc = false;
    bool quiet = false;
    bool show_skipped = false;
    int threads = 0;
    int skip_level = 0;
    int decode_mode = -1;
    size_t sample_size = 0;
};

void Usage() {
    fprintf(stderr,
            "usage: qbh264dec [options] INPUT\n"
            "  -o FILE            write cropped 8-bit 4:2:0 planes (.y4m: YUV4MPEG2, -: stdout)\n"
            "  --md5              print md5=<hex> of the written plane bytes\n"
            "  --frame-md5        print one line per output frame\n"
            "  --full-quality     exact decoding of every picture (parameters 0x2000003/4)\n"
            "  --threads N        run on N processors\n"
            "  --skip-level L     skip level of every sample (0 to 5)\n"
            "  --decode-mode M    SetDecodeMode(M)\n"
            "  --mvc              two-view decoding; view 1 goes to FILE.view1.EXT\n"
            "  --sample-size N    N bytes per sample instead of one access unit\n"
            "  --show-skipped     write pictures returned as 'skip' too\n"
            "  --library PATH     libQBH264Vid.so to load\n"
            "  --quiet            no progress, no summary line\n");
}

bool ParseInt(const char* s, long lo, long hi, long* v) {
    char* end = nullptr;
    long x = strtol(s, &end, 10);
    if (!s[0] || *end || x < lo || x > hi) return false;
    *v = x;
    return true;
}

bool ParseArgs(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](long lo, long hi, long* v) {
            return i + 1 < argc && ParseInt(argv[++i], lo, hi, v);
        };
        long v = 0;
        if (a == "-o" && i + 1 < argc) o->output = argv[++i];
        else if (a == "--library" && i + 1 < argc) o->library = argv[++i];
        else if (a == "--md5") o->md5 = true;
        else if (a == "--frame-md5") o->frame_md5 = true;
        else if (a == "--full-quality") o->full_quality = true;
        else if (a == "--mvc") o->mvc = true;
        else if (a == "--quiet") o->quiet = true;
        else if (a == "--show-skipped") o->show_skipped = true;
        else if (a == "--threads" && value(1, 1024, &v)) o->threads = int(v);
        else if (a == "--skip-level" && value(0, 5, &v)) o->skip_level = int(v);
        else if (a == "--decode-mode" && value(0, 0x7fffffff, &v)) o->decode_mode = int(v);
        else if (a == "--sample-size" && value(1, 0x7fffffff, &v)) o->sample_size = size_t(v);
        else if (!a.empty() && a[0] == '-' && a != "-") return false;
        else if (o->input.empty()) o->input = a;
        else return false;
    }
    return !o->input.empty();
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* data) {
    FILE* f = path == "-" ? stdin : fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) data->insert(data->end(), buf, buf + n);
    bool ok = !ferror(f);
    if (f != stdin) fclose(f);
    return ok;
}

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
    const size_t first = size_t(getpid()) % cpus.size();
    for (int i = 0; i < n && i < int(cpus.size()); ++i) CPU_SET(cpus[(first + size_t(i)) % cpus.size()], &keep);
    return sched_setaffinity(0, sizeof(keep), &keep) == 0;
}

std::string DefaultLibrary(const char* argv0) {
    char self[4096];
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

void OnBufferWait(void* host);

// The host side of DecoderCallback: the decoder may call it from its own threads. Event 1
// with the value 1 says a data call waits for a free picture buffer.
void OnDecoderEvent(void* host, uint32_t event, void* data) {
    if (event == kEventPicture && data && *static_cast<const int32_t*>(data) == 1) OnBufferWait(host);
}

struct Counters {
    long frames = 0;
    long shown = 0;
    long skipped = 0;
    int width = 0;
    int height = 0;
};

class Host {
public:
    Host(const Options& o, IVideoDecoder* dec, FILE* report)
        : o_(o), dec_(dec), report_(report), pump_([this] {
              while (Request(kRequestPicture)) {
              }
          }) {}

    void WakePump() { pump_.Wake(); }
    // Before the decoder goes: no request of the second thread may reach it then.
    void StopPump() { pump_.Stop(); }

    bool Open() {
        if (!sink_.Open(o_.output)) return false;
        if (o_.mvc && !view1_.Open(SecondViewPath(o_.output))) return false;
        sink_.SetHashing(o_.md5, o_.frame_md5);
        view1_.SetHashing(o_.md5, o_.frame_md5);
        return true;
    }

    // One output request; true when a picture came back. Requests of both threads take
    // their pictures one at a time, in output order.
    bool Request(uint32_t request) {
        std::lock_guard<std::mutex> lock(take_mutex_);
        InputSample in{};
        in.start_time = -1;
        in.duration = -1;
        in.skip_level = o_.skip_level;
        SampleOutput out{};
        out.request = request;
        out.caption_buffer = captions_;
        dec_->DecodeSample(&in, &out);
        waiting_ = out.frames_waiting;
        uint32_t result = out.result & 3;
        if (result == kResultNoPicture) return false;
        TakePicture(out, result);
        dec_->EndDisplaySurface(out.id);
        return true;
    }

    void Feed(const uint8_t* data, size_t size, int64_t time) {
        InputSample in{};
        in.data = data;
        in.length = uint32_t(size);
        in.start_time = time;
        in.skip_level = o_.skip_level;
        in.duration = kFrameDuration;
        SampleOutput out{};
        out.request = kRequestData;
        dec_->DecodeSample(&in, &out);
        while (Request(kRequestPicture)) {
        }
    }

    void Finish() {
        InputSample in{};
        in.start_time = -1;
        in.duration = -1;
        SampleOutput out{};
        out.request = kRequestEndOfStream;
        dec_->DecodeSample(&in, &out);
        // Draining may answer nothing once while pictures still wait; stop after a few
        // empty answers in a row.
        int empty = 0;
        while (empty < 4) {
            if (Request(kRequestDrainPicture))
                empty = 0;
            else if (waiting_ > 0)
                ++empty;
            else
                break;
        }
    }

    const Counters& counters() const { return c_; }  // once the pictures are all taken
    long frames() {
        std::lock_guard<std::mutex> lock(take_mutex_);
        return c_.frames;
    }
    PictureSink& sink() { return sink_; }
    PictureSink& view1() { return view1_; }
    bool write_failed() const { return sink_.failed() || view1_.failed(); }

    static constexpr int64_t kFrameDuration = 400000;  // 25 pictures a second, 100 ns units

private:
    void TakePicture(const SampleOutput& out, uint32_t result) {
        long index = c_.frames++;
        if (result == kResultShow) ++c_.shown;
        else ++c_.skipped;
        c_.width = out.width;
        c_.height = out.height;
        std::string md5 = "-";
        if ((result == kResultShow || o_.show_skipped) && out.planes[0] && sink_.active()) {
            md5 = sink_.Write(out.planes[0], out.planes[1], out.planes[2], out.pitch, out.width,
                              out.height);
            if (o_.mvc && out.view1_planes[0])
                view1_.Write(out.view1_planes[0], out.view1_planes[1], out.view1_planes[2],
                             out.pitch, out.width, out.height);
        }
        if (o_.frame_md5)
            fprintf(report_, "frame=%ld result=%u size=%dx%d time=%lld md5=%s\n", index, result,
                    out.width, out.height, static_cast<long long>(out.output_time), md5.c_str());
    }

    const Options& o_;
    IVideoDecoder* dec_;
    FILE* report_;
    PictureSink sink_;
    PictureSink view1_;
    Counters c_;
    int32_t waiting_ = 0;
    uint8_t captions_[1024] = {};
    std::mutex take_mutex_;
    PicturePump pump_;  // last: its thread starts once the rest is built
};

void OnBufferWait(void* host) { static_cast<Host*>(host)->WakePump(); }

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseArgs(argc, argv, &o)) {
        Usage();
        return 2;
    }
    FILE* report = o.output == "-" ? stderr : stdout;
    std::vector<uint8_t> stream;
    if (!ReadFile(o.input, &stream)) {
        fprintf(stderr, "qbh264dec: cannot read %s\n", o.input.c_str());
        return 1;
    }
    if (o.threads > 0 && !RestrictProcessors(o.threads)) {
        fprintf(stderr, "qbh264dec: cannot restrict to %d processors\n", o.threads);
        return 1;
    }
    std::string lib = o.library.empty() ? DefaultLibrary(argv[0]) : o.library;
    void* module = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        fprintf(stderr, "qbh264dec: cannot load %s: %s\n", lib.c_str(), dlerror());
        return 1;
    }
    auto create = reinterpret_cast<CreateH264DecoderFn>(dlsym(module, "CreateH264Decoder"));
    IVideoDecoder* dec = nullptr;
    if (!create || create(&dec) != 0 || !dec) {
        fprintf(stderr, "qbh264dec: no decoder\n");
        return 1;
    }
    int status = 0;
    {
        Host host(o, dec, report);
        DecoderConfig config{};
        config.mode_flags = kModeSoftware;
        config.callback = OnDecoderEvent;
        config.callback_context = &host;
        dec->InitDecoder(&config);
        if (o.decode_mode >= 0) dec->SetDecodeMode(uint32_t(o.decode_mode));
        uint32_t one = 1;
        if (o.full_quality) {
            dec->SetParameter(kParamFullQuality, &one, nullptr);
            dec->SetParameter(kParamDeblockLargePictures, &one, nullptr);
        }
        if (o.mvc) dec->SetParameter(kParamMvcMode, &one, nullptr);
        if (!host.Open()) {
            fprintf(stderr, "qbh264dec: cannot write %s\n", o.output.c_str());
            status = 1;
        } else {
            const bool progress = !o.quiet && isatty(2);
            auto t0 = std::chrono::steady_clock::now();
            auto last_shown = t0;
            std::vector<ByteRange> samples = o.sample_size ? SplitFixedSize(stream.size(), o.sample_size)
                                                           : SplitAccessUnits(stream.data(), stream.size());
            int64_t time = 0;
            for (const ByteRange& s : samples) {
                host.Feed(stream.data() + s.offset, s.size, time);
                time += Host::kFrameDuration;
                if (progress) {
                    auto now = std::chrono::steady_clock::now();
                    if (now - last_shown > std::chrono::milliseconds(250)) {
                        double sec = std::chrono::duration<double>(now - t0).count();
                        const long frames = host.frames();
                        fprintf(stderr, "\rframes=%ld fps=%.1f", frames, sec > 0 ? frames / sec : 0.0);
                        last_shown = now;
                    }
                }
            }
            host.Finish();
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (progress) fprintf(stderr, "\r\033[K");
            const Counters& c = host.counters();
            if (o.md5) {
                fprintf(report, "md5=%s\n", host.sink().StreamMd5().c_str());
                if (o.mvc) fprintf(report, "md5_view1=%s\n", host.view1().StreamMd5().c_str());
            }
            if (!o.quiet)
                fprintf(report, "frames=%ld shown=%ld skipped=%ld size=%dx%d seconds=%.3f fps=%.1f\n",
                        c.frames, c.shown, c.skipped, c.width, c.height, seconds,
                        seconds > 0 ? c.frames / seconds : 0.0);
            if (host.write_failed()) {
                fprintf(stderr, "qbh264dec: writing the output failed\n");
                status = 1;
            }
        }
        // The callback names the host: the decoder goes before it.
        host.StopPump();
        dec->Close();
        dec->Delete();
    }
    fflush(stdout);
    dlclose(module);
    return status;
}
