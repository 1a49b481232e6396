/*
 * Drives one decoder object of the loaded library, through the function table or the object's own
 * methods as setup_.function_table picks; Close goes through the object either way. Construction
 * makes and configures the object, then data and picture requests pass through DecodeSample. A
 * picture's id stays in held_ until it is given back. The mutex is taken around the bookkeeping,
 * not around calls into the library.
 */
#include "support/exports_host.h"

#include <algorithm>

#include "support/sample_feeder.h"
#include "tools/md5.h"

std::string PictureMd5(const HostPicture& p) {
    Md5 md5;
    // Rounding up keeps the last chroma sample of odd sizes: a width of 5 has 3 chroma columns.
    const int32_t cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
    // Only width bytes of each row are hashed, so padding up to the pitch cannot change the
    // digest.
    for (int32_t y = 0; y < p.height; ++y) md5.Update(p.planes[0] + ptrdiff_t(y) * p.pitch, size_t(p.width));
    for (int k = 1; k < 3; ++k)
        for (int32_t y = 0; y < ch; ++y) md5.Update(p.planes[k] + ptrdiff_t(y) * (p.pitch / 2), size_t(cw));
    return md5.HexDigest();
}

ExportsHost::ExportsHost(const ProductLibrary& lib, const Setup& setup) : setup_(setup) {
    if (setup.function_table) {
        // A non-zero answer leaves dec_ null, which made() reports and which keeps Configure from
        // running.
        if (lib.create_table && lib.create_table(&table_, nullptr, nullptr) == 0) dec_ = table_.handle;
    } else if (lib.create) {
        lib.create(&dec_);
    }
    if (dec_) Configure();
}

ExportsHost::~ExportsHost() {
    if (!dec_) return;
    // Pictures go back first because GiveBack calls into dec_, which must still exist.
    GiveBackAll();
    dec_->Close();
    Delete();
}

void ExportsHost::Configure() {
    DecoderConfig config{};
    config.mode_flags = kModeSoftware;
    if (setup_.function_table)
        table_.InitDecoder(dec_, &config);
    else
        dec_->InitDecoder(&config);
    if (setup_.decode_mode >= 0) dec_->SetDecodeMode(uint32_t(setup_.decode_mode));
    SetParameter(kParamFullQuality, setup_.full_quality);
    SetParameter(kParamDeblockLargePictures, setup_.full_quality);
    if (setup_.mvc) SetParameter(kParamMvcMode, 1);
}

int32_t ExportsHost::Data(const uint8_t* data, size_t size, int64_t time, int32_t skip_level, SampleOutput* got) {
    InputSample in = DataSample(data, size, time, skip_level);
    SampleOutput out{};
    out.request = kRequestData;
    const int32_t r = setup_.function_table ? table_.DecodeSample(dec_, &in, &out) : dec_->DecodeSample(&in, &out);
    {
        // Locked only once the library has returned, so a slow decode does not block threads that
        // give pictures back. Fault needs this lock held.
        std::lock_guard<std::mutex> g(mutex_);
        if (r == 0 && out.consumed != in.length) Fault("a data call did not consume its sample");
        if (r == 0 && (out.result & 3) != kResultNoPicture) Fault("a data call returned a picture");
    }
    if (got) *got = out;
    return r;
}

