// An output file that appears only when it is complete: everything is written to a temporary file
// beside the target, which is renamed over the target at commit and removed if the tool gives up first.
#pragma once

#include <string>

namespace render {

class PendingFile {
public:
    // Creates the temporary file; throws RenderError when the target's folder cannot take it.
    explicit PendingFile(std::string target);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& target() const { return target_; }
    const std::string& temporaryPath() const { return temporary_; }
    // The open descriptor of the temporary file; it stays owned by this object.
    int descriptor() const { return descriptor_; }

    // Moves the finished file to its target; throws RenderError when that fails.
    void commit();

private:
    void closeDescriptor();

    std::string target_;
    std::string temporary_;
    int descriptor_ = -1;
    bool committed_ = false;
};

}  // namespace render
