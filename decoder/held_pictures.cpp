#include "decoder/held_pictures.h"

#include "dpb/ref_pic_manager.h"

HeldPictures::~HeldPictures() {
    for (ref_pic_manager* m : kept_) delete m;
}

bool HeldPictures::KeepIfHeld(ref_pic_manager* m) {
    if (m->CountFramesHeldByHost() > 0) return true;
    delete m;
    return false;
}

void HeldPictures::Adopt(ref_pic_manager* m) {
    std::lock_guard<std::mutex> g(lock_);
    for (int32_t index : given_back_) m->MarkOutputDone(index);
    if (KeepIfHeld(m)) kept_.push_back(m);
}

bool HeldPictures::Release(int32_t index) {
    std::lock_guard<std::mutex> g(lock_);
    for (size_t i = 0; i < kept_.size(); ++i) {
        ref_pic_manager* m = kept_[i];
        const uint32_t before = m->CountFramesHeldByHost();
        m->MarkOutputDone(index);
        if (m->CountFramesHeldByHost() == before) continue;
        if (!KeepIfHeld(m)) kept_.erase(kept_.begin() + ptrdiff_t(i));
        return true;
    }
    if (handing_over_ > 0) given_back_.push_back(index);
    return false;
}

uint32_t HeldPictures::Count() {
    std::lock_guard<std::mutex> g(lock_);
    uint32_t n = 0;
    for (ref_pic_manager* m : kept_) n += m->CountFramesHeldByHost();
    return n;
}

void HeldPictures::BeginHandOver() {
    std::lock_guard<std::mutex> g(lock_);
    ++handing_over_;
}

void HeldPictures::EndHandOver() {
    std::lock_guard<std::mutex> g(lock_);
    if (--handing_over_ == 0) given_back_.clear();
}
