/*
 * Feeds a stream to the decoder in samples and records what each output picture looked like.
 * FeedStream works out which units each sample completes and what time they carry; Feeder turns
 * them into records, holds prefix bytes back for the next slice unit, and gathers the pictures.
 * The caller owns the decoder, which must be ready before the call and is not deleted here. Output
 * is requested only after a sample that completed a unit, and drained at the end.
 */
#include "support/sw_feeder.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "decoder/h264_decoder.h"
#include "decoder/h264dec_api.h"
#include "tools/access_unit_splitter.h"
#include "tools/md5.h"

namespace {

class Feeder {
public:
    Feeder(H264Decoder* d, const FeedOptions& o) : d_(d), o_(o) {}

    void Unit(const uint8_t* p, size_t n, int64_t time) {
        // The header byte follows the start code.
        size_t h = 0;
        while (h + 2 < n && !(p[h] == 0 && p[h + 1] == 0 && p[h + 2] == 1)) ++h;
        // Skips the three bytes 0, 0, 1. For 00 00 00 01 65 the search stops at h = 1, so the
        // header is p[4] = 0x65 and the type 5.
        h += 3;
        if (h >= n) return;
        const uint32_t type = p[h] & 31;
        if (type == 14) {
            if (h + 3 < n) {
                prefix_flag_ = 1;
                std::memcpy(prefix_, p + h + 1, 3);
            }
            return;
        }
        // The decoder rewrites the unit in place, as it may the front end's buffer.
        std::vector<uint8_t> copy(p, p + n);
        SwDecodeRecord r{};
        r.data = copy.data();
        r.size = uint32_t(copy.size());
        r.start_time = time;
        r.skip_level = o_.skip_level;
        r.request = kSwRequestUnits;
        // Only slice units take the prefix and clear it; a unit of another type in between leaves
        // it pending.
        if (type == 1 || type == 5) {
            r.prefix_flag = prefix_flag_;
            std::memcpy(r.prefix_bytes, prefix_, 3);
            prefix_flag_ = 0;
        }
        H264DEC_Decode(d_, &r);
    }

    bool Request(uint32_t request) {
        SwDecodeRecord r{};
        r.request = request;
        r.start_time = -1;
        r.skip_level = o_.skip_level;
        r.caption_buffer = captions_;
        H264DEC_Decode(d_, &r);
        waiting_ = r.frames_waiting;
        if (r.result == 0) return false;
        FedPicture p;
        p.result = r.result;
        p.time = r.start_time;
        p.width = r.cropped_width;
        p.height = r.cropped_height;
        p.second_view = r.view1_planes[0] != nullptr;
        p.caption_bytes = r.caption_bytes;
        p.sample = samples_;
        if (o_.picture_md5 && r.planes[0]) {
            Md5 md5;
            for (int plane = 0; plane < 3; ++plane) {
                // Chroma has half the width, height and pitch of luma: a 1920x1080 picture hashes
                // 540 rows of 960 bytes for each of Cb and Cr. Going row by row keeps the padding
                // beyond the cropped width out of the digest.
                const int shift = plane ? 1 : 0;
                const int32_t pitch = r.pitch >> shift;
                for (int32_t y = 0; y < (r.cropped_height >> shift); ++y)
                    md5.Update(r.planes[plane] + y * pitch, size_t(r.cropped_width >> shift));
            }
            p.md5 = md5.HexDigest();
        }
        out_.push_back(p);
        if (o_.on_output) o_.on_output(r);
        if (!o_.keep || !o_.keep(r)) H264DEC_ReleaseFrame(d_, r.dpb_index);
        return true;
    }

    void EndOfStream() {
        SwDecodeRecord r{};
        r.request = kSwRequestEndOfStream;
        r.start_time = -1;
        r.skip_level = o_.skip_level;
        H264DEC_Decode(d_, &r);
        int empty = 0;
        // A picture resets the count, so only four empty replies in a row, or one with no frames
        // waiting, end the drain.
        while (empty < 4) {
            if (Request(kSwRequestDrainOutput))
                empty = 0;
            else if (waiting_ > 0)
                ++empty;
            else
                break;
        }
    }

    uint32_t samples_ = 0;
    std::vector<FedPicture> out_;

private:
    H264Decoder* d_;
    FeedOptions o_;
    uint8_t prefix_flag_ = 0;
    uint8_t prefix_[3] = {};
    int32_t waiting_ = 0;
    uint8_t captions_[3 * 257] = {};
};

}  // namespace

std::vector<FedPicture> FeedStream(H264Decoder* decoder, const std::vector<uint8_t>& stream,
                                   const FeedOptions& options) {
    Feeder f(decoder, options);
    const std::vector<ByteRange> units = FindNalUnits(stream.data(), stream.size());
    const std::vector<ByteRange> samples = options.sample_size
                                               ? SplitFixedSize(stream.size(), options.sample_size)
                                               : SplitAccessUnits(stream.data(), stream.size());
    // Unit i is complete once the start code of unit i + 1 has arrived whole; it takes the
    // time of the sample that held its header byte.
    size_t next = 0;
    std::vector<int64_t> unit_time(units.size(), -1);
    size_t timed = 0;
    int64_t time = 0;
    for (const ByteRange& s : samples) {
        const size_t end = s.offset + s.size;
        // The header byte sits at offset + 3. With 100-byte samples, a unit at offset 98 has its
        // header at 101, so it takes the time of the second sample although its start code began
        // in the first.
        for (; timed < units.size() && units[timed].offset + 3 < end; ++timed)
            if (units[timed].offset + 3 >= s.offset) unit_time[timed] = time;
        bool fed = false;
        while (next < units.size()) {
            const bool last = next + 1 == units.size();
            // If the next unit starts at 250, this one is held until a sample reaches byte 253;
            // the last unit waits for the end of the stream.
            const size_t complete_at = last ? stream.size() : units[next + 1].offset + 3;
            if (complete_at > end) break;
            f.Unit(stream.data() + units[next].offset, units[next].size, unit_time[next]);
            ++next;
            fed = true;
        }
        // Counted before output is requested, so a picture's sample number includes the sample
        // that brought it out.
        ++f.samples_;
        time += options.frame_duration;
        if (options.settle) {
            // After ten seconds the wait gives up and feeding goes on, so a stalled worker cannot
            // hang the loop here.
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!decoder->QueueIdle() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (options.after_sample) options.after_sample(f.samples_);
        if (options.max_samples && f.samples_ >= options.max_samples) {
            // Keeps the loop after this one from feeding the dropped units; pictures still pending
            // come out in the drain.
            next = units.size();
            break;
        }
        if (fed)
            while (f.Request(kSwRequestOutput)) {
            }
    }
    for (; next < units.size(); ++next)
        f.Unit(stream.data() + units[next].offset, units[next].size, unit_time[next]);
    f.EndOfStream();
    return f.out_;
}
