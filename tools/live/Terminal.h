// The terminal as a keyboard: keys arrive one by one as they are typed, without echo, while Ctrl-C still
// interrupts. When stdin is not a terminal nothing changes and no keys are read.
#pragma once

#include <termios.h>

#include <chrono>
#include <string>

namespace live {

class Terminal {
public:
    Terminal();
    // Gives the terminal its old mode back.
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool readsKeys() const noexcept { return raw_; }
    // Waits up to `timeout` for keys and returns those typed meanwhile (none when keys are not read: then
    // it only waits).
    std::string waitForKeys(std::chrono::milliseconds timeout);
    // The width of the terminal on stdout, or 0 when it is not one.
    static int columns();

private:
    bool raw_ = false;
    termios saved_{};
};

}  // namespace live
