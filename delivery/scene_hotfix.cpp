/*
 * Fetches a range of hotfix archives one after another and then queues them for unpacking. A
 * request comes in through DownloadHotfix, which waits for the server configuration if needed;
 * DownLoadStart then starts downloadRoutine. That routine polls downloadFiles, which the download
 * client's completion notices fill, and hands over to unzipRoutine after the last archive. A
 * failure notice stops the routine, moves _curIndex to the next server and starts the same range
 * again, until the servers run out and an error event is sent.
 */
#include "delivery/scene_hotfix.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <utility>

#include "delivery/content_signature.h"
#include "delivery/content_update.h"
#include "delivery/thread_manager.h"
#include "delivery/web_client_manager.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/event_manager.h"
#include "frame/facade.h"
#include "frame/game_manager.h"
#include "frame/lua_helper.h"
#include "frame/manager_name.h"
#include "frame/util.h"

namespace delivery {

namespace {

// What GetWebUrl answers when the index is past the last server; both the routine and the failure
// handler test for it.
constexpr std::string_view kEndIndex = "endIndex";
// The most packages one request may name.
constexpr std::int64_t kMaxPackages = 1000;

// A listener's std::exception is logged here, because the event is also sent from inside
// downloadRoutine, which would otherwise be broken off halfway.
void dispatch(std::string_view name, const engine::ValueList& values = {}) {
  frame::EventManager* bus = frame::LuaHelper::GetEventManager();
  if (!bus) return;
  try {
    bus->Dispatch(name, values);
  } catch (const std::exception& e) {
    engine::log::error("SceneHotfix: a listener of {} failed: {}", name, e.what());
  }
}

std::string trimmed(std::string s) {
  // std::isspace needs a value in unsigned char's range; a plain negative char would be undefined
  // behaviour.
  const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
  s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
  return s;
}

// Entry k (1-based) of a script table of numbers, read as a list or as a dictionary; 0 when absent.
double tableEntry(const engine::Value& table, int k) {
  if (table.kind() == engine::ValueKind::List) {
    const auto& list = table.asList();
    return k >= 1 && static_cast<std::size_t>(k) <= list.size() ? list[static_cast<std::size_t>(k - 1)].asNumber() : 0.0;
  }
  if (table.kind() == engine::ValueKind::Map)
    for (const auto& [key, value] : table.asMap())
      if (key.isNumber() && key.asNumber() == k) return value.asNumber();
  return 0.0;
}

std::string textOf(const engine::Value& v) {
  return v.kind() == engine::ValueKind::String ? v.asString() : std::string();
}

WebClientManager* webClient() {
  engine::Object* filed = frame::AppFacade::Instance().GetManager(frame::ManagerName::webclient);
  // The cast gives null both for an empty slot and for an object of another type; downloadRoutine
  // treats either as a missing client.
  return dynamic_cast<WebClientManager*>(filed);
}

// A host function the game manager can call back like a script function.
class HostCallable final : public engine::Callable {
 public:
  explicit HostCallable(std::function<void()> f) : f_(std::move(f)) {}
  std::vector<engine::Value> call(std::span<const engine::Value>) const override {
    f_();
    return {};
  }
  // Stored functions cannot be compared, so only the very same object counts as equal.
  bool equals(const engine::Callable& other) const override { return &other == this; }
  bool alive() const override { return true; }

