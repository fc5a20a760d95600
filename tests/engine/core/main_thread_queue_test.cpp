/*
 * Checks a queue that lets other threads hand actions to the thread that calls drain(). Posters
 * only enqueue; the actions run inside drain(), so the state they touch needs no lock as long as
 * one thread drains. The tests cover order under contention, actions posted by actions, and
 * actions that throw.
 */
#include "engine/core/main_thread_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/log.h"

using engine::MainThreadQueue;

namespace {

TEST(MainThreadQueue, PostsFromManyThreadsRunOnceEachOnTheDrainingThreadInPostOrder) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 1000;
  MainThreadQueue queue;
  // Written only by actions, which run on this thread.
  std::vector<std::vector<int>> seen(kThreads);
  int offThread = 0;
  const auto mainId = std::this_thread::get_id();

  // Holds the posters back until they have all been created, so their posts overlap.
  std::atomic<bool> go{false};
  std::atomic<int> finished{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kPerThread; ++i) {
        queue.post([&, t, i] {
          seen[t].push_back(i);
          if (std::this_thread::get_id() != mainId) ++offThread;
        });
      }
      finished.fetch_add(1);
    });
  }
  go = true;
  // Drain while the posters are still at it, as the frame loop would.
  while (finished.load() < kThreads) queue.drain();
  for (auto& p : posters) p.join();
  // The loop can end with actions posted after its last drain, so one more drain picks them up.
  queue.drain();

  EXPECT_EQ(queue.pending(), 0u);
  EXPECT_EQ(offThread, 0);
  // Order is checked per poster, 0 to 999 each; how the threads interleave is left open.
  std::vector<int> expected(kPerThread);
  for (int i = 0; i < kPerThread; ++i) expected[i] = i;
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], expected) << "thread " << t;
}

TEST(MainThreadQueue, AnActionPostedDuringADrainRunsAtTheNextDrain) {
  MainThreadQueue queue;
  std::vector<std::string> ran;
  queue.post([&] {
    ran.push_back("a");
    // Posted while "a" runs, so it lands behind "b" and stays pending after the first drain.
    queue.post([&] { ran.push_back("c"); });
  });
  queue.post([&] { ran.push_back("b"); });
  queue.drain();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(queue.pending(), 1u);
  queue.drain();
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(queue.pending(), 0u);
}

TEST(MainThreadQueue, AThrowingActionIsLoggedAndTheRestStillRun) {
  MainThreadQueue queue;
  engine::log::Capture capture;
  std::vector<std::string> ran;
  queue.post([] { throw std::runtime_error("disk gone"); });
  queue.post([&] { ran.push_back("second"); });
  // Not derived from std::exception, so a handler for that type alone would let it escape the
  // drain.
  queue.post([] { throw 42; });
  queue.post([&] { ran.push_back("fourth"); });
  queue.drain();
  EXPECT_EQ(ran, (std::vector<std::string>{"second", "fourth"}));
  EXPECT_TRUE(capture.contains("disk gone"));
  // One line for each of the two throwing actions.
  EXPECT_EQ(capture.lines().size(), 2u);
}

}  // namespace
