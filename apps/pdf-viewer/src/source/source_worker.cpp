/*
 * Runs one worker thread that carries out source requests from many clients through a
 * `JobExecutor` and hands their replies back. `submit` sorts each request into a bounded control
 * queue, into coalescing slots (open, plan, save, import, search) that keep one pending request
 * per client, or into render, text and link lanes that skip exact duplicates. `take_job_locked`
 * picks the next job in a fixed priority order. `run` executes jobs outside the mutex, runs
 * executor idle steps when nothing is queued, and `deliver` files each reply either as an ordinary
 * reply or as a large result in a queue bounded by entries and bytes. `close` withdraws a client's
 * queued work and replies and queues its release; `SourceClient` wraps one client id.
 */
#include "source/source_worker.h"

#include <pthread.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "velyn/try.h"

namespace pdf::source {
namespace {

// The counter stops here: this value is never handed out.
constexpr std::uint64_t kExhaustedId = std::numeric_limits<std::uint64_t>::max();

std::atomic<std::uint64_t> next_client_id{1};
std::atomic<std::uint64_t> next_request_id{1};

// The compare-exchange loop increments only from a value below the maximum; a failed exchange
// reloads `current` and checks again. Example: with the counter at max-1, the call returns max-1
// and stores max, and every later call fails with `ExhaustedIds`.
std::expected<std::uint64_t, SourceWorkerError> allocate(std::atomic<std::uint64_t>& counter) {
  std::uint64_t current = counter.load();
  do {
    if (current == kExhaustedId) return std::unexpected(SourceWorkerError{SourceWorkerError::Kind::ExhaustedIds, {}});
  } while (!counter.compare_exchange_weak(current, current + 1));
  return current;
}

SourceWorkerError queue_full() { return SourceWorkerError{SourceWorkerError::Kind::QueueFull, {}}; }
SourceWorkerError stopped() { return SourceWorkerError{SourceWorkerError::Kind::Stopped, {}}; }

struct QueuedRequest {
  ClientId client = 0;
  SourceRequest request;
};

// One coalescing slot: the single pending request per client, and the clients
// in the order their pending request arrived.
struct CoalescingSlot {
  // Invariant: a client is in `order` exactly once while it has a key in `pending`, and
  // `take_first` relies on it to find the entry.
  std::map<ClientId, SourceRequest> pending;
  std::deque<ClientId> order;

