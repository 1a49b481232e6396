/*
 * Reads a file or standard input through stdio, counting the bytes and keeping the system's reason
 * for a failure; Open must succeed before Read.
 */
#include "tools/input_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

InputReader::~InputReader() {
    if (file_ && own_) fclose(file_);
}

bool InputReader::Open(const std::string& path) {
    if (path == "-") {
        file_ = stdin;
    } else {
        file_ = fopen(path.c_str(), "rb");
        if (!file_) {
            error_ = strerror(errno);
            return false;
        }
        own_ = true;
    }
    struct stat st;
    if (fstat(fileno(file_), &st) == 0) {
        // On Linux fopen opens a directory for reading without complaint, so it is refused here.
        if (S_ISDIR(st.st_mode)) {
            error_ = strerror(EISDIR);
            return false;
        }
        if (S_ISREG(st.st_mode)) size_ = uint64_t(st.st_size);
    }
    return true;
}

size_t InputReader::Read(uint8_t* buf, size_t n) {
    const size_t got = fread(buf, 1, n, file_);
    consumed_ += got;
    // A count of 0 is also the normal end; ferror tells them apart.
    if (got == 0 && ferror(file_)) error_ = strerror(errno);
    return got;
}
