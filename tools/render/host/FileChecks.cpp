/*
 * Refuses output paths that would overwrite something they should not, before anything is written.
 * checkOutputs reduces each path to an Identity, compares it with the inputs and the earlier
 * outputs, and then looks at what already stands at that path. The first broken rule throws.
 */
#include "FileChecks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "RenderError.h"

namespace render {

namespace {

// What a path names: the file itself, or, for a file yet to be made, its folder and its name.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;  // empty when the file exists

    bool operator==(const Identity&) const = default;
};

std::optional<Identity> identify(const std::string& path) {
    struct stat info {};
    // stat follows links, so a link to the input has the input's identity.
    if (::stat(path.c_str(), &info) == 0) {
        return Identity{info.st_dev, info.st_ino, {}};
    }
    const std::size_t slash = path.rfind('/');
    // A slash at position 0 would leave an empty folder, hence "/". For new files, "out.wav" and
    // "./out.wav" both give the inode of "." and the name "out.wav".
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || ::stat(folder.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return Identity{info.st_dev, info.st_ino, name};
}

[[noreturn]] void refuse(const NamedFile& output, const std::string& what) {
    throw RenderError(output.option + " " + output.path + " " + what);
}

void checkReplaceable(const NamedFile& output) {
    struct stat info {};
    // lstat looks at the link itself, which stat would follow.
    if (::lstat(output.path.c_str(), &info) != 0) {
        return;  // a new file
    }
    if (S_ISLNK(info.st_mode)) {
        refuse(output,
               "is a symbolic link; it is not replaced: name the file it points to, or remove the link");
    }
    // Tested apart from access(), which lets root write even to a file of mode 0444.
    if (S_ISREG(info.st_mode) && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        refuse(output, "is read-only; it is not replaced");
    }
    if (S_ISREG(info.st_mode) && ::access(output.path.c_str(), W_OK) != 0) {
        refuse(output, "may not be written by you; it is not replaced");
    }
}

}  // namespace

void checkOutputs(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs) {
    for (std::size_t o = 0; o < outputs.size(); ++o) {
        const NamedFile& output = outputs[o];
        const std::optional<Identity> identity = identify(output.path);
        const auto sameAs = [&](const NamedFile& other) {
            // An unidentified output matches nothing; without the first test, two empty optionals
            // would compare equal.
            if (!identity || identify(other.path) != identity) {
                return;
            }
            const std::string spelling = other.path == output.path ? "" : " (" + other.path + ")";
            refuse(output, "is " + other.role + spelling + "; choose another name");
        };
        for (const NamedFile& input : inputs) {
            sameAs(input);
        }
        for (std::size_t earlier = 0; earlier < o; ++earlier) {
            sameAs(outputs[earlier]);
        }
        checkReplaceable(output);
    }
}

}  // namespace render
