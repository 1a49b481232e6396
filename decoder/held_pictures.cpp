/*
 * Keeps picture buffers alive after they leave their decoder, until the host has returned their
 * pictures. Adopt and Release work under one lock and share KeepIfHeld, which deletes a buffer no
 * longer holding any.
 */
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
    if (KeepIfHeld(m)) kept_.push_back(m);
}

bool HeldPictures::Release(int32_t index) {
    std::lock_guard<std::mutex> g(lock_);
    for (size_t i = 0; i < kept_.size(); ++i) {
        ref_pic_manager* m = kept_[i];
        // An unchanged held count means the index was not this buffer's, so the search goes on.
        const uint32_t before = m->CountFramesHeldByHost();
        m->MarkOutputDone(index);
        if (m->CountFramesHeldByHost() == before) continue;
        // KeepIfHeld has already deleted m here; a pointer left in kept_ would be deleted again by
        // the destructor.
        if (!KeepIfHeld(m)) kept_.erase(kept_.begin() + ptrdiff_t(i));
        return true;
    }
    return false;
}

uint32_t HeldPictures::Count() {
    std::lock_guard<std::mutex> g(lock_);
    uint32_t n = 0;
    for (ref_pic_manager* m : kept_) n += m->CountFramesHeldByHost();
    return n;
}