  // Stores `request`, returning the one it replaced, if any.
  std::optional<SourceRequest> store(ClientId client, SourceRequest request) {
    auto it = pending.find(client);
    // Only a new client joins the line; a replacement keeps the client's place.
    if (it == pending.end()) {
      pending.emplace(client, std::move(request));
      order.push_back(client);
      return std::nullopt;
    }
    SourceRequest old = std::move(it->second);
    it->second = std::move(request);
    return old;
  }
  void discard(ClientId client) {
    if (pending.erase(client) == 0) return;
    // Linear in the queue length; the early return skips it for clients with nothing pending.
    order.erase(std::remove(order.begin(), order.end(), client), order.end());
  }
  std::optional<QueuedRequest> take_first() {
    if (order.empty()) return std::nullopt;
    ClientId client = order.front();
    order.pop_front();
    auto it = pending.find(client);
    QueuedRequest job{client, std::move(it->second)};
    pending.erase(it);
    return job;
  }
};

struct TaggedReply {
  ClientId client = 0;
  SourceReply reply;
  // Zero for ordinary replies; large results carry `reply_cost`, summed into `result_bytes`.
  std::uint64_t cost = 0;
};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Clamps instead of wrapping: max-5 plus 10 gives max.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Whether two large replies answer the same page (images: same width too).
bool same_page_result(const SourceReply& a, const SourceReply& b) {
  // A rendered page and a failed render of the same document, page and width count as the same
  // result, so either replaces the other.
  auto image_key = [](const SourceReply& r) -> std::optional<std::tuple<RasterDocumentId, std::uint64_t, std::uint32_t>> {
    if (auto* x = std::get_if<PageRendered>(&r)) return std::tuple{x->document, x->page_index, x->width};
    if (auto* x = std::get_if<PageRenderFailed>(&r)) return std::tuple{x->document, x->page_index, x->width};
    return std::nullopt;
  };
  auto text_key = [](const SourceReply& r) -> std::optional<std::pair<RasterDocumentId, std::uint64_t>> {
    if (auto* x = std::get_if<PageTextRead>(&r)) return std::pair{x->document, x->page_index};
    if (auto* x = std::get_if<PageTextFailed>(&r)) return std::pair{x->document, x->page_index};
    return std::nullopt;
  };
  auto link_key = [](const SourceReply& r) -> std::optional<std::pair<RasterDocumentId, std::uint64_t>> {
    if (auto* x = std::get_if<PageLinksRead>(&r)) return std::pair{x->document, x->page_index};
    if (auto* x = std::get_if<PageLinksFailed>(&r)) return std::pair{x->document, x->page_index};
    return std::nullopt;
  };
  // The first key kind that `a` has decides the result: a `b` of another kind yields nullopt,
  // which never equals a key.
  if (auto ka = image_key(a)) return ka == image_key(b);
  if (auto ka = text_key(a)) return ka == text_key(b);
  if (auto ka = link_key(a)) return ka == link_key(b);
  return false;
}

template <class Queue>
void remove_client(Queue& queue, ClientId client) {
  queue.erase(std::remove_if(queue.begin(), queue.end(), [client](const auto& e) { return e.client == client; }),
              queue.end());
}

}  // namespace

std::expected<ClientId, SourceWorkerError> allocate_client_id() { return allocate(next_client_id); }
std::expected<RequestId, SourceWorkerError> allocate_request_id() { return allocate(next_request_id); }
void set_next_request_id_for_testing(std::uint64_t value) { next_request_id.store(value); }
void set_next_client_id_for_testing(std::uint64_t value) { next_client_id.store(value); }

// A `std::system_error` thrown while creating the thread becomes an error string, which `start`
// records as the worker's failure.
ThreadStarter default_thread_starter() {
  return [](std::function<void()> body) -> std::expected<std::thread, std::string> {
    try {
      return std::thread(std::move(body));
    } catch (const std::system_error& e) {
      return std::unexpected(e.code().message());
    }
  };
}

// Every field is guarded by `mutex`.
struct SourceWorker::Shared {
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable released;  // a closed client's release finished
  std::optional<std::string> failure;
  std::deque<QueuedRequest> control;
  std::deque<QueuedRequest> render_lane;
  std::deque<QueuedRequest> text_lane;
  std::deque<QueuedRequest> link_lane;  // after both lanes above
  CoalescingSlot open_slot;
  CoalescingSlot plan_slot;
  CoalescingSlot save_slot;
  CoalescingSlot import_slot;
  CoalescingSlot search_slot;  // after the lanes: renders and visible text go first
  // Clients whose release job has not yet been taken by `run`.
  std::deque<ClientId> close_list;
  // Clients from `close` until the executor has released them; `submit` and `set_reply_notifier`
  // refuse these clients.
  std::set<ClientId> closing;
  std::map<ClientId, std::function<void()>> notifiers;
  std::deque<TaggedReply> replies;
  // Large replies, shared by all clients and bounded by `kResultQueueEntries` and
  // `kResultMemoryLimit`.
  std::deque<TaggedReply> results;
  std::uint64_t result_bytes = 0;
  bool lane_toggle = false;  // false: render lane first
  bool stop = false;         // private workers only

  // Counts only ordinary replies; large results are bounded separately.
  std::size_t ordinary_waiting(ClientId client) const {
    return static_cast<std::size_t>(
        std::count_if(replies.begin(), replies.end(), [client](const TaggedReply& r) { return r.client == client; }));
  }
  // Withdraws page work and searches only; control requests and the other slots stay.
  void drop_lanes(ClientId client) {
    remove_client(render_lane, client);
    remove_client(text_lane, client);
    remove_client(link_lane, client);
    search_slot.discard(client);
  }
};

struct SourceWorker::Job {
  ClientId client = 0;
  // A job with no request is a release.
  std::optional<SourceRequest> request;  // nothing: release the closed client
};

SourceWorker::SourceWorker(std::unique_ptr<JobExecutor> executor)
    : executor_(std::move(executor)), shared_(std::make_unique<Shared>()) {}

// `stop` is set under the lock so `run` sees it when it next checks. The join waits for the job in
// progress, and queued jobs are left undone.
SourceWorker::~SourceWorker() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
  }
  shared_->wake.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::unique_ptr<SourceWorker> SourceWorker::start(std::unique_ptr<JobExecutor> executor, ThreadStarter starter) {
  // The worker exists before the thread starts. The raw pointer in the lambda stays valid because
  // the destructor joins before `shared_` and the executor go.
  std::unique_ptr<SourceWorker> worker(new SourceWorker(std::move(executor)));
  SourceWorker* self = worker.get();
  auto thread = starter([self] {
    pthread_setname_np(pthread_self(), "pdf-source");
    self->run();
  });
  if (thread) {
    worker->thread_ = std::move(*thread);
  } else {
    // With no thread, `submit` answers `Unavailable` and the destructor has nothing to join.
    worker->shared_->failure = thread.error();
  }
  return worker;
}

