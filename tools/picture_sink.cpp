/*
 * Write sends a picture's rows, luma, then cb, then cr, through Put, which gives the same bytes to
 * the stream MD5, the picture's MD5 and the file. YUV4MPEG2 header and frame lines go straight to
 * the file, so the hashes are the same for both formats. After a failed write the file gets no
 * more bytes, but hashing goes on.
 */
#include "tools/picture_sink.h"

#include <cerrno>
#include <cstring>

std::string Y4mHeader(int width, int height, const Y4mFormat& f) {
    char line[160];
    snprintf(line, sizeof(line), "YUV4MPEG2 W%d H%d F%llu:%llu I%c A%u:%u C420mpeg2\n", width, height,
             static_cast<unsigned long long>(f.rate_num), static_cast<unsigned long long>(f.rate_den),
             f.interlacing, f.sar_width, f.sar_height);
    return line;
}

PictureSink::~PictureSink() { Close(); }

bool PictureSink::Open(const std::string& path, bool y4m) {
    if (path.empty()) return true;
    if (path == "-") {
        file_ = stdout;
    } else {
        file_ = fopen(path.c_str(), "wb");
        if (!file_) {
            error_ = strerror(errno);
            return false;
        }
        own_ = true;
    }
    // The size test keeps size() - 4 from wrapping on a short name.
    y4m_ = y4m || (path.size() >= 4 && path.compare(path.size() - 4, 4, ".y4m") == 0);
    return true;
}

bool PictureSink::Close() {
    // With no file open, as on the destructor's call after an earlier Close, the answer still
    // tells of a past failure.
    if (!file_) return !failed_;
    // Buffered bytes may fail to reach the disk only now, so this result counts as a write error
    // too. stdout is flushed but left open.
    if (own_ ? fclose(file_) != 0 : fflush(file_) != 0) Fail();
    file_ = nullptr;
    return !failed_;
}

void PictureSink::Fail() {
    // Only the first failure sets the text; a later errno would hide the cause.
    if (!failed_) error_ = strerror(errno);
    failed_ = true;
}

void PictureSink::Put(const uint8_t* p, size_t n) {
    if (hash_stream_) md5_.Update(p, n);
    if (frame_md5_) frame_md5_->Update(p, n);
    if (file_ && !failed_ && fwrite(p, 1, n, file_) != n) Fail();
}

std::string PictureSink::Write(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int pitch,
                               int width, int height) {
    if (file_ && y4m_ && !failed_) {
        if (!header_done_) {
            if (fputs(Y4mHeader(width, height, format_).c_str(), file_) < 0) Fail();
            header_done_ = true;
        }
        if (fputs("FRAME\n", file_) < 0) Fail();
    }
    Md5 frame;
    frame_md5_ = hash_frame_ ? &frame : nullptr;
    for (int r = 0; r < height; ++r) Put(y + ptrdiff_t(r) * pitch, size_t(width));
    // Odd sizes round up: a 5x3 picture has 3x2 chroma planes.
    const int cw = (width + 1) / 2, ch = (height + 1) / 2, cp = pitch / 2;
    for (const uint8_t* plane : {cb, cr})
        for (int r = 0; r < ch; ++r) Put(plane + ptrdiff_t(r) * cp, size_t(cw));
    frame_md5_ = nullptr;
    return hash_frame_ ? frame.HexDigest() : std::string("-");
}

std::string SecondViewPath(const std::string& path) {
    if (path.empty() || path == "-") return path;
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    // A dot in a directory name or at the start of the file name begins no extension: "a.b/c"
    // gives "a.b/c.view1".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0 ||
        (slash != std::string::npos && dot == slash + 1))
        return path + ".view1";
    return path.substr(0, dot) + ".view1" + path.substr(dot);
}
