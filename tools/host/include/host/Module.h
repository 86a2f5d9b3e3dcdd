// A plug-in module opened as a host opens it: exactly the file named (a bare name is not looked up along
// the library path), every symbol bound at once, and its symbols kept to itself. Linux modules through
// dlopen, Windows DLLs through LoadLibrary (under Wine a Unix path opens as it is).
#pragma once

#include <string>

namespace hosting {

class Module {
public:
    enum class Failure {
        none,
        missing,      // no file of that name, or none that can be read
        notAFile,     // a folder, a device
        notLoadable,  // the loader refused it: no library, another architecture, a missing dependency
    };

    Module() = default;
    // Opens the module at `path`; isOpen(), failure() and error() tell how that went. Throws nothing.
    explicit Module(std::string path);
    // Unloads the module unless keepLoaded() was called. Every instance it made must be gone by then.
    ~Module();
    Module(Module&& other) noexcept;
    Module& operator=(Module&& other) noexcept;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    bool isOpen() const { return handle_ != nullptr; }
    const std::string& path() const { return path_; }
    Failure failure() const { return failure_; }
    // Why the module could not be opened, in the system's words and without the path: "No such file or
    // directory", the loader's reason. Empty when it is open.
    const std::string& error() const { return error_; }
    // "cannot load PATH: REASON", for programs that report a failure in one line.
    std::string failureText() const;

    // The module's own export `name`, or null when it has none; what the host program defines itself
    // does not count, even where the system's lookup could reach it.
    void* symbol(const char* name) const;

    // Leaves the module loaded until the process ends, whatever becomes of this object: for a module
    // whose instances may outlive it, such as one that a test program opens once for all its tests.
    void keepLoaded() { kept_ = true; }
    // Unloads the module now (unless it is kept loaded); it is closed afterwards.
    void close();

private:
    std::string path_;
    void* handle_ = nullptr;
    Failure failure_ = Failure::none;
    std::string error_;
    bool kept_ = false;
};

// An export that is a function, as a pointer of type `Function`; null when the module has none.
template <typename Function>
Function functionEntry(const Module& module, const char* name) {
    return reinterpret_cast<Function>(module.symbol(name));
}

}  // namespace hosting
