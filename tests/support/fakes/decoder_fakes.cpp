/*
 * Stands in for the software and accelerated decoders, with all scripts and records in the one
 * object that Fakes() returns. A recorded call logs its line, runs the hook, and only then does
 * its work and gives a scripted or fixed answer. Decode calls also store the unit they were given.
 * Creation and deletion keep live counts, from which a test can tell whether every decoder was
 * freed.
 */
#include "support/fakes/decoder_fakes.h"

#include <cstdio>
#include <cstring>

// Completes a type that the headers only declare, so that the fakes can allocate and free it.
class H264Decoder {
public:
    int serial = 0;
};

namespace {

struct FakeHwObject {
    int serial = 0;
};

void Record(const std::string& line) {
    DecoderFakes& f = Fakes();
    f.calls.push_back(line);
    // The hook gets the bare function name: "H264DEC_SetFlushing 1" gives "H264DEC_SetFlushing",
    // and a line without a space is passed whole. If it throws, the line is already logged but the
    // fake has done none of its own work, so the live counts are unchanged.
    if (f.hook) {
        std::string fn = line.substr(0, line.find(' '));
        f.hook(fn);
    }
}

std::string Hex(uint32_t v) {
    char b[16];
    snprintf(b, sizeof(b), "0x%x", v);
    return b;
}

std::string Value(const void* p) {
    // Reads 32 bits, so a non-null pointer must refer to at least that much; a signed -1 is logged
    // as 4294967295.
    return p ? std::to_string(*static_cast<const uint32_t*>(p)) : std::string("null");
}

// Either decoder's record: the unit and the input words of the call.
template <typename Record>
void RecordUnit(bool accelerated, const Record& rec, int64_t time) {
    // The time arrives as an argument because the two records name that field differently,
    // start_time and time.
    SeamUnit u;
    u.accelerated = accelerated;
    u.request = rec.request;
    // The bytes are copied, so the stored unit outlives the caller's buffer.
    if (rec.data) u.bytes.assign(rec.data, rec.data + rec.size);
    u.time = time;
    u.skip_level = rec.skip_level;
    u.prefix_flag = rec.prefix_flag;
    std::memcpy(u.prefix_bytes, rec.prefix_bytes, 3);
    Fakes().units.push_back(u);
}

}  // namespace

int SeamUnit::type() const {
    // Finds the first 00 00 01 anywhere, so longer start codes work too: 00 00 00 01 67 matches at
    // i = 1 and gives 0x67 & 31 = 7. The bound keeps the byte after the start code in range; a
    // start code at the very end gives -1.
    for (size_t i = 0; i + 3 < bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) return bytes[i + 3] & 31;
    return -1;
}

std::vector<UnitBytes> SeamOf(const std::vector<SeamUnit>& units) {
    std::vector<UnitBytes> seam;
    for (const SeamUnit& u : units)
        if (!u.bytes.empty()) seam.push_back({u.type(), u.bytes});
    return seam;
}

DecoderFakes& Fakes() {
    // Built on first use and never replaced: a reset assigns into it, so references to it stay
    // valid.
    static DecoderFakes fakes;
    return fakes;
}

int DecoderFakes::Count(const std::string& prefix) const {
    int n = 0;
    // Arguments are part of the line, so "H264DEC_SetFlushing" counts calls with any value, while
    // "H264DEC_SetFlushing 1" would also match a value of 10.
    for (const std::string& c : calls) n += c.compare(0, prefix.size(), prefix) == 0;
    return n;
}

// Keeps the hook, scripted answers, free surfaces and live counts; only assigning a new
// DecoderFakes resets those.
void DecoderFakes::Clear() {
    calls.clear();
    units.clear();
}

H264Decoder* MakeFakeSwDecoder() {
    // Counted but not logged, so a decoder made directly by a test must also go through
    // H264DEC_Delete to bring the count back to zero.
    ++Fakes().live_sw;
    return new H264Decoder;
}

HwDecoderHandle* MakeFakeHwDecoder() {
    ++Fakes().live_hw;
    // HwDec_Delete casts the object pointer back to FakeHwObject, so the handles it gets must hold
    // one.
    return new HwDecoderHandle{0, new FakeHwObject};
}

int32_t H264DEC_Create(H264Decoder** out, const SwDecoderCreateParams* params) {
    Record("H264DEC_Create");
    if (!out || !params) return -1;
    // Saved before the scripted result is looked at, so a test can inspect the parameters of a
    // failed creation too.
    Fakes().last_sw_params = *params;
    if (Fakes().sw_create_result != 0) return Fakes().sw_create_result;
    *out = MakeFakeSwDecoder();
    return 0;
}

int32_t H264DEC_Decode(H264Decoder* d, SwDecodeRecord* rec) {
    Record("H264DEC_Decode " + std::to_string(rec ? rec->request : 0));
    if (!d || !rec) return 1;
    // Stored before the script runs, so the unit shows the record's input words even if the script
    // changes the record.
    RecordUnit(false, *rec, rec->start_time);
    return Fakes().on_sw_decode ? Fakes().on_sw_decode(*rec) : 0;
}

int32_t H264DEC_Delete(H264Decoder* d) {
    Record("H264DEC_Delete");
    if (!d) return -1;
    --Fakes().live_sw;
    delete d;
    return 0;
}

int32_t H264DEC_ResetFrameBuffers(H264Decoder* d) {
    Record("H264DEC_ResetFrameBuffers");
    return d ? 0 : -1;
}