std::optional<std::string> SourceWorker::failure() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->failure;
}

std::expected<void, SourceWorkerError> SourceWorker::submit(ClientId client, SourceRequest request) {
  {
    std::lock_guard lock(shared_->mutex);
    Shared& s = *shared_;
    if (s.failure) return std::unexpected(SourceWorkerError{SourceWorkerError::Kind::Unavailable, *s.failure});
    if (s.closing.contains(client)) return std::unexpected(stopped());

    if (std::holds_alternative<OpenDocument>(request)) {
      // The backlog check covers open, save and import requests, whose replies would otherwise
      // pile up for a client that does not poll.
      if (s.ordinary_waiting(client) >= kReplyBacklogLimit) return std::unexpected(queue_full());
      if (auto replaced = s.open_slot.store(client, std::move(request))) {
        // The replaced open still gets an answer naming its request id, so the caller learns it
        // will not complete.
        s.replies.push_back(TaggedReply{client, OpenSuperseded{std::get<OpenDocument>(*replaced).request_id}, 0});
      }
      // Queued page work, searches and a pending plan refer to the document being replaced.
      s.drop_lanes(client);
      s.plan_slot.discard(client);
    } else if (std::holds_alternative<ActivateRasterDocument>(request) ||
               std::holds_alternative<ReleaseRasterDocument>(request) || std::holds_alternative<CommitSave>(request) ||
               std::holds_alternative<ReadOutline>(request) || std::holds_alternative<TakeOverFileMarkup>(request) ||
               std::holds_alternative<ReadFileReview>(request)) {
      // The outline and the file's reviews are asked for once, after the first page: they must survive
      // a plan change, which withdraws the lanes' requests. A take-over goes
      // before every queued render, which then shows its page without the
      // annotations taken over.
      if (s.control.size() >= kQueueCapacity) return std::unexpected(queue_full());
      s.control.push_back(QueuedRequest{client, std::move(request)});
    } else if (auto* cancel = std::get_if<CancelSave>(&request)) {
      // A still-pending `PrepareSave` with the same save id is withdrawn. The cancel is queued
      // anyway so the executor also sees it. `std::get<PrepareSave>` holds because only
      // `PrepareSave` is ever stored in this slot.
      if (auto it = s.save_slot.pending.find(client); it != s.save_slot.pending.end()) {
        if (std::get<PrepareSave>(it->second).save.save_id == cancel->save.save_id) s.save_slot.discard(client);
      }
      if (s.control.size() >= kQueueCapacity) return std::unexpected(queue_full());
      s.control.push_back(QueuedRequest{client, std::move(request)});
    } else if (auto* render = std::get_if<RenderPage>(&request)) {
      // Snapping happens before the duplicate check, so requests for nearby widths can meet one
      // queued render.
      render->width = snap_width(render->width);
      const bool queued = std::any_of(s.render_lane.begin(), s.render_lane.end(), [&](const QueuedRequest& q) {
        const auto& r = std::get<RenderPage>(q.request);
        return q.client == client && r.document == render->document && r.page_index == render->page_index &&
               r.width == render->width;
      });
      // An identical queued render makes this call succeed with nothing added and no capacity
      // check.
      if (!queued) {
        if (s.render_lane.size() >= kQueueCapacity) return std::unexpected(queue_full());
        s.render_lane.push_back(QueuedRequest{client, std::move(request)});
      }
    } else if (auto* text = std::get_if<ReadPageText>(&request)) {
      const bool queued = std::any_of(s.text_lane.begin(), s.text_lane.end(), [&](const QueuedRequest& q) {
        const auto& r = std::get<ReadPageText>(q.request);
        return q.client == client && r.document == text->document && r.page_index == text->page_index;
      });
      if (!queued) {
        if (s.text_lane.size() >= kQueueCapacity) return std::unexpected(queue_full());
        s.text_lane.push_back(QueuedRequest{client, std::move(request)});
      }
    } else if (auto* links = std::get_if<ReadPageLinks>(&request)) {
      const bool queued = std::any_of(s.link_lane.begin(), s.link_lane.end(), [&](const QueuedRequest& q) {
        const auto& r = std::get<ReadPageLinks>(q.request);
        return q.client == client && r.document == links->document && r.page_index == links->page_index;
      });
      if (!queued) {
        if (s.link_lane.size() >= kQueueCapacity) return std::unexpected(queue_full());
        s.link_lane.push_back(QueuedRequest{client, std::move(request)});
      }
    } else if (std::holds_alternative<ApplyPagePlan>(request)) {
      // No capacity check: the slot holds one plan per client, and a newer one replaces it
      // silently.
      s.plan_slot.store(client, std::move(request));
      s.drop_lanes(client);
    } else if (std::holds_alternative<PrepareSave>(request)) {
      if (s.ordinary_waiting(client) >= kReplyBacklogLimit) return std::unexpected(queue_full());
      s.save_slot.store(client, std::move(request));
    } else if (std::holds_alternative<ImportFile>(request)) {
      if (s.ordinary_waiting(client) >= kReplyBacklogLimit) return std::unexpected(queue_full());
      s.import_slot.store(client, std::move(request));
    } else if (std::holds_alternative<SearchText>(request)) {
      // A newer search replaces a pending one without any reply for it.
      s.search_slot.store(client, std::move(request));
    } else if (std::holds_alternative<Close>(request)) {
      // Closing goes through close(), which also withdraws queued work.
    }
  }
  // Handled after the lock is released because `close` takes the mutex itself.
  if (std::holds_alternative<Close>(request)) {
    close(client);
    return {};
  }
  shared_->wake.notify_one();
  return {};
}