 private:
  std::function<void()> f_;
};

}  // namespace

SceneHotfix* SceneHotfix::of(frame::GameManager& gm) {
  engine::GameObject* go = gm.gameObject();
  if (!go) return nullptr;
  // The component is added on the first request and reused afterwards, so its state lasts from one
  // request to the next.
  SceneHotfix* hotfix = go->GetComponent<SceneHotfix>();
  if (!hotfix) hotfix = go->AddComponent<SceneHotfix>();
  hotfix->gm_ = engine::Ref<frame::GameManager>(&gm);
  return hotfix;
}

frame::GameManager* SceneHotfix::gameManager() const { return gm_.get(); }

void SceneHotfix::DownloadHotfix(frame::GameManager& gm, const engine::ValueList& values) {
  // A new request starts again at the first server and is kept whole, since each retry reads it
  // once more.
  gm_ = engine::Ref<frame::GameManager>(&gm);
  _curIndex = 0;
  _downLoadObjs = values;
  allUpdateZipSceneHotfix.clear();
  if (!gm.ServerCfg().isNil()) {
    DownLoadStart(_downLoadObjs);
    return;
  }
  const engine::Ref<SceneHotfix> self(this);
  // The callback reads the stored request when it runs, so a newer one made while waiting is the
  // one that gets fetched. The reference makes it do nothing if the component is gone.
  gm.GetServerConfigFunc(std::make_shared<HostCallable>([self] {
    SceneHotfix* h = self.get();
    if (!h) return;
    h->_curIndex = 0;
    h->DownLoadStart(h->_downLoadObjs);
  }));
}

void SceneHotfix::stopDownload() {
  // Zero means that no download routine is running, which is why the routine resets the handle
  // itself on each way out.
  if (_hotfixEnumerator == 0) return;
  if (engine::World* w = engine::World::currentOrNull()) w->routines().stop(_hotfixEnumerator);
  _hotfixEnumerator = 0;
}

void SceneHotfix::DownLoadStart(const engine::ValueList& request) {
  const auto value = [&](std::size_t i) { return i < request.size() ? request[i] : engine::Value(); };
  const auto number = [&](std::size_t i) {
    // The limits of -1000 and 1000000 keep the range arithmetic below from overflowing an int.
    return static_cast<int>(std::clamp<std::int64_t>(value(i).asInt(), -kMaxPackages, kMaxPackages * 1000));
  };
  // The request holds the number of the last package already present at 0, the last one wanted at
  // 1, the sizes at 2 and an optional archive name at 4. With 3 and 5, packages 4 and 5 are
  // fetched.
  const int present = number(0);
  const int first = present + 1;
  const int last = number(1);
  const std::string name = textOf(value(4));
  engine::log::info("restart down load {}  {}", present, last);
  engine::log::info("assignationZipName{}", name);
  // The previous routine has to end before a new one starts, or two would fill the same lists.
  stopDownload();
  if (last - first + 1 > kMaxPackages) {
    // A mistyped range would otherwise fetch for hours.
    engine::log::error("SceneHotfix: {} packages in one request ({}..{}); at most {} are fetched at once", last - first + 1,
                       first, last, kMaxPackages);
    dispatch("UpdateSceneHotfixError");
    return;
  }
  // A restart fetches the whole range again: what the failed attempt listed is not unpacked twice.
  allUpdateZipSceneHotfix.clear();
  engine::World* w = engine::World::currentOrNull();
  if (!w) {
    engine::log::error("SceneHotfix: no world to download in");
    return;
  }
  _hotfixEnumerator = w->routines().start(downloadRoutine(first, last, value(2), name), this);
}

// The sizes and the name are taken by value because the coroutine goes on after its caller has
// returned; references could dangle at the first wait.
engine::Routine SceneHotfix::downloadRoutine(int first, int last, engine::Value sizes, std::string name) {
  // Hotfix archives are downloaded code: they are checked like update packages.
  const ContentSignature signature = ContentSignature::fromSettings();
  // A request for hotfixes lifts an earlier abandonment of the start-up's downloads.
  if (auto* worker = frame::AppFacade::Instance().GetManager<ThreadManager>(frame::ManagerName::Thread))
    worker->clearStopDownload();
  for (int n = first; n <= last; ++n) {
    frame::GameManager* gm = gameManager();
    WebClientManager* client = webClient();
    if (!gm || !client) {
      engine::log::error("SceneHotfix: {} is missing; no hotfix is downloaded", gm ? "the download client" : "the game manager");
      dispatch("UpdateSceneHotfixError");
      _hotfixEnumerator = 0;
      co_return;
    }
    // Without a name in the request, package 4 is the archive "s4".
    const std::string archive = name.empty() ? "s" + std::to_string(n) : name;
    const std::string base = gm->GetWebUrl(_curIndex);
    engine::log::info("in func OnUpdateResource, now url:{} index:{} i:{}", base, _curIndex, n);
    if (base == kEndIndex) {
      // No content server is left to try.
      dispatch("UpdateSceneHotfixError");
      _hotfixEnumerator = 0;
      co_return;
    }
    const std::string url = base + archive + ".upk?v=" + cacheValue();
    const std::string path = trimmed(frame::Util::DataPath() + archive + ".upk");
    // The size table starts at 1 for the first package of this request, not for package number 1:
    // when 4 and 5 are fetched, package 4 uses entry 1. A missing entry gives 0.
    const double sizeKb = tableEntry(sizes, n - first + 1) * 1024.0;
    // A file fetched by an earlier attempt must be fetched again before it counts as done.
    std::erase(downloadFiles, path);
    const engine::Ref<SceneHotfix> self(this);
    client->StartDownloadFile(
        url, path,
        [self](const NotiData& notice) {
          if (SceneHotfix* h = self.get()) h->OnThreadCompleted(notice);
        },
        sizeKb,
        [self](const NotiData& notice) {
          if (SceneHotfix* h = self.get()) h->OnThreadFailed(notice);
        },
        n - first + 1, last - first + 1, &signature);
    dispatch("DownloadSceneHotfix");
    // Url holds the local path of the archive here and the last field its package number;
    // unzipRoutine passes both on.
    allUpdateZipSceneHotfix.push_back({path, -1, std::to_string(n)});
    // Waits at least one frame per package, then until the completion notice has arrived. A
    // failure does not end this loop; OnThreadFailed stops the whole routine from outside.
    do {
      co_await engine::EndOfFrame{};
    } while (!IsDownOK(path));
  }
  co_await engine::EndOfFrame{};
  // The handle is cleared first and the unpacking routine's own handle is not kept, so
  // stopDownload cannot cut off an unpack under way.
  _hotfixEnumerator = 0;
  if (engine::World* w = engine::World::currentOrNull()) w->routines().start(unzipRoutine(), this);
}

engine::Routine SceneHotfix::unzipRoutine() {
  engine::log::info("UnzipSceneHotfix---------- ");
  isUnziping = true;
  // The routine works on a copy because a new request clears the shared list while this one waits
  // between frames.
  const std::vector<UpdateData> batch = allUpdateZipSceneHotfix;
  const std::string dataPath = frame::Util::DataPath();
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const UpdateData entry = batch[i];
    // Only the final entry carries 1, which marks the end of the batch for the unpacker.
    const int isLast = i + 1 == batch.size() ? 1 : 0;
    engine::World& world = engine::World::current();
    const engine::Ref<SceneHotfix> self(this);
    // The turn is taken when the queued action runs: queued actions run in order, so turns follow
    // the batch order and no turn waits in the queue while a later one blocks a worker.
    world.mainThread().post([self, entry, isLast, dataPath] {
      SceneHotfix* h = self.get();
      if (!h) return;
      h->unpacksStarted_ = true;
      UPKFolderChange::UnPackFolderAsync(entry.Url, dataPath, {}, entry.m_gameVersion, isLast, h->unpackOrder_.next());
    });
    co_await engine::EndOfFrame{};
  }
  isUnziping = false;
  allUpdateZipSceneHotfix.clear();
}

