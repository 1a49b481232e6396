/*
 * Turns fuzzer bytes into whole decoding sessions and names the first broken promise it sees. Both
 * entry functions read settings from the leading bytes, cut or assemble samples, and drive one
 * FuzzHost through Create, Configure, Feed, Finish and Destroy. Feed hands over a sample and then
 * takes pictures until none is left; a picture is checked, read in full and given back at once or
 * after a short hold. The decoder's callback can wake the pump, whose thread takes pictures while
 * a data call waits, so the picture state is shared under host_mutex_.
 */
#include "support/fuzz_host.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>

#include "support/scoped_processors.h"
#include "tools/access_unit_splitter.h"
#include "tools/picture_pump.h"

namespace {

constexpr int64_t kNoTime = -1;
constexpr int64_t kFrameTime = 400000;
// Pictures one output request loop may bring back before the output is taken to be
// running away (far more than any picture buffer holds).
constexpr int kMaxPicturesPerRequestLoop = 256;
constexpr int kMaxDrainRequests = 4096;

// Deterministic choices from the input's seed (splitmix64).
class Choices {
public:
    explicit Choices(uint64_t seed) : s_(seed) {}
    uint32_t Next() {
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return uint32_t((z ^ (z >> 31)) >> 32);
    }
    // Gives 0 to n - 1. For n = 0 it gives 0 without drawing, so the sequence of later choices
    // does not move.
    uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }

private:
    uint64_t s_;
};

// Sum of all that OnEvent read, which gives those reads a visible use. It is atomic because
// several threads may add at once; no other data depends on it, so relaxed order is enough.
std::atomic<uint64_t> g_event_bytes{0};

void OnBufferWait(void* host);

// The host side of DecoderCallback; workers call it too. Every data block is read whole.
void OnEvent(void* context, uint32_t event, void* data) {
    // Null data is legal here: then the event number alone is counted.
    uint64_t sum = event;
    if (data) {
        switch (event) {
        case kEventDisplayDescription:
            for (int i = 0; i < 5; ++i) sum += static_cast<const uint32_t*>(data)[i];
            break;
        case kEventCodedSize:
            sum += static_cast<const uint32_t*>(data)[0] + static_cast<const uint32_t*>(data)[1];
            break;
        case kEventPicture:
        case kEventFilmGrain:
        case kEventFullRange:
            sum += *static_cast<const uint32_t*>(data);
            break;
        default:
            break;
        }
    }
    g_event_bytes.fetch_add(sum, std::memory_order_relaxed);
    // A data call waits for a free picture buffer (or dropped a picture).
    if (event == kEventPicture && data && *static_cast<const int32_t*>(data) == 1) OnBufferWait(context);
}

struct HostConfig {
    // -1 leaves the decoder's mode alone: Configure then makes no SetDecodeMode call.
    int decode_mode = -1;
    bool full_quality = false;
    bool deblock_large = false;
    bool mvc = false;
    bool intra_start = false;
    bool first_field_only = false;
    bool skip_nonref_bottom = false;
};

class FuzzHost {
public:
    FuzzHost(const LibraryExports& lib, bool use_table, size_t hold)
        : lib_(lib), use_table_(use_table), hold_(hold), pump_([this] {
              // Runs on the pump's thread. The lock keeps it apart from the host's own requests,
              // and dec_ is null before Create and after Destroy, when a wake must do nothing.
              std::lock_guard<std::recursive_mutex> host(host_mutex_);
              if (dec_) RequestAll(kRequestPicture);
          }) {}
    // The pump stops before the decoder goes. If the caller has already called Destroy, the second
    // call finds dec_ null and returns.
    ~FuzzHost() {
        pump_.Stop();
        Destroy();
    }

    // Takes no lock, since it is called from inside decoder calls and on worker threads.
    void WakePump() { pump_.Wake(); }

    bool Create() {
        std::lock_guard<std::recursive_mutex> lock(host_mutex_);
        if (use_table_) {
            // The table brings its own handle, which then serves as dec_. Calls that have no table
            // branch below, such as SetDecodeMode and Close, go through that same pointer as an
            // interface.
            if (!lib_.create_table || lib_.create_table(&table_, nullptr, nullptr) != 0) return false;
            dec_ = table_.handle;
        } else {
            if (!lib_.create || lib_.create(&dec_) != 0) return false;
        }
        return dec_ != nullptr;
    }

