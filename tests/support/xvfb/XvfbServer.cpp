/*
 * Starts Xvfb as a child process and learns its display number through a pipe, reading until the
 * newline that ends it. A constructed object therefore has a server ready for clients, and the
 * destructor ends and reaps it.
 */
#include "support/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace xtest {

namespace {

// Bounds the whole wait for the display number, not each byte of it.
constexpr std::chrono::seconds kStartTimeout{20};

}  // namespace

XvfbServer::XvfbServer(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error("no pipe for Xvfb");
    }
    // The child inherits the pipe's write end under the same descriptor number, so the number can
    // be passed as text.
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> arguments = {XVFB_PROGRAM, "-displayfd", fd,    "-screen", "0",
                                          screen,       "-nolisten",  "tcp", "-noreset"};
    std::vector<char*> argv;
    for (std::string& a : arguments) {
        // These pointers lead into `arguments`, which must stay unchanged until the spawn is done.
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addclose(&files, fds[0]);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    const int error = posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    // With the parent's copy closed, a server that dies early ends the pipe, and the read below
    // fails at once instead of waiting out the timeout.
    close(fds[1]);
    if (error != 0) {
        close(fds[0]);
        throw std::runtime_error(std::string("cannot start Xvfb (") + XVFB_PROGRAM +
                                 "): tools/install-deps.sh installs it");
    }
    // The server writes its display number and a newline once it accepts clients.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (number.empty() || number.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0 ||
            read(fds[0], &c, 1) != 1) {
            // The destructor does not run when the constructor throws, so the child is killed and
            // reaped here.
            close(fds[0]);
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            throw std::runtime_error("Xvfb did not start");
        }
        number += c;
    }
    close(fds[0]);
    // Drops the newline: "99\n" becomes ":99".
    number.pop_back();
    display_ = ":" + number;
}

XvfbServer::~XvfbServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Waiting leaves no zombie behind and means the server has gone when the destructor
        // returns.
        waitpid(pid_, nullptr, 0);
    }
}

}  // namespace xtest
