#include "support/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace xtest {

namespace {

constexpr std::chrono::seconds kStartTimeout{20};

}  // namespace

XvfbServer::XvfbServer(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error("no pipe for Xvfb");
    }
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> arguments = {XVFB_PROGRAM, "-displayfd", fd,    "-screen", "0",
                                          screen,       "-nolisten",  "tcp", "-noreset"};
    std::vector<char*> argv;
    for (std::string& a : arguments) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // The server ends with the test program, however the program ends (a sanitizer's halt, a time-out),
    // so that no server is left behind. Only calls that are safe after fork run in the child.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        close(fds[0]);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() == parent) {
            execv(argv[0], argv.data());
        }
        _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        throw std::runtime_error("cannot start Xvfb: no process");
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
            close(fds[0]);
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            throw std::runtime_error(std::string("Xvfb (") + XVFB_PROGRAM +
                                     ") did not start: tools/install-deps.sh installs it");
        }
        number += c;
    }
    close(fds[0]);
    number.pop_back();
    display_ = ":" + number;
}

XvfbServer::~XvfbServer() { end(SIGTERM); }

void XvfbServer::stop() { end(SIGKILL); }

void XvfbServer::end(int signal) {
    if (pid_ > 0) {
        kill(pid_, signal);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

}  // namespace xtest
