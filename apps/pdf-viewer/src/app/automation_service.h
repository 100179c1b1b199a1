#pragma once
// The viewer's automation endpoint: scripts, assistants and tests drive a
// running viewer over the session bus (automation_interface.h). Calls are
// queued by the endpoint and served here, on the UI thread, during the
// frame's update; an open, a save or a search answers when it has finished,
// frames later, without holding any frame up.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/file_operations_state.h"
#include "velyn/error.h"
#include "velyn_ui/automation/endpoint.h"

namespace docstore {
class Document;
}
namespace velyn_ui {
struct FrameContext;
}

namespace pdf_app {

struct PdfApp;

struct AutomationService {
  std::unique_ptr<velyn_ui::automation::Endpoint> endpoint;
  // Requests that act on the shared review wait while the viewer is not
  // bound to its document's record.
  std::deque<velyn_ui::automation::Request> waiting;
  struct PendingOperation {
    OperationId id;
    std::string name;  // "open" or "save-as"
    velyn_ui::automation::Reply reply;
  };
  std::vector<PendingOperation> operations;
  struct PendingSearch {
    std::size_t key = 0;  // the search it waits for (SearchState::key)
    velyn_ui::automation::Reply reply;
  };
  std::vector<PendingSearch> searches;
  std::uint64_t operations_started = 0;
  std::optional<std::uint64_t> reported;  // fingerprint of what Changed() last announced
};

// Starts the endpoint under this process's name, on the session bus or on
// `bus_address`. Failure leaves the viewer without automation.
velyn::Result<void> start_automation(PdfApp& app, std::optional<std::string> bus_address = std::nullopt);

// The frame's step: serves the queued calls, answers the operations and
// searches that finished, and signals Changed() once when the state moved.
// `document` is the shared document of the bound record, or null while the
// viewer waits for it.
void serve_automation(PdfApp& app, docstore::Document* document, velyn_ui::FrameContext& ctx);

}  // namespace pdf_app