bool ExportsHost::Request(uint32_t request, HostPicture* got, int32_t skip_level) {
    InputSample in{};
    in.start_time = -1;
    in.duration = -1;
    in.skip_level = skip_level;
    SampleOutput out{};
    out.request = request;
    uint8_t captions[1024];
    out.caption_buffer = captions;
    if (setup_.function_table)
        table_.DecodeSample(dec_, &in, &out);
    else
        dec_->DecodeSample(&in, &out);
    const uint32_t result = out.result & 3;
    std::lock_guard<std::mutex> g(mutex_);
    // Stored even when no picture came: Finish reads it after an empty answer to decide whether to
    // go on.
    waiting_ = out.frames_waiting;
    if (result == kResultNoPicture) return false;
    if (result != kResultShow && result != kResultSkip) {
        Fault("a picture came with a result other than show or skip");
        return false;
    }
    // A repeated id is still added below, so held() counts it twice and it takes two GiveBack
    // calls to clear.
    if (std::find(held_.begin(), held_.end(), out.id) != held_.end()) Fault("a picture was handed out twice");
    held_.push_back(out.id);
    if (got) {
        got->id = out.id;
        got->result = result;
        got->width = out.width;
        got->height = out.height;
        got->pitch = out.pitch;
        // Only the plane pointers are copied, so the samples must be read before the picture is
        // given back.
        for (int k = 0; k < 3; ++k) got->planes[k] = out.planes[k];
    }
    return true;
}

std::vector<HostPicture> ExportsHost::RequestAll(uint32_t request, int32_t skip_level) {
    std::vector<HostPicture> taken;
    HostPicture p;
    // The cap keeps a decoder that never stops handing out pictures from hanging the test.
    for (int i = 0; i < 1000 && Request(request, &p, skip_level); ++i) taken.push_back(p);
    return taken;
}

std::vector<HostPicture> ExportsHost::Finish(int32_t skip_level) {
    std::vector<HostPicture> taken;
    HostPicture p;
    if (Request(kRequestEndOfStream, &p, skip_level)) taken.push_back(p);
    // An empty answer with frames still waiting is tried again, up to four in a row; any picture
    // resets the count. Two empties, then a picture, leave four tries again. An empty answer with
    // nothing waiting ends the drain at once.
    for (int empty = 0, i = 0; empty < 4 && i < 10000; ++i) {
        if (Request(kRequestDrainPicture, &p, skip_level)) {
            taken.push_back(p);
            empty = 0;
        } else if (frames_waiting() > 0) {
            ++empty;
        } else {
            break;
        }
    }
    return taken;
}

// An id that is not in held_ is still passed to the library; GiveBackAll relies on this, having
// emptied the list first.
void ExportsHost::GiveBack(uint32_t id) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        auto it = std::find(held_.begin(), held_.end(), id);
        if (it != held_.end()) held_.erase(it);
    }
    if (setup_.function_table)
        table_.EndDisplaySurface(dec_, id);
    else
        dec_->EndDisplaySurface(id);
}

void ExportsHost::GiveBackAll() {
    std::vector<uint32_t> ids;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // Taking the list out under the lock lets GiveBack lock the same non-recursive mutex for
        // each id, and keeps the loop off a vector that GiveBack erases from.
        ids.swap(held_);
    }
    for (uint32_t id : ids) GiveBack(id);
}

size_t ExportsHost::held() {
    std::lock_guard<std::mutex> g(mutex_);
    return held_.size();
}

void ExportsHost::Delete() {
    if (!dec_) return;
    if (setup_.function_table)
        table_.Delete(dec_);
    else
        dec_->Delete();
    // With dec_ null, a second Delete and the destructor do nothing, so pictures still held are
    // not given back to a deleted object.
    dec_ = nullptr;
}

int32_t ExportsHost::ReSetDecoder(uint32_t keep) {
    return setup_.function_table ? table_.ReSetDecoder(dec_, keep) : dec_->ReSetDecoder(keep);
}

int32_t ExportsHost::FlushDecoder(uint32_t begin) {
    return setup_.function_table ? table_.FlushDecoder(dec_, begin) : dec_->FlushDecoder(begin);
}

int32_t ExportsHost::SetParameter(uint32_t id, uint32_t value) {
    int32_t out = 0;
    return setup_.function_table ? table_.SetParameter(dec_, id, &value, &out) : dec_->SetParameter(id, &value, &out);
}

std::string ExportsHost::fault() {
    std::lock_guard<std::mutex> g(mutex_);
    return fault_;
}

// Callers already hold mutex_, so locking here would deadlock. Only the first fault is kept.
void ExportsHost::Fault(const std::string& what) {
    if (fault_.empty()) fault_ = what;
}
