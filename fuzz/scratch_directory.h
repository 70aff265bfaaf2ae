// The fuzz targets' files go to a private directory of their own, made on
// the first input and the working directory from then on (the library's
// training run writes its report where it runs). Corpora are then to be
// named by absolute paths, as tools/fuzz names them.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

inline void enterScratchDirectory() {
    static bool entered = false;
    if (!entered) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "bpnet-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::abort();
        }
        std::filesystem::current_path(pattern);
        entered = true;
    }
}