std::vector<SourceReply> SourceWorker::poll(ClientId client) {
  std::vector<SourceReply> out;
  {
    std::lock_guard lock(shared_->mutex);
    Shared& s = *shared_;
    // Rebuilds each deque, keeping other clients' entries in their order.
    auto move_out = [&](std::deque<TaggedReply>& queue) {
      std::deque<TaggedReply> kept;
      for (TaggedReply& r : queue) {
        if (r.client == client) {
          out.push_back(std::move(r.reply));
        } else {
          kept.push_back(std::move(r));
        }
      }
      queue = std::move(kept);
    };
    move_out(s.replies);
    move_out(s.results);
    // Recomputed from what remains instead of subtracted.
    s.result_bytes = 0;
    for (const TaggedReply& r : s.results) s.result_bytes = saturating_add(s.result_bytes, r.cost);
  }
  shared_->wake.notify_all();
  return out;
}

void SourceWorker::close(ClientId client) {
  {
    std::lock_guard lock(shared_->mutex);
    Shared& s = *shared_;
    // A second close does nothing, so a release is queued only once per client.
    if (s.closing.contains(client)) return;
    s.closing.insert(client);
    s.open_slot.discard(client);
    s.plan_slot.discard(client);
    s.save_slot.discard(client);
    s.import_slot.discard(client);
    s.search_slot.discard(client);
    remove_client(s.control, client);
    s.drop_lanes(client);
    // Replies already made for the client are dropped uncollected.
    remove_client(s.replies, client);
    remove_client(s.results, client);
    s.result_bytes = 0;
    for (const TaggedReply& r : s.results) s.result_bytes = saturating_add(s.result_bytes, r.cost);
    s.close_list.push_back(client);
    // After this no notifier runs for the client, since `deliver` also skips closing clients.
    s.notifiers.erase(client);
  }
  shared_->wake.notify_one();
}

void SourceWorker::set_reply_notifier(ClientId client, std::function<void()> notify) {
  std::lock_guard lock(shared_->mutex);
  // A notifier set after `close` would never be removed, so it is ignored.
  if (shared_->closing.contains(client)) return;
  shared_->notifiers[client] = std::move(notify);
}

