#include "PendingFile.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "RenderError.h"

namespace render {

PendingFile::PendingFile(std::string target) : target_(std::move(target)) {
    struct stat info {};
    if (::stat(target_.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        throw RenderError("cannot write " + target_ + ": it is a folder");
    }
    // A hidden name in the same folder, so that the final rename stays within one file system.
    const std::size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    std::string pattern = folder + "." + name + ".partial-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    descriptor_ = ::mkstemp(buffer.data());
    if (descriptor_ < 0) {
        throw RenderError("cannot write " + target_ + ": " + std::strerror(errno));
    }
    temporary_ = buffer.data();
    // mkstemp creates the file for its owner only; an output file gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(descriptor_, 0666 & ~mask);
}

PendingFile::~PendingFile() {
    closeDescriptor();
    if (!committed_) {
        ::unlink(temporary_.c_str());
    }
}

void PendingFile::closeDescriptor() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
}

void PendingFile::commit() {
    closeDescriptor();
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        throw RenderError("cannot write " + target_ + ": " + std::strerror(errno));
    }
    committed_ = true;
}

}  // namespace render
