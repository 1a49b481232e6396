// The host program's command line: what it asks for (Options), and the tables of options
// the parser and --help read. A feature with options of its own keeps its table in a
// file of its own and lists it in OptionTables().
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

struct Options {
    std::string input;         // "-" is standard input
    std::string output;        // "" writes nothing, "-" standard output
    std::string view1_output;  // second view; "" derives it from output
    std::string library;
    bool y4m = false;  // YUV4MPEG2 (also when the output name ends in .y4m)
    bool md5 = false;
    bool frame_md5 = false;
    bool full_quality = false;
    bool mvc = false;
    bool quiet = false;
    bool show_skipped = false;
    bool help = false;
    bool version = false;
    int verbosity = 0;  // each -v shows one more trace level
    int threads = 0;
    int skip_level = 0;
    int decode_mode = -1;
    size_t sample_size = 0;
    std::string accel;                    // --accel: "" decodes in software
    std::string accel_adapter = "other";  // --accel-adapter
    int private_guid = 1;                 // --private-guid
};

struct OptionSpec {
    const char* name;   // "--threads"
    const char* alias;  // "-t", or null
    const char* value;  // the value's name in --help ("N"), null for a flag
    const char* help;
    // Takes the value (null for a flag); answers "" or what is wrong with it.
    std::string (*apply)(Options& o, const char* value);
};

struct OptionTable {
    const OptionSpec* specs;
    size_t count;
};

// Every table, in --help order.
std::vector<OptionTable> OptionTables();

// "" and o filled, or the message naming the argument at fault.
std::string ParseArgs(int argc, char** argv, const std::vector<OptionTable>& tables, Options* o);

void PrintHelp(FILE* f, const std::vector<OptionTable>& tables);

// A whole number from lo to hi, or "" with what is allowed; for option tables.
std::string ParseIntValue(const char* s, long lo, long hi, long* v);
