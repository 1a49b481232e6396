/*
 * Fills an Options from the command line by way of option tables, the core one here and the one
 * AccelOptionTable returns. ParseArgs looks up each name with Find and runs the entry's apply
 * function, which stores the value or answers what is wrong with it. PrintHelp walks the same
 * tables, so a new entry is both parsed and listed without further code. Errors travel up as
 * strings, and an empty string means success.
 */
#include "tools/host_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/accel_options.h"

// Writes *v only on success. The whole string must be used up: "12" passes, while "12k" leaves end
// at the k and is refused. An empty string also leaves end on the final zero, so it needs the test
// of s[0]. errno is cleared first because strtol does not reset it when it succeeds.
std::string ParseIntValue(const char* s, long lo, long hi, long* v) {
    char* end = nullptr;
    errno = 0;
    const long x = strtol(s, &end, 10);
    const std::string allowed = "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
    if (!s[0] || *end || errno == ERANGE) return "'" + std::string(s) + "' is not a number; allowed: " + allowed;
    if (x < lo || x > hi) return "'" + std::string(s) + "' is out of range; allowed: " + allowed;
    *v = x;
    return "";
}

namespace {

// Stores a whole number from lo to hi into *field, or answers what is allowed.
template <typename T>
std::string SetNumber(const char* s, long lo, long hi, T* field) {
    // The field keeps its old value on an error. The bounds must fit T, since the cast would
    // otherwise change the number silently.
    long v = 0;
    std::string e = ParseIntValue(s, lo, hi, &v);
    if (e.empty()) *field = T(v);
    return e;
}

// A null value name makes an entry a flag, whose function gets a null value and must not read it.
// The lambdas capture nothing, which is what lets them convert to the plain function pointers of
// OptionSpec.
const OptionSpec kCoreOptions[] = {
    {"--output", "-o", "FILE",
     "write the pictures to FILE: cropped 8-bit 4:2:0 planes,\n"
     "YUV4MPEG2 when FILE ends in .y4m or with --y4m;\n"
     "'-' is standard output",
     [](Options& o, const char* v) { o.output = v; return std::string(); }},
    {"--y4m", nullptr, nullptr, "write YUV4MPEG2 whatever the output name\n(e.g. -o - --y4m)",
     [](Options& o, const char*) { o.y4m = true; return std::string(); }},
    {"--md5", nullptr, nullptr, "print md5=<hex> of exactly the output's plane bytes",
     [](Options& o, const char*) { o.md5 = true; return std::string(); }},
    {"--frame-md5", nullptr, nullptr,
     "a line per output picture:\n"
     "  frame=I result=R size=WxH time=T md5=<hex>\n"
     "I: output index from 0; R: 1 show, 2 skip; T: the\n"
     "output time the library reports, in 100 ns units:\n"
     "the start time of the sample that began the picture\n"
     "(decode order, so it need not rise), '-' for none",
     [](Options& o, const char*) { o.frame_md5 = true; return std::string(); }},
    {"--full-quality", nullptr, nullptr, "exact decoding of every picture (no speed\ntrade-offs)",
     [](Options& o, const char*) { o.full_quality = true; return std::string(); }},
    {"--threads", nullptr, "N", "decode on N processors (1 to 1024; default: all)",
     [](Options& o, const char* v) { return SetNumber(v, 1, 1024, &o.threads); }},
    {"--skip-level", nullptr, "L",
     "skip level of every sample, 0 to 5 (0 decodes\neverything, 5 intra pictures only)",
     [](Options& o, const char* v) { return SetNumber(v, 0, 5, &o.skip_level); }},
    {"--decode-mode", nullptr, "M", "output delay mode: 0 (default), 1 or 2 (shorter)",
     [](Options& o, const char* v) { return SetNumber(v, 0, 2, &o.decode_mode); }},
    {"--mvc", nullptr, nullptr,
     "two-view decoding; the second view goes to\n"
     "FILE.view1.EXT or --view1 (md5_view1=)",
     [](Options& o, const char*) { o.mvc = true; return std::string(); }},
    {"--view1", nullptr, "FILE",
     "where the second view goes with --mvc ('-':\n"
     "standard output, when the first view does not go\n"
     "there); with -o - and no --view1 it is only hashed",
     [](Options& o, const char* v) { o.view1_output = v; return std::string(); }},
    {"--sample-size", nullptr, "N",
     "hand the library samples of N bytes (1 to\n"
     "2147483647) instead of access units",
     [](Options& o, const char* v) { return SetNumber(v, 1, 0x7fffffff, &o.sample_size); }},
    {"--show-skipped", nullptr, nullptr, "also write pictures returned as 'skip'",
     [](Options& o, const char*) { o.show_skipped = true; return std::string(); }},
    {"--library", nullptr, "PATH", "the libQBH264Vid.so to load (default: the one\nbeside qbh264dec)",
     [](Options& o, const char* v) { o.library = v; return std::string(); }},
    {"--verbose", "-v", nullptr,
     "more of the library's log on standard error:\n"
     "level 4 once, level 5 twice (default: level 3 and\n"
     "below, what was refused or lost)",
     [](Options& o, const char*) {
         // Counts repeats, so "-v -v" gives 2. Names are matched whole, and "-vv" is not split
         // into two flags.
         ++o.verbosity;
         return std::string();
     }},
    {"--quiet", "-q", nullptr, "no progress, no log lines and no summary line",
     [](Options& o, const char*) { o.quiet = true; return std::string(); }},
    {"--version", nullptr, nullptr, "print the version and exit",
     [](Options& o, const char*) { o.version = true; return std::string(); }},
    {"--help", "-h", nullptr, "print this help and exit",
     [](Options& o, const char*) { o.help = true; return std::string(); }},
};

// The first match wins, so a name repeated in a later table is never reached. The pointer leads
// into the table's own array, not into the vector, and null means no such option.
const OptionSpec* Find(const std::vector<OptionTable>& tables, const std::string& name) {
    for (const OptionTable& t : tables)
        for (size_t i = 0; i < t.count; ++i)
            if (name == t.specs[i].name || (t.specs[i].alias && name == t.specs[i].alias)) return &t.specs[i];
    return nullptr;
}

}  // namespace