    void Configure(const HostConfig& c) {
        std::lock_guard<std::recursive_mutex> lock(host_mutex_);
        // Kept so that the reconfiguring event can apply the same settings again after Close.
        config_ = c;
        DecoderConfig dc{};
        dc.mode_flags = kModeSoftware;
        dc.callback = OnEvent;
        // OnBufferWait casts this context back to FuzzHost, so it must be this object and nothing
        // else.
        dc.callback_context = this;
        if (use_table_)
            table_.InitDecoder(dec_, &dc);
        else
            dec_->InitDecoder(&dc);
        if (c.decode_mode >= 0) dec_->SetDecodeMode(uint32_t(c.decode_mode));
        // Flags are sent when off as well as on, so the outcome does not rest on the decoder's
        // defaults or on an earlier configuration.
        SetFlag(kParamFullQuality, c.full_quality);
        SetFlag(kParamDeblockLargePictures, c.deblock_large);
        SetFlag(kParamMvcMode, c.mvc);
        SetFlag(kParamAllowIntraStart, c.intra_start);
        SetFlag(kParamFirstFieldOnly, c.first_field_only);
        SetFlag(kParamSkipNonRefBottomField, c.skip_nonref_bottom);
    }

    // One data call, then pictures asked for until none comes.
    void Feed(const uint8_t* data, size_t size, int64_t time, int32_t skip_level) {
        InputSample in{};
        in.data = data;
        in.length = uint32_t(size);
        in.start_time = time;
        in.skip_level = skip_level;
        in.duration = kFrameTime;
        SampleOutput out{};
        out.request = kRequestData;
        // A buffer of its own: while this data call runs, the pump may be in Request, which uses
        // captions_.
        uint8_t captions[1024] = {};
        out.caption_buffer = captions;
        // Called without host_mutex_. The call may wait for a free picture buffer, and one comes
        // free only when the pump takes pictures and returns them under that mutex; holding it
        // here would leave both waiting.
        Decode(&in, &out);
        std::lock_guard<std::recursive_mutex> lock(host_mutex_);
        if (out.consumed != in.length) Fault("a data call did not consume its sample");
        // Only the low two bits say whether a picture came; other bits of the result are ignored
        // here.
        if ((out.result & 3) != kResultNoPicture) Fault("a data call returned a picture");
        // Later requests repeat this level. Requests the pump made during the data call still
        // carried the level of the sample before.
        skip_level_ = skip_level;
        RequestAll(kRequestPicture);
    }

    // The host events a media player's own controls make.
    void Event(Choices& ch) {
        std::lock_guard<std::recursive_mutex> lock(host_mutex_);
        // The cases draw further choices of their own, so the number of draws depends on the case
        // taken. 0 to 9 are listed and 10 falls to the default.
        switch (ch.Below(11)) {
        case 0:  // seek
            // Held pictures go back before a full flush, a reset or a close. This empties held_,
            // so an id handed out anew afterwards is not taken for a second handing out of a held
            // picture.
            ReturnAll();
            Flush(1);
            Flush(0);
            break;
        case 1:  // flush begun, never ended: the decoder keeps going in its flushing state
            Flush(1);
            break;
        case 2:
            ReturnAll();
            Reset(0);
            break;
        case 3:
            ReturnAll();
            Reset(1);
            break;
        case 4:
            dec_->ResetTimestamps(ch.Below(2));
            break;
        case 5:
            RequestAll(kRequestDrainPicture);
            break;
        case 6:
            Request(kRequestEndOfStream);
            RequestAll(kRequestPicture);
            break;
        case 7:
            dec_->SetParameter(kParamClearSkipState, nullptr, nullptr);
            break;
        case 8:
            dec_->SetDecodeMode(ch.Below(3));
            break;
        case 9:  // reconfigured
            ReturnAll();
            dec_->Close();
            // Takes host_mutex_ again on the same thread, which is why the mutex is recursive.
            Configure(config_);
            break;
        default: {  // ids the decoder never handed out
            const uint32_t ids[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 64, 1000};
            // Goes straight to the decoder and leaves held_ alone, so the host's own account of
            // its pictures stays right.
            EndDisplay(ids[ch.Below(4)]);
            break;
        }
        }
    }