int32_t H264DEC_EndDecoding(H264Decoder* d) {
    Record("H264DEC_EndDecoding");
    return d ? 0 : -1;
}

int32_t H264DEC_SetFlushing(H264Decoder* d, uint32_t v) {
    Record("H264DEC_SetFlushing " + std::to_string(v));
    return d ? 0 : -1;
}

int32_t H264DEC_ReleaseFrame(H264Decoder* d, int32_t index) {
    Record("H264DEC_ReleaseFrame " + std::to_string(index));
    return d ? 0 : -1;
}

int32_t H264DEC_SetParam(H264Decoder* d, uint32_t id, const void* value, int32_t* out) {
    // For this id only the presence of a value is logged; it is not read as a number.
    std::string v = id == 0x2000009 ? (value ? "path" : "null") : Value(value);
    Record("H264DEC_SetParam " + Hex(id) + " " + v + (out ? " out" : ""));
    return d ? 0 : -1;
}

int32_t H264DEC_SetDecodeMode(H264Decoder* d, uint32_t mode) {
    Record("H264DEC_SetDecodeMode " + std::to_string(mode));
    return d ? 0 : -1;
}

int32_t HwDec_Create(const AcceleratorInitParams* params, HwDecoderHandle** out) {
    Record("HwDec_Create");
    if (params) Fakes().last_hw_params = *params;
    // A scripted failure clears *out, where H264DEC_Create leaves it untouched.
    if (Fakes().hw_create_result != 0) {
        *out = nullptr;
        return Fakes().hw_create_result;
    }
    *out = MakeFakeHwDecoder();
    return 0;
}

int32_t HwDec_DecodeNalu(HwDecoderHandle* h, HwDecodeRecord* rec) {
    Record("HwDec_DecodeNalu " + std::to_string(rec ? rec->request : 0));
    // A null argument answers 0 and stores no unit, though the call line is logged; H264DEC_Decode
    // answers 1 here.
    if (!h || !rec) return 0;
    RecordUnit(true, *rec, rec->time);
    return Fakes().on_hw_decode ? Fakes().on_hw_decode(*rec) : 0;
}

int32_t HwDec_ResetFrameManager(HwDecoderHandle*) {
    Record("HwDec_ResetFrameManager");
    return 0;
}

int32_t HwDec_SetSkipFlag(HwDecoderHandle*) {
    Record("HwDec_SetSkipFlag");
    return 0;
}

int32_t HwDec_Delete(HwDecoderHandle* h) {
    Record("HwDec_Delete");
    if (h) {
        --Fakes().live_hw;
        // The object goes first, since its pointer is lost with the handle.
        delete static_cast<FakeHwObject*>(h->object);
        delete h;
    }
    return 0;
}

int32_t HwDec_GetFreeSurface(HwDecoderHandle* h, uint32_t* surface) {
    Record("HwDec_GetFreeSurface");
    if (!h) return 0;
    DecoderFakes& f = Fakes();
    // Each surface is handed out once, in list order: with {4, 7} the calls give 4, then 7, then
    // answer 11 with *surface unwritten.
    if (f.free_surfaces.empty()) return 11;
    *surface = f.free_surfaces.front();
    f.free_surfaces.erase(f.free_surfaces.begin());
    return 0;
}

int32_t HwDec_ReleaseSurface(HwDecoderHandle*, uint32_t surface) {
    Record("HwDec_ReleaseSurface " + std::to_string(surface));
    return 0;
}

int32_t HwDec_EndOutputFrame(HwDecoderHandle*, uint32_t surface) {
    Record("HwDec_EndOutputFrame " + std::to_string(surface));
    return 0;
}

int32_t HwDec_SetFlushing(HwDecoderHandle* h, uint32_t on) {
    Record("HwDec_SetFlushing " + std::to_string(on));
    return h ? 0 : -1;
}

int32_t HwDec_SetHostCallbacks(HwDecoderHandle*, const HostCallbackTable*) {
    Record("HwDec_SetHostCallbacks");
    return 0;
}

int32_t HwDec_SetCallbackBypass(HwDecoderHandle*, uint32_t v) {
    Record("HwDec_SetCallbackBypass " + std::to_string(v));
    return 0;
}

int32_t HwDec_SetMvcOutput(HwDecoderHandle*, uint32_t v) {
    Record("HwDec_SetMvcOutput " + std::to_string(v));
    return 0;
}

int32_t HwDec_SetIntelPrivateGuid(HwDecoderHandle*, uint32_t v) {
    Record("HwDec_SetIntelPrivateGuid " + std::to_string(v));
    return 0;
}

int32_t HwDec_SetDecodeMode(HwDecoderHandle*, uint32_t mode) {
    Record("HwDec_SetDecodeMode " + std::to_string(mode));
    return 0;
}

// The keeper of held pictures: not recorded (the front end makes it with itself and
// gives it to every decoder it makes); it holds nothing.
class HeldPictures {};

HeldPictures* H264DEC_CreateHeldPictures() { return new HeldPictures; }

void H264DEC_DeleteHeldPictures(HeldPictures* held) { delete held; }

// The keeper is not stored, so the fake decoder does not depend on its lifetime.
int32_t H264DEC_SetHeldPictures(H264Decoder* d, HeldPictures*) { return d ? 0 : -1; }

int32_t H264DEC_ReleaseHeldPicture(HeldPictures*, int32_t) { return 0; }