bool SourceWorker::wait_for_released_clients(std::chrono::milliseconds timeout) {
  std::unique_lock lock(shared_->mutex);
  // Also true once the worker is stopped or failed, since no release will arrive then.
  return shared_->released.wait_for(lock, timeout, [this] {
    return shared_->closing.empty() || shared_->stop || shared_->failure.has_value();
  });
}

std::size_t SourceWorker::waiting_ordinary_replies(ClientId client) const {
  std::lock_guard lock(shared_->mutex);
  return shared_->ordinary_waiting(client);
}

std::uint64_t SourceWorker::result_bytes() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->result_bytes;
}

// Priority: releases, control, then the open, plan, save and import slots, then render and text
// alternately, then links, and searches last. The toggle flips on every take from either lane.
// Example: with the toggle false and the render lane empty, a text job is taken and the toggle
// turns true, so text is tried first next time too.
std::optional<SourceWorker::Job> SourceWorker::take_job_locked() {
  Shared& s = *shared_;
  if (!s.close_list.empty()) {
    ClientId client = s.close_list.front();
    s.close_list.pop_front();
    return Job{client, std::nullopt};
  }
  if (!s.control.empty()) {
    QueuedRequest q = std::move(s.control.front());
    s.control.pop_front();
    return Job{q.client, std::move(q.request)};
  }
  for (CoalescingSlot* slot : {&s.open_slot, &s.plan_slot, &s.save_slot, &s.import_slot}) {
    if (auto q = slot->take_first()) return Job{q->client, std::move(q->request)};
  }
  std::deque<QueuedRequest>* first = s.lane_toggle ? &s.text_lane : &s.render_lane;
  std::deque<QueuedRequest>* second = s.lane_toggle ? &s.render_lane : &s.text_lane;
  for (std::deque<QueuedRequest>* lane : {first, second}) {
    if (lane->empty()) continue;
    QueuedRequest q = std::move(lane->front());
    lane->pop_front();
    s.lane_toggle = !s.lane_toggle;
    return Job{q.client, std::move(q.request)};
  }
  if (!s.link_lane.empty()) {
    QueuedRequest q = std::move(s.link_lane.front());
    s.link_lane.pop_front();
    return Job{q.client, std::move(q.request)};
  }
  if (auto q = s.search_slot.take_first()) return Job{q->client, std::move(q->request)};
  return std::nullopt;
}

void SourceWorker::run() {
  // Whether the executor may have idle work: true after any job, false once an
  // idle step found nothing to do.
  bool idle_work = true;
  for (;;) {
    std::optional<Job> job;
    {
      std::unique_lock lock(shared_->mutex);
      for (;;) {
        // Checked before each take, so queued jobs are abandoned on stop.
        if (shared_->stop) return;
        job = take_job_locked();
        // Waits only when no job is queued and the last idle step reported nothing to do.
        if (job || idle_work) break;
        shared_->wake.wait(lock);
      }
    }
    if (!job) {
      // Runs outside the lock, so `submit` is not blocked by idle work.
      idle_work = executor_->idle_step();
      continue;
    }
    idle_work = true;
    if (!job->request) {
      // The client stays in `closing` until this returns, so `wait_for_released_clients` waits for
      // the executor's release too.
      executor_->close_client(job->client);
      {
        std::lock_guard lock(shared_->mutex);
        shared_->closing.erase(job->client);
      }
      shared_->released.notify_all();
      continue;
    }
    if (std::holds_alternative<ApplyPagePlan>(*job->request)) {
      // Pages rendered or read for the old sequence and not yet collected
      // name positions that are about to mean other pages: withdraw them.
      std::lock_guard lock(shared_->mutex);
      // Runs before `execute`, so results the client has not collected are gone before the plan
      // takes effect.
      remove_client(shared_->results, job->client);
      shared_->result_bytes = 0;
      for (const TaggedReply& r : shared_->results) shared_->result_bytes = saturating_add(shared_->result_bytes, r.cost);
    }
    std::optional<SearchText> search;
    // Copied before the request is moved into `execute`, so an unfinished search can be queued
    // again.
    if (const auto* s = std::get_if<SearchText>(&*job->request)) search = *s;
    std::optional<SourceReply> reply = executor_->execute(job->client, std::move(*job->request));
    // Some requests produce no reply.
    if (!reply) continue;
    if (const auto* slice = std::get_if<TextSearched>(&*reply); search && slice && !slice->complete) {
      // The next slice is queued before this one is delivered.
      continue_search(job->client, std::move(*search), *slice);
    }
    // The client learns of its reply after the lock is released, so that its
    // notifier may poll at once.
    if (auto notify = deliver(job->client, std::move(*reply))) (*notify)();
  }
}