    // End of stream, then drained to the last picture.
    void Finish() {
        std::lock_guard<std::recursive_mutex> lock(host_mutex_);
        // A picture may already come with this request; Request has then taken it, so the answer
        // can be dropped.
        Request(kRequestEndOfStream);
        int empty = 0;
        for (int i = 0; i < kMaxDrainRequests; ++i) {
            const int32_t got = Request(kRequestDrainPicture);
            if (got) {
                empty = 0;
                continue;
            }
            // An empty answer ends the drain when no frames are reported waiting. If some are, up
            // to three empty answers in a row are put up with and the fourth ends it; a picture in
            // between starts the count again.
            if (waiting_ <= 0 || ++empty >= 4) {
                ReturnAll();
                return;
            }
        }
        Fault("draining never ends");
        ReturnAll();
    }

    void Destroy() {
        std::lock_guard<std::recursive_mutex> lock(host_mutex_);
        if (!dec_) return;
        ReturnAll();
        if (use_table_) {
            table_.ReSetDecoder(dec_, 1);
            table_.Delete(dec_);
        } else {
            dec_->Close();
            dec_->Delete();
        }
        // Cleared under the lock, so a pump pass that comes later finds no decoder and leaves.
        dec_ = nullptr;
    }

    IVideoDecoder* decoder() const { return dec_; }
    std::string fault() {
        // The pump's thread can record a fault too, so the string is copied under the lock.
        std::lock_guard<std::recursive_mutex> lock(host_mutex_);
        return fault_;
    }
    uint64_t checksum() const { return checksum_; }

private:
    void SetFlag(uint32_t id, bool on) {
        uint32_t v = on ? 1 : 0;
        int32_t out = 0;
        if (use_table_)
            table_.SetParameter(dec_, id, &v, &out);
        else
            dec_->SetParameter(id, &v, &out);
    }

    void Decode(InputSample* in, SampleOutput* out) {
        if (use_table_)
            table_.DecodeSample(dec_, in, out);
        else
            dec_->DecodeSample(in, out);
    }

    void EndDisplay(uint32_t id) {
        if (use_table_)
            table_.EndDisplaySurface(dec_, id);
        else
            dec_->EndDisplaySurface(id);
    }

    void Flush(uint32_t begin) {
        if (use_table_)
            table_.FlushDecoder(dec_, begin);
        else
            dec_->FlushDecoder(begin);
    }

    void Reset(uint32_t keep) {
        if (use_table_)
            table_.ReSetDecoder(dec_, keep);
        else
            dec_->ReSetDecoder(keep);
    }

    // One request; 1 when a picture came back.
    int32_t Request(uint32_t request) {
        // A request carries no data: the pointer is null, the length zero, and time and duration
        // are both -1.
        InputSample in{};
        in.start_time = kNoTime;
        in.duration = -1;
        in.skip_level = skip_level_;
        SampleOutput out{};
        out.request = request;
        out.caption_buffer = captions_;
        Decode(&in, &out);
        // Stored for empty answers too, because Finish decides by it whether to go on asking.
        waiting_ = out.frames_waiting;
        // The end unit bit may accompany any answer, so it is removed before the result is
        // compared with whole values.
        const uint32_t result = out.result & ~uint32_t(kResultEndUnitSeen);
        if (result == kResultNoPicture) return 0;
        if (result != kResultShow && result != kResultSkip) {
            Fault("a picture came with a result other than show or skip");
            return 0;
        }
        TakePicture(out);
        return 1;
    }

    void RequestAll(uint32_t request) {
        for (int i = 0; i < kMaxPicturesPerRequestLoop; ++i)
            if (!Request(request)) return;
        Fault("the output hands out pictures without end");
    }

