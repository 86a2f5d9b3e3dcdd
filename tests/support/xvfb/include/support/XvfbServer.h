// An X server for one test program: Xvfb on the first free display number, which it picks itself and
// tells through -displayfd, so that test runs side by side never share a server.
#pragma once

#include <sys/types.h>

#include <string>

namespace xtest {

class XvfbServer {
public:
    // Starts the server with one screen of `width` x `height` at 24 bits and waits until it accepts
    // clients; throws std::runtime_error when it cannot.
    explicit XvfbServer(int width = 1024, int height = 768);
    ~XvfbServer();  // ends the server
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", for XOpenDisplay or $DISPLAY.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace xtest
