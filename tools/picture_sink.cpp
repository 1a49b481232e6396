#include "tools/picture_sink.h"

PictureSink::~PictureSink() {
    if (file_ && own_) fclose(file_);
    else if (file_) fflush(file_);
}

bool PictureSink::Open(const std::string& path) {
    if (path.empty()) return true;
    if (path == "-") {
        file_ = stdout;
    } else {
        file_ = fopen(path.c_str(), "wb");
        own_ = true;
        if (!file_) return false;
    }
    y4m_ = path.size() >= 4 && path.compare(path.size() - 4, 4, ".y4m") == 0;
    return true;
}

void PictureSink::Put(const uint8_t* p, size_t n) {
    if (hash_stream_) md5_.Update(p, n);
    if (frame_md5_) frame_md5_->Update(p, n);
    if (file_ && fwrite(p, 1, n, file_) != n) failed_ = true;
}

std::string PictureSink::Write(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int pitch,
                               int width, int height) {
    if (file_ && y4m_) {
        if (!header_done_) {
            fprintf(file_, "YUV4MPEG2 W%d H%d F25:1 Ip A1:1 C420jpeg\n", width, height);
            header_done_ = true;
        }
        fputs("FRAME\n", file_);
    }
    Md5 frame;
    frame_md5_ = hash_frame_ ? &frame : nullptr;
    for (int r = 0; r < height; ++r) Put(y + ptrdiff_t(r) * pitch, size_t(width));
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
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0 ||
        (slash != std::string::npos && dot == slash + 1))
        return path + ".view1";
    return path.substr(0, dot) + ".view1" + path.substr(dot);
}
