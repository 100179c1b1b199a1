/*
 * Runs a file-pick request on a detached worker thread and hands the answer back through a shared
 * PickChannel that the UI side polls. A PickRequest is built fluently, then send_with copies it,
 * records whether the window chooser can stand in, and starts a thread that calls the backend's
 * pick with a PickCancel on the same channel. The thread stores the answer and requests a frame.
 * PickReceiver holds the UI end: it reads the state, takes the answer once, and marks the channel
 * cancelled when it is destroyed or assigned over, which backends see through PickCancel.
 * default_backend creates the portal backend on first use under a mutex, and FakePickerBackend is
 * a scripted backend that records each request with its thread name and can be held until released
 * or cancelled.
 */
#include "velyn_ui/portal/pick_request.h"

#include <pthread.h>

#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "velyn_ui/portal/fake_picker.h"
#include "velyn_ui/wake.h"
#include "window_chooser.h"

namespace velyn_ui::portal {

// Invariants: the answer is written at most once, by the picker thread,
// before `finished`; `cancelled` is set only by the receiver's owner.
class PickChannel {
 public:
  // Picker thread: the answer is handed over, then the UI thread woken to
  // take it (it polls the receiver in its next frame).
  void finish(std::optional<PickAnswer> answer) {
    {
      // The answer and finished_ are set under one lock, so state() never sees finished_ without
      // the answer that came with it.
      std::lock_guard lock(mutex_);
      answer_ = std::move(answer);
      finished_ = true;
    }
    // The frame is requested after the lock is released, so a UI thread that polls at once does
    // not block on the mutex.
    wake::request_frame();
  }
  PickReceiver::State state() const {
    std::lock_guard lock(mutex_);
    // Ready wins over finished_. Finished with no answer (a cancelled request, or a backend that
    // returned nullopt) is Dropped. After take() empties answer_, the state also reads Dropped,
    // because finished_ stays true.
    if (answer_) return PickReceiver::State::Ready;
    return finished_ ? PickReceiver::State::Dropped : PickReceiver::State::Pending;
  }
  std::optional<PickAnswer> take() {
    std::lock_guard lock(mutex_);
    // Leaving nullopt behind means a second take() returns nothing, so the answer is handed out
    // once.
    return std::exchange(answer_, std::nullopt);
  }
  // Atomic because the picker thread reads it through PickCancel without taking the mutex.
  void cancel() { cancelled_.store(true); }
  bool cancelled() const { return cancelled_.load(); }

