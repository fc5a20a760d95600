/*
 * Serves queued download jobs on one background thread and brings their outcome back to the main
 * thread. AddEvent stores a job and its receiver, loop() takes the job up, OnDownloadFile fetches
 * signature and package, and notify posts the result to the main thread's queue. What both threads
 * touch lives in a Shared block behind one mutex; posted closures hold that block instead of the
 * manager, so they can still run after it is gone. Awake must come first, since it records the
 * world and starts the worker, and OnDestroy ends both the notices and the thread.
 */
#include "delivery/thread_manager.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <exception>

#include "delivery/crash_point.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/event_manager.h"
#include "frame/facade.h"
#include "frame/lua_helper.h"

namespace delivery {
namespace fs = std::filesystem;

struct ThreadManager::Shared {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<ThreadEvent> events;
  // One receiver serves all jobs and is looked up at delivery, so a notice from an earlier job
  // reaches whichever receiver was set last.
  Receiver func;
  bool stopping = false;
  bool running = false;
  ContentSignature signature;
  // Main thread only: false once the manager is gone, so late notices are dropped.
  bool alive = true;
  // Held while a job is queued or running, so a fixed-step run keeps to real time meanwhile.
  engine::World::WorkInFlight inFlight;
};

namespace {

std::int64_t unixSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace

ThreadManager::ThreadManager() : shared_(std::make_shared<Shared>()) {}

ThreadManager::~ThreadManager() {
  // OnDestroy normally stopped the worker; this covers a manager that never reached it.
  if (thread.joinable()) {
    {
      std::lock_guard g(shared_->lock);
      // Set under the lock, so the worker cannot test its wait condition, miss the change and then
      // sleep through the notify.
      shared_->stopping = true;
    }
    // Cancelled before the join, which would otherwise wait for the transfer to finish by itself.
    currWebClient.cancel();
    shared_->wake.notify_all();
    thread.join();
  }
}

void ThreadManager::Awake() {
  world_ = engine::World::currentOrNull();
  // The worker is one thread of our own, not a pool: these are its counts.
  engine::log::info("MinworkerThreads 1, MincompletionPortThreads 0");
  engine::log::info("MaxworkerThreads 1, MaxcompletionPortThreads 0");
  // A second Awake must not assign over a joinable std::thread, as that terminates the process.
  if (!thread.joinable()) thread = std::thread([this] { loop(); });
}

void ThreadManager::OnDestroy() {
  {
    std::lock_guard g(shared_->lock);
    shared_->stopping = true;
    shared_->events.clear();
    shared_->inFlight.reset();
  }
  // Notices already posted see this when their turn comes and do nothing. It needs no lock because
  // they too run on the main thread.
  shared_->alive = false;
  currWebClient.cancel();
  shared_->wake.notify_all();
  if (thread.joinable()) thread.join();
}

void ThreadManager::AddEvent(ThreadEvent job, Receiver receiver) {
  {
    std::lock_guard g(shared_->lock);
    shared_->func = std::move(receiver);
    shared_->events.push_back(std::move(job));
    // One tracker covers a whole run of jobs; loop() releases it when a job ends with the queue
    // empty.
    if (!shared_->inFlight && world_) shared_->inFlight = world_->trackWork();
  }
  shared_->wake.notify_all();
}

void ThreadManager::dropQueuedDownloads() {
  std::lock_guard g(shared_->lock);
  std::erase_if(shared_->events, [](const ThreadEvent& e) { return e.Key == "UpdateDownload"; });
}

void ThreadManager::setSignature(ContentSignature signature) {
  std::lock_guard g(shared_->lock);
  shared_->signature = std::move(signature);
}

bool ThreadManager::busy() const {
  std::lock_guard g(shared_->lock);
  return shared_->running || !shared_->events.empty();
}

void ThreadManager::loop() {
  for (;;) {
    ThreadEvent job;
    {
      std::unique_lock g(shared_->lock);
      // Woken by a new job instead of polling every millisecond.
      shared_->wake.wait(g, [&] { return shared_->stopping || !shared_->events.empty(); });
      // Tested before the queue, so jobs still waiting at shutdown are not started.
      if (shared_->stopping) return;
      job = std::move(shared_->events.front());
      shared_->events.pop_front();
      // Set under the same lock as the pop, so busy() never sees a gap between queued and running.
      shared_->running = true;
    }
    // The job runs outside the lock so that new jobs can be queued meanwhile.
    try {
      if (job.onBegin) postBegin(std::move(job.onBegin));
      if (job.Key == "UpdateDownload") OnDownloadFile(job.evParams);
    } catch (const std::exception& e) {
      // An exception leaving the thread function would terminate the process; caught here, it
      // costs only this job, and the worker goes on to the next.
      engine::log::error("ThreadManager: job {} failed: {}", job.Key, e.what());
    }
    std::lock_guard g(shared_->lock);
    shared_->running = false;
    if (shared_->events.empty()) shared_->inFlight.reset();
  }
}

void ThreadManager::notify(NotiData notice) {
  if (!world_) return;
  std::shared_ptr<Shared> shared = shared_;
  world_->mainThread().post([shared, notice = std::move(notice)] {
    if (!shared->alive) return;
    Receiver func;
    {
      std::lock_guard g(shared->lock);
      // Copied under the lock but called outside it: a receiver that calls AddEvent takes this
      // same non-recursive mutex and would deadlock.
      func = shared->func;
    }
    if (func) func(notice);
    frame::AppFacade::Instance().SendMessageCommand(notice.evName, notice.evParam);
  });
}

void ThreadManager::postBegin(std::function<void()> onBegin) {
  if (!world_) return;
  std::shared_ptr<Shared> shared = shared_;
  world_->mainThread().post([shared, onBegin = std::move(onBegin)] {
    if (shared->alive) onBegin();
  });
}

void ThreadManager::OnDownloadFile(const engine::ValueList& params) {
  if (params.size() < 4) {
    engine::log::error("ThreadManager: UpdateDownload needs url, file, version and mandatory version");
    return;
  }
  m_url = params[0].asString();
  currDownFile = params[1].asString();
  currDown = static_cast<int>(params[2].asInt());
  maxMandatory = static_cast<int>(params[3].asInt());
  const std::uint64_t maxBytes = params.size() > 4 ? static_cast<std::uint64_t>(params[4].asInt()) : 0;
  downSlowTime = 0;
  ContentSignature signature;
  {
    std::lock_guard g(shared_->lock);
    signature = shared_->signature;
  }
  // With a highest mandatory version of 5, package 5 is mandatory and package 6 optional.
  const bool optional = currDown > maxMandatory;
  const std::string name = urlFileName(m_url);

  for (;;) {
    currWebClient.reset();
    const auto started = std::chrono::steady_clock::now();
    bool slowAbandon = false;
    int lastPercent = -1;
    TransferResult result;

    // The signature comes first: without a valid one the package is never kept.
    std::string sigText;
    bool sigOk = true;
    if (signature.required()) {
      TransferOptions sigOptions;
      // The signature text is collected in memory, so it gets a small cap of its own.
      sigOptions.maxBytes = 4096;
      sigOptions.connectTimeoutSeconds = connectTimeoutSeconds;
      sigOptions.stallSeconds = stallSeconds;
      const TransferResult s = currWebClient.fetch(signatureUrl(m_url), sigText, sigOptions);
      if (!s.ok) {
        sigOk = false;
        // A failed signature fetch takes the same path as a failed package: it uses up a retry and
        // is logged below.
        result = s;
        result.error = "no signature for " + name + ": " + s.error;
      }
    }

    if (sigOk) {
      TransferOptions options;
      options.maxBytes = maxBytes;
      options.connectTimeoutSeconds = connectTimeoutSeconds;
      options.stallSeconds = stallSeconds;
      options.onProgress = [&](const TransferProgress& p) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // This is the average since the attempt began, signature fetch included: 51200 bytes after
        // 10 s are 5 KB/s, below the default limit of 10.
        const double speed = seconds > 0 ? static_cast<double>(p.received) / 1024.0 / seconds : 0;
        if (optional && speed < slowKBps) {
          if (downSlowTime == 0) {
            downSlowTime = unixSeconds();
          } else if (static_cast<double>(unixSeconds() - downSlowTime) >= slowSeconds) {
            // Marks a deliberate stop, which would otherwise look like a network error and be
            // retried.
            slowAbandon = true;
            return false;
          }
        }
        const int percent = p.expected > 0 ? static_cast<int>(p.received * 100 / static_cast<std::uint64_t>(p.expected)) : 0;
        // Posting only on a change of whole percent keeps the main thread's queue short. Starting
        // from -1 lets 0 be reported; with no known size the percentage stays 0 and is posted once
        // per attempt.
        if (percent != lastPercent) {
          lastPercent = percent;
          engine::log::debug(">>>>>>>>>>>>>>>>> the thread download progress change ");
          if (world_) {
            std::shared_ptr<Shared> shared = shared_;
            world_->mainThread().post([shared, percent] {
              if (!shared->alive) return;
              if (frame::EventManager* bus = frame::LuaHelper::GetEventManager())
                bus->Dispatch("DownloadZIPProgress", engine::ValueList{percent});
            });
          }
          char text[64];
          std::snprintf(text, sizeof text, "%.2f kb/s", speed);
          notify(NotiData("UpdateProgress", std::string(text)));
          if (p.expected > 0 && p.received * 2 >= static_cast<std::uint64_t>(p.expected))
            crashPoint("mid_download:" + name);
        }
        return true;
      };
      // Hashed as it is written, so the file is not read back to be checked; the package is never
      // held in memory.
      ContentHasher hasher;
      // The hasher belongs to this attempt, so a retry does not mix in bytes from the failed one.
      options.onBytes = [&hasher](const char* data, std::size_t size) { hasher.update(data, size); };
      options.check = [&](const fs::path& part, std::string& why) {
        const SignatureCheck c = signature.checkFile(name, part, hasher.finish(), sigText);
        if (!c.ok) {
          engine::log::error("refusing {}: {}", name, c.problem);
          why = "the signature of " + name + " is missing or wrong";
        }
        return c.ok;
      };
      result = currWebClient.run(m_url, currDownFile, options);
    }

    if (result.ok) {
      // Gives the next package its full number of retries.
      currentAgainNum = 0;
      notify(NotiData("UpdateDownload", currDownFile));
      return;
    }
    // Leaves without a retry or a notice; isStopDownload() is how the main thread learns of it.
    if (slowAbandon) {
      dropQueuedDownloads();
      isStopDownload_ = true;
      engine::log::error(">>>>>>>>>>>>>>>> ProgressChanged download failed net Error : {}", name);
      return;
    }
    {
      std::lock_guard g(shared_->lock);
      // A transfer cancelled by shutdown also ends as a failure; retrying it would hold up the
      // join.
      if (shared_->stopping) return;
    }
    engine::log::error(">>>>>>>>>>>>>>>> e.Erro is : {} ({})", result.error, m_url);
    // Counting from 0, failures at 0 and 1 are retried and the one at 2 falls through, which makes
    // three attempts.
    if (currentAgainNum <= 1) {
      engine::log::info(">>>>>>>>>>>>>>>> currentAgainNum is : {}", currentAgainNum);
      ++currentAgainNum;
      continue;
    }
    // The downloads queued behind this one belong to an update that stops here.
    dropQueuedDownloads();
    if (optional) {
      isStopDownload_ = true;
      engine::log::error(">>>>>>>>>>>>>>>> weExceptionHandle download failed : {}", name);
    } else {
      // A mandatory package that still fails: the update moves on to the next content server.
      notify(NotiData("UpdateFailed", currDownFile));
    }
    return;
  }
}

void ThreadManager::bind(engine::TypeRegistry::Builder<ThreadManager>& c) { c.base<frame::Manager>(); }

}  // namespace delivery
