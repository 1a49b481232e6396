// A second host thread that takes pictures while a data call waits for a free picture
// buffer, as a player's render thread does: a sample holding more pictures than the
// decoder has buffers makes the call wait until the host takes one, and the decoder says
// so (event 1 with the value 1) after each 100 ms.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class PicturePump {
public:
    explicit PicturePump(std::function<void()> take);
    ~PicturePump();
    PicturePump(const PicturePump&) = delete;
    PicturePump& operator=(const PicturePump&) = delete;

    // From the decoder's callback, on any thread: take pictures soon.
    void Wake();
    // Ends the thread once a take under way has returned; Wake does nothing after it.
    void Stop();

private:
    void Run();

    std::function<void()> take_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool wanted_ = false;
    bool stop_ = false;
    std::thread thread_;  // last: started once the rest is built
};