 private:
  mutable std::mutex mutex_;
  std::optional<PickAnswer> answer_;
  bool finished_ = false;
  std::atomic<bool> cancelled_{false};
};

bool PickCancel::requested() const { return channel_->cancelled(); }

PickReceiver& PickReceiver::operator=(PickReceiver&& other) noexcept {
  if (this != &other) {
    // Assigning over a receiver cancels the request it held before it takes over the other's
    // channel. The self check keeps a self-move from cancelling its own request.
    if (channel_) channel_->cancel();
    channel_ = std::move(other.channel_);
  }
  return *this;
}

PickReceiver::~PickReceiver() {
  if (channel_) channel_->cancel();
}

PickReceiver::State PickReceiver::state() const {
  // A receiver with no channel, for example one moved from, reports Dropped.
  return channel_ ? channel_->state() : State::Dropped;
}

std::optional<PickAnswer> PickReceiver::try_take() { return channel_ ? channel_->take() : std::nullopt; }

PickRequest PickRequest::open(std::string title, std::string accept_label) {
  PickRequest r;
  r.kind_ = Kind::Open;
  r.title_ = std::move(title);
  r.accept_label_ = std::move(accept_label);
  return r;
}

PickRequest PickRequest::save(std::string title, std::string accept_label, std::string suggested_name) {
  PickRequest r;
  r.kind_ = Kind::Save;
  r.title_ = std::move(title);
  r.accept_label_ = std::move(accept_label);
  r.suggested_name_ = std::move(suggested_name);
  return r;
}

PickRequest& PickRequest::thread_name(std::string name) {
  thread_name_ = std::move(name);
  return *this;
}

PickRequest& PickRequest::filter(FileFilter filter) {
  filters_.push_back(std::move(filter));
  return *this;
}

PickRequest& PickRequest::all_files() {
  all_files_ = true;
  return *this;
}

PickRequest& PickRequest::choice(PickChoice choice) {
  choices_.push_back(std::move(choice));
  return *this;
}

PickRequest& PickRequest::folder(std::filesystem::path folder) {
  std::error_code error;
  // The error_code overload does not throw. A missing path, a path that is not a directory, or one
  // that cannot be checked stores an empty path, and the portal backend then sends no
  // current_folder.
  folder_ = std::filesystem::is_directory(folder, error) ? std::move(folder) : std::filesystem::path();
  return *this;
}

PickReceiver PickRequest::send() const { return send_with(default_backend()); }

PickReceiver PickRequest::send_with(const std::shared_ptr<PickerBackend>& backend) const {
  auto channel = std::make_shared<PickChannel>();
  // With no backend, the failure is stored before returning, so the receiver is Ready at once and
  // no thread starts.
  if (!backend) {
    channel->finish(PickAnswer::failed("no file picker is available"));
    return PickReceiver(channel);
  }
  // The thread gets its own copy, so the caller's request can change or go away while the pick
  // runs.
  PickRequest copy = *this;
  // The fallback check runs on the sending thread and travels with the copy.
  copy.window_fallback_ = window_chooser_available();
  try {
    std::thread([channel, backend, request = std::move(copy)] {
      // glibc's pthread_setname_np fails with ERANGE on names longer than 15 bytes, so the name is
      // cut first. Its result is not checked.
      const std::string name = request.thread_name().substr(0, kThreadNameBytes);
      pthread_setname_np(pthread_self(), name.c_str());
      std::optional<PickAnswer> answer;
      try {
        // Exceptions derived from std::exception become a failed answer instead of escaping the
        // detached thread.
        answer = backend->pick(request, PickCancel(channel));
      } catch (const std::exception& e) {
        answer = PickAnswer::failed(e.what());
      }
      // A cancelled request's answer is nobody's.
      channel->finish(channel->cancelled() ? std::nullopt : std::move(answer));
    }).detach();
  } catch (const std::system_error& e) {
    // std::thread throws system_error when it cannot start a thread. The failure then reaches the
    // receiver as an answer, not as an exception to the caller.
    channel->finish(PickAnswer::failed(std::string("starting the picker thread: ") + e.what()));
  }
  return PickReceiver(channel);
}

namespace {
std::mutex backend_mutex;
// The function-local static is read and written only under backend_mutex.
std::shared_ptr<PickerBackend>& installed_backend() {
  static std::shared_ptr<PickerBackend> backend;
  return backend;
}
}  // namespace

std::shared_ptr<PickerBackend> default_backend() {
  std::lock_guard lock(backend_mutex);
  auto& b = installed_backend();
  // Created lazily on the first call. Later calls return the same shared instance until
  // set_default_backend replaces it.
  if (!b) b = portal_backend();
  return b;
}

void set_default_backend(std::shared_ptr<PickerBackend> backend) {
  std::lock_guard lock(backend_mutex);
  // Installing null makes the next default_backend call create a fresh portal backend.
  installed_backend() = std::move(backend);
}

void FakePickerBackend::push_answer(PickAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answer));
}

void FakePickerBackend::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void FakePickerBackend::release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  changed_.notify_all();
}

std::optional<PickAnswer> FakePickerBackend::pick(const PickRequest& request, const PickCancel& cancel) {
  char name[32] = {};
  // The thread name is recorded so tests can check that thread_name() reached the picker thread.
  pthread_getname_np(pthread_self(), name, sizeof name);
  std::unique_lock lock(mutex_);
  // Recorded before any hold, so a held request is already visible in seen().
  seen_.push_back({request, name});
  // The receiver's going away is polled: nothing signals the condition for it.
  constexpr auto kCancelPoll = std::chrono::milliseconds(10);
  while (held_ && !cancel.requested()) changed_.wait_for(lock, kCancelPoll);
  // Cancellation wins even after release, and it is counted for cancelled_requests().
  if (cancel.requested()) {
    ++cancelled_;
    return std::nullopt;
  }
  // With no scripted answer left, the pick ends as cancelled.
  if (answers_.empty()) return PickAnswer::cancelled();
  PickAnswer a = std::move(answers_.front());
  answers_.pop_front();
  return a;
}

std::vector<FakePickerBackend::Seen> FakePickerBackend::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

int FakePickerBackend::cancelled_requests() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

}  // namespace velyn_ui::portal