void SourceWorker::continue_search(ClientId client, SearchText search, const TextSearched& slice) {
  std::lock_guard lock(shared_->mutex);
  Shared& s = *shared_;
  // A newer search (or none: the client went) takes the place of this one.
  if (s.closing.contains(client) || s.search_slot.pending.contains(client)) return;
  // Example: found 3 and a slice of 5 matches ending at page 12 give found 8 and a restart at page
  // 12.
  search.found += slice.matches.size();
  search.first_page = slice.next_page;
  s.search_slot.store(client, std::move(search));
}

// The notifier is returned as a copy so the caller runs it after the lock is released.
std::optional<std::function<void()>> SourceWorker::deliver(ClientId client, SourceReply reply) {
  std::lock_guard lock(shared_->mutex);
  Shared& s = *shared_;
  // A closing client collects nothing; large results for it would only sit in
  // the bounded queue, so they are dropped like ordinary ones.
  if (s.closing.contains(client)) return std::nullopt;
  std::optional<std::function<void()>> notify;
  if (const auto it = s.notifiers.find(client); it != s.notifiers.end() && it->second) notify = it->second;
  if (auto* slice = std::get_if<TextSearched>(&reply)) {
    // Slices of one search not collected yet become one reply, so a viewer
    // that polls seldom finds one answer, not a backlog.
    for (auto it = s.replies.rbegin(); it != s.replies.rend(); ++it) {
      if (it->client != client) continue;
      auto* earlier = std::get_if<TextSearched>(&it->reply);
      if (earlier == nullptr || earlier->document != slice->document || earlier->search_id != slice->search_id ||
          earlier->next_page != slice->first_page) {
        break;
      }
      earlier->matches.insert(earlier->matches.end(), slice->matches.begin(), slice->matches.end());
      earlier->next_page = slice->next_page;
      earlier->complete = slice->complete;
      earlier->failure = std::move(slice->failure);
      return notify;
    }
  }
  if (!is_large_reply(reply)) {
    s.replies.push_back(TaggedReply{client, std::move(reply), 0});
    return notify;
  }
  std::uint64_t cost = reply_cost(reply);
  // A reply bigger than the whole memory limit is turned into a failure for its page with cost 0,
  // so the page still gets an answer.
  if (cost > kResultMemoryLimit) {
    if (auto* image = std::get_if<PageRendered>(&reply)) {
      reply = PageRenderFailed{image->document, image->page_index, image->width, kImageTooLargeText};
    } else if (auto* text = std::get_if<PageTextRead>(&reply)) {
      reply = PageTextFailed{text->document, text->page_index, kTextTooLargeText};
    } else if (auto* links = std::get_if<PageLinksRead>(&reply)) {
      reply = PageLinksFailed{links->document, links->page_index, kLinksTooLargeText};
    }
    cost = 0;
  }
  // Only the newest result for a page is kept; its old cost leaves `result_bytes`.
  for (auto it = s.results.begin(); it != s.results.end();) {
    if (it->client == client && same_page_result(it->reply, reply)) {
      s.result_bytes -= std::min(s.result_bytes, it->cost);
      it = s.results.erase(it);
    } else {
      ++it;
    }
  }
  // Evicts the oldest results of any client until both the entry and the byte limits allow this
  // one; the emptiness check ends the loop even when the cost alone exceeds the limit.
  while (s.results.size() >= kResultQueueEntries ||
         (!s.results.empty() && saturating_add(s.result_bytes, cost) > kResultMemoryLimit)) {
    s.result_bytes -= std::min(s.result_bytes, s.results.front().cost);
    s.results.pop_front();
  }
  s.results.push_back(TaggedReply{client, std::move(reply), cost});
  s.result_bytes = saturating_add(s.result_bytes, cost);
  return notify;
}

// ---- clients ------------------------------------------------------------------

std::expected<std::shared_ptr<SourceClient>, SourceWorkerError> SourceClient::open() {
  // Uses the shared worker returned by `SourceWorker::get`.
  return open(SourceWorker::get());
}

