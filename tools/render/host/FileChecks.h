// The checks made before anything is written: no output may be a file that the render reads, or the
// other output, however its name is spelt (files are compared by device and inode, and a file that does
// not exist yet by its folder's and its own name), and no output replaces a symbolic link or a file
// that is marked read-only.
#pragma once

#include <string>
#include <vector>

namespace render {

struct NamedFile {
    std::string option;  // how the command line named it: "-o", "--plot", "--midi"
    std::string path;    // as the user spelt it
    std::string role;    // "the input file", "the MIDI file", "the output file", ...
};

// Throws RenderError for the first output that breaks a rule.
void checkOutputs(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs);

}  // namespace render