std::vector<OptionTable> OptionTables() {
    return {{kCoreOptions, sizeof(kCoreOptions) / sizeof(kCoreOptions[0])}, AccelOptionTable()};
}

// Options are applied as they are met, so a later one overrides an earlier one and *o is partly
// filled when an error comes back. Example: "--threads 4 in.264" takes "4" along with the option
// at i = 1, and the loop goes on with in.264 as the input.
std::string ParseArgs(int argc, char** argv, const std::vector<OptionTable>& tables, Options* o) {
    bool options_done = false;  // after "--" every argument is an input name
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (!options_done && a == "--") {
            options_done = true;
            continue;
        }
        // A lone "-" is an input name here, not an option. The empty string must be tested before
        // a[0]; it is stored as the input and ends in the "no INPUT" message unless a name
        // follows.
        if (options_done || a == "-" || a.empty() || a[0] != '-') {
            if (!o->input.empty())
                return "unexpected argument '" + a + "': only one INPUT is allowed (already '" + o->input + "')";
            o->input = a;
            continue;
        }
        std::string name = a, inline_value;
        bool has_inline = false;
        // Only names with two dashes are split, and at the first '=': "--output=a=b" gives the
        // value "a=b". "-o=x" is looked up whole.
        const size_t eq = a.find('=');
        if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            inline_value = a.substr(eq + 1);
            has_inline = true;
        }
        const OptionSpec* spec = Find(tables, name);
        if (!spec) return "unknown option '" + a + "' (see --help)";
        const char* value = nullptr;
        if (spec->value) {
            if (has_inline) {
                // Points into a string that lives for this turn of the loop only, so apply must
                // copy what it keeps.
                value = inline_value.c_str();
            } else if (i + 1 < argc) {
                // The next argument is taken whatever it looks like, so "-o -" works and "-o
                // --y4m" names a file "--y4m".
                value = argv[++i];
            } else {
                return name + " needs a value (" + spec->value + ")";
            }
        } else if (has_inline) {
            return name + " takes no value";
        }
        std::string e = spec->apply(*o, value);
        if (!e.empty()) return name + ": " + e;
    }
    // Checked after the loop, so --help needs no input, but a wrong option beside it is still
    // reported.
    if (o->help || o->version) return "";
    if (o->input.empty()) return "no INPUT given (a file name, or '-' for standard input)";
    return "";
}

void PrintHelp(FILE* f, const std::vector<OptionTable>& tables) {
    fputs(
        "usage: qbh264dec [options] INPUT\n"
        "Decodes an H.264 Annex B byte stream (start-code delimited, as in .264/.h264\n"
        "files) with libQBH264Vid.so. INPUT '-' reads standard input; the input is read\n"
        "in pieces, so a stream of any length decodes in constant memory. MP4 and MKV\n"
        "files hold H.264 without start codes; extract the stream first:\n"
        "  ffmpeg -i in.mp4 -c copy -bsf:v h264_mp4toannexb out.264\n"
        "\noptions:\n",
        f);
    for (const OptionTable& t : tables) {
        for (size_t i = 0; i < t.count; ++i) {
            const OptionSpec& s = t.specs[i];
            std::string head = "  ";
            if (s.alias) head += std::string(s.alias) + ", ";
            head += s.name;
            if (s.value) head += std::string(" ") + s.value;
            fprintf(f, "%-24s", head.c_str());
            // Help text starts at column 24. "  -o, --output FILE" has 19 characters and gets five
            // blanks; a head of 24 or more leaves no gap, so its text starts on the next line.
            if (head.size() >= 24) fprintf(f, "\n%24s", "");
            for (const char* p = s.help; *p; ++p) {
                fputc(*p, f);
                // Indents the continued line, so the tables hold bare line breaks and no blanks of
                // their own.
                if (*p == '\n') fprintf(f, "%24s", "");
            }
            fputc('\n', f);
        }
    }
    fputs(
        "\nThe last line is frames=N shown=S skipped=K size=WxH seconds=T fps=F (on standard\n"
        "error when the pictures go to standard output). Exit status: 0 when pictures were\n"
        "decoded, 1 when none was, reading or writing failed or (--accel) a check of the\n"
        "accelerator failed, 2 for a bad command line.\n",
        f);
}