void SceneHotfix::OnThreadCompleted(const NotiData& notice) {
  if (notice.evName != WebClientManager::kNoticeName) return;
  const std::string path = textOf(notice.evParam);
  engine::log::info("OnThreadCompleted---------- :{}", path);
  // The path has to equal the one given to StartDownloadFile character for character, since
  // IsDownOK compares plain text.
  downloadFiles.push_back(path);
}

bool SceneHotfix::IsDownOK(const std::string& file) const {
  const bool done = std::find(downloadFiles.begin(), downloadFiles.end(), file) != downloadFiles.end();
  if (done) engine::log::info("IsDownOK---------- break:{}", file);
  return done;
}

void SceneHotfix::OnThreadFailed(const NotiData& notice) {
  if (notice.evName != WebClientManager::kNoticeName) return;
  // The waiting routine is stopped before the index moves on. The restart covers the full range,
  // including archives that the previous server had already delivered, and only DownloadHotfix
  // sets the index back to 0.
  stopDownload();
  ++_curIndex;
  frame::GameManager* gm = gameManager();
  const std::string next = gm ? gm->GetWebUrl(_curIndex) : std::string(kEndIndex);
  engine::log::info("OnThreadFailed {}", next);
  if (next != kEndIndex)
    DownLoadStart(_downLoadObjs);
  else
    dispatch("UpdateSceneHotfixError");
}

void SceneHotfix::OnDestroy() {
  stopDownload();
  // Unpack workers post their completion to this world's queue: they finish while it still exists.
  if (unpacksStarted_) UPKFolderChange::WaitForWorkers();
}

void SceneHotfix::bind(engine::TypeRegistry::Builder<SceneHotfix>&) {}

void registerHotfixTypes() {
  engine::TypeRegistry& r = engine::registry();
  engine::TypeInfo& client = r.add<WebClientManager>("WebClientManager");
  // The base types are looked up at this moment, so they have to be in the registry before this
  // function runs.
  client.base = r.find<frame::Manager>();
  client.scriptVisible = false;
  engine::TypeInfo& hotfix = r.add<SceneHotfix>("SceneHotfix");
  hotfix.base = r.find<frame::Base>();
  hotfix.scriptVisible = false;
  // The game manager reaches this code only through the service entry; the component is found or
  // created at each request.
  frame::GameManager::services().downloadHotfix = [](frame::GameManager& gm, const engine::ValueList& values) {
    if (SceneHotfix* hotfix = SceneHotfix::of(gm))
      hotfix->DownloadHotfix(gm, values);
    else
      engine::log::error("SceneHotfix: the game manager has no object; DownloadHotfix ignored");
  };
}

}  // namespace delivery