    void TakePicture(const SampleOutput& out) {
        if (out.caption_bytes > 3 * 255) Fault("more caption bytes than the buffer's three blocks");
        // The search comes before the id is added; the other way round every picture would find
        // itself.
        if (std::find(held_.begin(), held_.end(), out.id) != held_.end())
            Fault("a picture was handed out again while the host still held it");
        // A picture without planes skips the size checks and the reading, but is still held and
        // given back like the others.
        if (out.planes[0]) {
            if (out.width <= 0 || out.height <= 0 || out.width > 4096 || out.height > 4096 || out.pitch < out.width) {
                Fault("a picture came with a size or pitch out of range");
            } else {
                ReadPlanes(out.planes, out);
                if (out.view1_planes[0]) ReadPlanes(out.view1_planes, out);
            }
        }
        held_.push_back(out.id);
        // With hold_ 0 the picture just added goes back at once. With hold_ 2 and pictures 5, 6
        // and 7, the third makes the list too long and 5, the oldest, goes back. The planes are
        // read before this, while the picture still belongs to the host.
        while (held_.size() > hold_) {
            EndDisplay(held_.front());
            held_.erase(held_.begin());
        }
    }

    // Every row of the three planes, as a renderer copies them.
    void ReadPlanes(uint8_t* const planes[3], const SampleOutput& out) {
        uint64_t sum = 0;
        // Chroma sizes round up: a width of 5 has 3 chroma columns. The second view is read with
        // the size and pitch of the first.
        const int w = out.width, h = out.height, cw = (w + 1) / 2, ch = (h + 1) / 2;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) sum += planes[0][ptrdiff_t(y) * out.pitch + x];
        for (int p = 1; p < 3; ++p) {
            if (!planes[p]) {
                Fault("a picture came without its chroma planes");
                continue;
            }
            for (int y = 0; y < ch; ++y)
                for (int x = 0; x < cw; ++x) sum += planes[p][ptrdiff_t(y) * (out.pitch / 2) + x];
        }
        checksum_ += sum;
    }

    void ReturnAll() {
        for (uint32_t id : held_) EndDisplay(id);
        held_.clear();
    }

    void Fault(const char* what) {
        // The first fault is kept, as later ones may only follow from it. Callers hold
        // host_mutex_.
        if (fault_.empty()) fault_ = what;
    }

    LibraryExports lib_;
    bool use_table_;
    size_t hold_;
    DecoderFunctionTable table_{};
    IVideoDecoder* dec_ = nullptr;
    HostConfig config_;
    // Ids not yet given back, oldest first; never more than hold_ once TakePicture is done.
    std::vector<uint32_t> held_;
    int32_t waiting_ = 0;
    int32_t skip_level_ = 0;
    uint64_t checksum_ = 0;
    std::string fault_;
    uint8_t captions_[1024] = {};
    // Guards the host's state against the pump; never held across a data call.
    std::recursive_mutex host_mutex_;
    PicturePump pump_;  // last: its thread starts once the rest is built
};

void OnBufferWait(void* host) { static_cast<FuzzHost*>(host)->WakePump(); }

struct Piece {
    size_t offset, size;
};

