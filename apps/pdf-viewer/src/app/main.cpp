#include <malloc.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/launch.h"
#include "app/remote_client.h"

namespace {

// Pixel buffers (page rasters, thumbnails, markup pictures) are megabytes each
// and come and go with every zoom and page turn. glibc raises its mmap
// threshold to the size of each mmapped block freed, after which such buffers
// are carved from the heaps, and the space they free stays held there by the
// small allocations around it: over a long session the resident memory creeps
// up by a hundred megabytes and more, with the caches within their budgets. A
// threshold set once is never raised: every block above it gets a mapping of
// its own, returned to the system when it is freed.
constexpr int kMmapThresholdBytes = 128 * 1024;

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == pdf_app::kVersionFlag) {
    std::printf("pdf-viewer %s\n", PDF_VIEWER_VERSION);
    return 0;
  }
  // The automation client runs before anything of the window is set up.
  if (argc > 1 && argv[1] == pdf_app::kRemoteFlag) {
    const std::vector<std::string> args(argv + 2, argv + argc);
    return pdf_app::run_remote(args);
  }
  mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
  velyn_ui::launch::run_or_exit(pdf_app::launch_descriptor(), argc, argv);
}
