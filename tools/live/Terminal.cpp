/*
 * Takes stdin out of line-by-line, echoing input for the object's lifetime, and lets the wait for
 * keys pace the caller's loop.
 */
#include "Terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <thread>

namespace live {

Terminal::Terminal() {
    if (::isatty(STDIN_FILENO) == 0 || ::tcgetattr(STDIN_FILENO, &saved_) != 0) {
        return;
    }
    termios raw = saved_;
    // ISIG stays as it was, which is what lets Ctrl-C still raise SIGINT.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // With both at 0, read returns at once with whatever is there, even nothing.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    raw_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

Terminal::~Terminal() {
    if (raw_) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
}

std::string Terminal::waitForKeys(std::chrono::milliseconds timeout) {
    if (!raw_) {
        std::this_thread::sleep_for(timeout);
        return {};
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    std::string keys;
    // A signal caught here ends the wait early with -1, so the caller gets no keys and can check
    // its stop flag.
    const int ready = ::poll(&input, 1, static_cast<int>(timeout.count()));
    if (ready > 0 && (input.revents & POLLIN) != 0) {
        // Of 100 waiting bytes, 64 are returned now and 36 by the next call.
        char buffer[64];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got > 0) {
            keys.assign(buffer, static_cast<std::size_t>(got));
        }
    }
    // A terminal that has gone away answers at once, with nothing: wait all the same, not in a busy loop.
    if (ready > 0 && keys.empty()) {
        std::this_thread::sleep_for(timeout);
    }
    return keys;
}

int Terminal::columns() {
    winsize size{};
    if (::isatty(STDOUT_FILENO) == 0 || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

}  // namespace live