std::expected<std::shared_ptr<SourceClient>, SourceWorkerError> SourceClient::open(SourceWorker& worker) {
  // Fails only when client ids are exhausted.
  const ClientId id = VELYN_TRY(allocate_client_id());
  return std::shared_ptr<SourceClient>(new SourceClient(worker, id));
}

SourceClient::~SourceClient() { close(); }

void SourceClient::close() {
  // The exchange makes the worker's `close` run once, even with concurrent callers.
  if (closed_.exchange(true)) return;
  worker_.close(id_);
}

std::expected<void, SourceWorkerError> SourceClient::submit(SourceRequest request) {
  // Checked without the worker's lock; the worker refuses a closing client too.
  if (closed_.load()) return std::unexpected(stopped());
  if (std::holds_alternative<Close>(request)) {
    close();
    return {};
  }
  return worker_.submit(id_, std::move(request));
}

std::vector<SourceReply> SourceClient::poll() { return worker_.poll(id_); }

void SourceClient::set_reply_notifier(std::function<void()> notify) {
  if (!closed_.load()) worker_.set_reply_notifier(id_, std::move(notify));
}

std::expected<RequestId, SourceWorkerError> SourceClient::open_document(std::filesystem::path path,
                                                                        std::optional<velyn::Secret> password) {
  // The id is allocated before submitting, so a refused submit leaves it unused.
  const RequestId id = VELYN_TRY(allocate_request_id());
  VELYN_TRY_VOID(submit(OpenDocument{std::move(path), id, std::move(password)}));
  return id;
}

std::expected<void, SourceWorkerError> SourceClient::activate(RasterDocumentId document) {
  return submit(ActivateRasterDocument{document});
}
std::expected<void, SourceWorkerError> SourceClient::release(RasterDocumentId document) {
  return submit(ReleaseRasterDocument{document});
}
std::expected<void, SourceWorkerError> SourceClient::render(RasterDocumentId document, std::uint64_t page_index,
                                                            std::uint32_t width, std::uint64_t cache_budget) {
  return submit(RenderPage{document, page_index, width, cache_budget});
}
std::expected<void, SourceWorkerError> SourceClient::read_text(RasterDocumentId document, std::uint64_t page_index) {
  return submit(ReadPageText{document, page_index});
}
std::expected<void, SourceWorkerError> SourceClient::read_outline(RasterDocumentId document) {
  return submit(ReadOutline{document});
}
std::expected<void, SourceWorkerError> SourceClient::read_file_review(RasterDocumentId document) {
  return submit(ReadFileReview{document});
}
std::expected<void, SourceWorkerError> SourceClient::take_over_file_markup(RasterDocumentId document,
                                                                         std::vector<std::string> markers) {
  return submit(TakeOverFileMarkup{document, std::move(markers)});
}
std::expected<void, SourceWorkerError> SourceClient::read_links(RasterDocumentId document, std::uint64_t page_index) {
  return submit(ReadPageLinks{document, page_index});
}
std::expected<void, SourceWorkerError> SourceClient::apply_plan(RasterDocumentId document,
                                                                std::vector<PlanEntry> plan) {
  return submit(ApplyPagePlan{document, std::move(plan)});
}
std::expected<void, SourceWorkerError> SourceClient::prepare_save(SaveRequest save) {
  return submit(PrepareSave{std::move(save)});
}
std::expected<void, SourceWorkerError> SourceClient::commit_save(SaveRequest save, std::filesystem::path private_file) {
  return submit(CommitSave{std::move(save), std::move(private_file)});
}
std::expected<void, SourceWorkerError> SourceClient::cancel_save(SaveRequest save) {
  return submit(CancelSave{std::move(save)});
}
std::expected<void, SourceWorkerError> SourceClient::search(RasterDocumentId document, std::uint64_t search_id,
                                                            std::string query, SearchOptions options) {
  // The trailing zeros are the counters that `continue_search` advances for later slices.
  return submit(SearchText{document, search_id, std::move(query), options, 0, 0});
}
std::expected<RequestId, SourceWorkerError> SourceClient::import_file(RasterDocumentId document,
                                                                      std::filesystem::path path,
                                                                      std::uint64_t current_page,
                                                                      std::optional<std::string> anchor_id) {
  const RequestId id = VELYN_TRY(allocate_request_id());
  VELYN_TRY_VOID(submit(ImportFile{document, id, std::move(path), current_page, std::move(anchor_id)}));
  return id;
}

}  // namespace pdf::source
