#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/launch.h"
#include "app/remote_client.h"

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
  velyn_ui::launch::run_or_exit(pdf_app::launch_descriptor(), argc, argv);
}
