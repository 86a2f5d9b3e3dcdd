#include "host/Module.h"

#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#endif

namespace hosting {

namespace {

#if defined(_WIN32)

// The system's text for the thread's last error, without its line break.
std::string lastErrorText() {
    const DWORD code = GetLastError();
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        code, 0, text, sizeof text, nullptr);
    std::string reason(text, length);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) {
        reason.pop_back();
    }
    return reason.empty() ? "error " + std::to_string(code) : reason;
}

#else

// dlerror() repeats the path in front of its reason; the caller names the module already.
std::string loaderReason(const std::string& path) {
    const char* text = dlerror();
    std::string reason = text != nullptr ? text : "unknown loader error";
    const std::string prefix = path + ": ";
    if (reason.compare(0, prefix.size(), prefix) == 0) {
        reason.erase(0, prefix.size());
    }
    return reason;
}

// Any function of this library: it lies in the host program, which links the library in.
void hostProgramMarker() {}

#endif

}  // namespace

Module::Module(std::string path) : path_(std::move(path)) {
#if defined(_WIN32)
    // LoadLibrary searches the system's folders for a name without a folder; a host loads the file named.
    const bool bare = path_.find_first_of("/\\:") == std::string::npos;
    const std::string openPath = bare ? ".\\" + path_ : path_;
    handle_ = LoadLibraryA(openPath.c_str());
    if (handle_ == nullptr) {
        failure_ = Failure::notLoadable;
        error_ = lastErrorText();
    }
#else
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0) {
        failure_ = Failure::missing;
        error_ = std::strerror(errno);
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        failure_ = Failure::notAFile;
        error_ = "not a file";
        return;
    }
    // dlopen searches the library path for names without a slash; a host loads exactly the file named.
    const std::string openPath = path_.find('/') == std::string::npos ? "./" + path_ : path_;
    handle_ = ::dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        failure_ = Failure::notLoadable;
        error_ = loaderReason(openPath);
    }
#endif
}

Module::~Module() { close(); }

Module::Module(Module&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, nullptr)),
      failure_(other.failure_),
      error_(std::move(other.error_)),
      kept_(other.kept_) {}

Module& Module::operator=(Module&& other) noexcept {
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, nullptr);
        failure_ = other.failure_;
        error_ = std::move(other.error_);
        kept_ = other.kept_;
    }
    return *this;
}

std::string Module::failureText() const { return "cannot load " + path_ + ": " + error_; }

void* Module::symbol(const char* name) const {
    if (handle_ == nullptr) {
        return nullptr;
    }
#if defined(_WIN32)
    // GetProcAddress reads the DLL's own export table only.
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    void* found = ::dlsym(handle_, name);
    Dl_info where{};
    Dl_info host{};
    if (found == nullptr || ::dladdr(found, &where) == 0 ||
        (::dladdr(reinterpret_cast<void*>(&hostProgramMarker), &host) != 0 &&
         where.dli_fbase == host.dli_fbase)) {
        return nullptr;
    }
    return found;
#endif
}

void Module::close() {
    if (handle_ != nullptr && !kept_) {
#if defined(_WIN32)
        FreeLibrary(static_cast<HMODULE>(handle_));
#else
        ::dlclose(handle_);
#endif
    }
    handle_ = nullptr;
}

}  // namespace hosting