// Except for kind 0, which follows the access unit splitter, the pieces cover the stream in order
// without gaps. A fixed size of 38 cuts 100 bytes into 38, 38 and 24. The fixed size must be at
// least 1, or the loop would not advance.
std::vector<Piece> CutStream(const uint8_t* data, size_t size, uint32_t kind, size_t fixed, Choices& ch) {
    std::vector<Piece> pieces;
    if (size == 0) return pieces;
    if (kind == 0) {
        for (const ByteRange& r : SplitAccessUnits(data, size)) pieces.push_back({r.offset, r.size});
        return pieces;
    }
    if (kind == 6) return {{0, size}};
    // Largest random piece for kinds 3, 4, 5 and 7; the other entries are never looked up. Kind 3
    // gives pieces of 1 to 16 bytes.
    const uint32_t limits[] = {0, 1, 0, 16, 512, 4096, 0, 65536};
    for (size_t at = 0; at < size;) {
        size_t n = kind == 2 ? fixed : kind == 1 ? 1
                                                 : 1 + ch.Below(limits[kind]);
        n = std::min(n, size - at);
        pieces.push_back({at, n});
        at += n;
    }
    return pieces;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::vector<UnitFuzzBase> LoadUnitFuzzBases(const std::string& streams_dir) {
    // One stream per coding tool family: CAVLC and CABAC, B pictures, scaling matrices,
    // explicit weights, fields, MBAFF, slice groups, two views.
    const char* names[] = {"baseline_cavlc_200x120.264", "main_cabac_b.264", "high_cabac_cqm_jvt.264",
                           "wp_explicit_frame_cavlc.264", "paff_cavlc_b_temporal.264", "mbaff_cabac_b_temporal.264",
                           "fmo3_boxout.264", "mvc118_p.264"};
    constexpr size_t kAccessUnits = 4;
    std::vector<UnitFuzzBase> bases;
    for (const char* name : names) {
        std::vector<uint8_t> bytes = ReadFile(streams_dir + "/" + name);
        // A missing or empty file is passed over. The base byte of a unit input is taken modulo
        // the number of bases loaded, so a missing file changes which base an input picks.
        if (bytes.empty()) continue;
        const std::vector<ByteRange> aus = SplitAccessUnits(bytes.data(), bytes.size());
        const size_t n = std::min(aus.size(), kAccessUnits);
        UnitFuzzBase b;
        b.name = name;
        for (size_t i = 0; i < n; ++i) b.au_starts.push_back(aus[i].offset);
        // The copy ends with the last access unit kept and begins at the stream's first byte, so
        // the offsets in au_starts hold for it unchanged.
        b.bytes.assign(bytes.begin(), bytes.begin() + ptrdiff_t(aus[n - 1].offset + aus[n - 1].size));
        bases.push_back(std::move(b));
    }
    return bases;
}

std::string RunStreamFuzzInput(const LibraryExports& lib, const uint8_t* data, size_t size) {
    // Too short to hold the choices: nothing is run, and that counts as no fault.
    if (size < kStreamHeaderBytes) return "";
    const uint8_t* h = data;
    const uint8_t* stream = data + kStreamHeaderBytes;
    const size_t stream_size = size - kStreamHeaderBytes;
    // The seed is read low byte first. All later choices come from this one sequence, so adding or
    // reordering a draw changes what existing inputs do.
    Choices ch(uint64_t(h[4]) | uint64_t(h[5]) << 8 | uint64_t(h[6]) << 16 | uint64_t(h[7]) << 24);

    HostConfig c;
    c.decode_mode = (h[0] & 3) == 3 ? -1 : h[0] & 3;
    c.full_quality = h[0] & 4;
    c.deblock_large = h[0] & 8;
    c.mvc = h[0] & 16;
    c.intra_start = h[0] & 32;
    c.first_field_only = h[0] & 64;
    c.skip_nonref_bottom = h[0] & 128;
    const uint32_t cut_kind = h[1] & 7;
    const int processors = 1 + ((h[1] >> 3) & 3);
    const bool table = h[1] & 32;
    const bool hold = h[1] & 64;
    const bool loose_times = h[1] & 128;
    const uint32_t skip_kind = h[2] & 7;
    // 1 to 1148 bytes. For h[2] = 0x0A the skip kind is 2 and the upper bits give 1, so the size
    // is 38.
    const size_t fixed = 1 + size_t(h[2] >> 3) * 37;
    const uint32_t event_rate = h[3] & 15;

    // Declared before the host, so the processor count is set when the decoder is made and lasts
    // until the host is gone.
    ScopedProcessors cpus(processors);
    FuzzHost host(lib, table, hold ? 2 : 0);
    if (!host.Create()) return "no decoder could be made";
    // Now and then the host feeds before it configures: the sample is only consumed.
    const bool early = ch.Below(16) == 0;
    if (!early) host.Configure(c);
    int64_t time = 0;
    for (const Piece& p : CutStream(stream, stream_size, cut_kind, fixed, ch)) {
        int32_t skip = int32_t(skip_kind);
        if (skip_kind == 6) skip = int32_t(ch.Below(6));
        if (skip_kind == 7) skip = ch.Below(16) == 0 ? int32_t(ch.Below(6)) : 0;
        int64_t t = time;
        if (loose_times) {
            const uint32_t r = ch.Below(4);
            // One sample in four has no time and one in four repeats the time before it, on
            // average. The running time advances regardless, so later samples are not shifted.
            t = r == 0 ? kNoTime : r == 1 ? time - kFrameTime
                                          : time;
        }
        host.Feed(stream + p.offset, p.size, t, skip);
        time += kFrameTime;
        // A rate of 0 draws nothing; a rate of 15 gives an event after about 23% of the samples.
        if (event_rate && ch.Below(64) < event_rate) host.Event(ch);
    }
    if (early) host.Configure(c);
    host.Finish();
    std::string fault = host.fault();
    host.Destroy();
    return fault;
}

std::string RunUnitFuzzInput(const LibraryExports& lib, const std::vector<UnitFuzzBase>& bases, const uint8_t* data,
                             size_t size) {
    if (size < kUnitHeaderBytes || bases.empty()) return "";
    const UnitFuzzBase& base = bases[data[0] % bases.size()];
    const uint8_t header = data[1];
    // One more place than there are access units: with four of them, 9 % 5 = 4 puts the unit after
    // the last.
    const size_t at = data[2] % (base.au_starts.size() + 1);
    const uint8_t f = data[3];

    // The unit: start code, header byte, payload.
    std::vector<uint8_t> unit = {0, 0, 0, 1, header};
    const uint8_t* payload = data + kUnitHeaderBytes;
    const size_t payload_size = size - kUnitHeaderBytes;
    if (f & 32) {
        int zeros = 0;
        for (size_t i = 0; i < payload_size; ++i) {
            // After two zeros a byte of 0 to 3 gets a 3 before it: 00 00 01 becomes 00 00 03 01.
            // The count restarts at the inserted byte, so four zeros become 00 00 03 00 00.
            if (zeros >= 2 && payload[i] <= 3) {
                unit.push_back(3);
                zeros = 0;
            }
            unit.push_back(payload[i]);
            zeros = payload[i] == 0 ? zeros + 1 : 0;
        }
    } else {
        // Taken raw, the payload may contain start codes and so turn into several units.
        unit.insert(unit.end(), payload, payload + payload_size);
    }

    // The base's access units with the unit (once or twice) before access unit `at`.
    std::vector<std::vector<uint8_t>> samples;
    for (size_t i = 0; i <= base.au_starts.size(); ++i) {
        if (i == at) {
            samples.push_back(unit);
            if (f & 8) samples.push_back(unit);
        }
        // The extra round exists only to place a unit after the last access unit; there is no
        // start to read for it.
        if (i == base.au_starts.size()) break;
        const size_t from = base.au_starts[i];
        const size_t to = i + 1 < base.au_starts.size() ? base.au_starts[i + 1] : base.bytes.size();
        samples.emplace_back(base.bytes.begin() + ptrdiff_t(from), base.bytes.begin() + ptrdiff_t(to));
    }
    if (f & 64) {  // one stream cut into 61-byte samples
        std::vector<uint8_t> all;
        for (const std::vector<uint8_t>& s : samples) all.insert(all.end(), s.begin(), s.end());
        samples.clear();
        for (size_t i = 0; i < all.size(); i += 61)
            samples.emplace_back(all.begin() + ptrdiff_t(i), all.begin() + ptrdiff_t(std::min(all.size(), i + 61)));
    }

    HostConfig c;
    c.full_quality = f & 1;
    c.deblock_large = f & 1;
    // A base whose name begins with "mvc" is decoded with two views whatever the flag says.
    c.mvc = (f & 16) || base.name.rfind("mvc", 0) == 0;
    c.intra_start = f & 128;
    ScopedProcessors cpus(1 + ((f >> 1) & 3));
    FuzzHost host(lib, false, 0);
    if (!host.Create()) return "no decoder could be made";
    host.Configure(c);
    int64_t time = 0;
    for (const std::vector<uint8_t>& s : samples) {
        host.Feed(s.data(), s.size(), time, 0);
        time += kFrameTime;
    }
    host.Finish();
    std::string fault = host.fault();
    host.Destroy();
    return fault;
}
