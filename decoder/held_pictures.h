// Pictures the host still holds when the decoder that made them is deleted (a reset, a
// flush, a reconfiguration): their picture buffers, trimmed to the held entries, stay
// with the front end until the host gives each picture back or deletes the decoder
// object. Output indices of every picture buffer of a process differ, so an index the
// host gives back names one picture whichever decoder made it.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

class ref_pic_manager;

class HeldPictures {
public:
    HeldPictures() = default;
    ~HeldPictures();
    HeldPictures(const HeldPictures&) = delete;
    HeldPictures& operator=(const HeldPictures&) = delete;

    // Takes a buffer that has left its decoder (ref_pic_manager::Detach).
    void Adopt(ref_pic_manager* m);
    // The host gave back the picture with this index: true when a kept buffer had
    // handed it out. A buffer with no picture left is freed.
    bool Release(int32_t index);
    // Pictures still held in the kept buffers.
    uint32_t Count();

private:
    // A buffer without held pictures is freed (lock_ held).
    bool KeepIfHeld(ref_pic_manager* m);

    std::mutex lock_;
    std::vector<ref_pic_manager*> kept_;
};
