#include <gtest/gtest.h>

#include <thread>
#include <utility>

#include "random_world.h"

using namespace kx;
using namespace kx::testing;

// The queries keep no shared state: threads querying one world at once get
// exactly the answers of a single thread.
TEST(WorldThreads, ConcurrentQueriesAgreeWithSerialOnes) {
  RandomWorld rw(21);
  const World w = rw.make(400, 200);
  struct Q {
    vec3 s, d;
  };
  std::vector<Q> qs;
  for (int i = 0; i < 400; ++i) qs.push_back({rw.point(), rw.direction(30)});
  auto answer = [&](const Q& q) {
    Trace3 a{}, b{};
    Ball3 n{q.s, 30};
    const bool ha = w.raytrace(q.s, q.d, 40, a);
    const bool hb = w.balltrace(Ball3{q.s, 20}, q.d, 10, b);
    w.nudgeSphereOut(n, 4, 29);
    return std::vector<float>{float(ha),   a.t,         a.pos[0],    float(hb),  b.t,
                              b.normal[1], n.centre[0], n.centre[1], n.centre[2]};
  };
  std::vector<std::vector<float>> serial;
  for (const Q& q : qs) serial.push_back(answer(q));
  std::vector<std::vector<std::vector<float>>> got(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int rep = 0; rep < 3; ++rep)
        for (std::size_t i = t; i < qs.size(); i += 2) got[t].push_back(answer(qs[i]));
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) {
    std::size_t k = 0;
    for (int rep = 0; rep < 3; ++rep)
      for (std::size_t i = t; i < qs.size(); i += 2) {
        ASSERT_EQ(std::memcmp(got[t][k].data(), serial[i].data(), 9 * sizeof(float)), 0);
        ++k;
      }
  }
}

// Copies taken and changed in several threads at once share the original's
// elements only until they change: each thread sees its own edits, the
// original none, and (under the thread checker) nothing races.
TEST(WorldThreads, CopiesChangedInThreadsStayApart) {
  RandomWorld rw(22);
  const World w = rw.make(300, 200);
  const vec3 start(0, 1000, 0), dir(0, -2000, 0);
  Trace3 expect{};
  const bool expectHit = w.raytrace(start, dir, 1, expect);
  std::vector<int> ok(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int rep = 0; rep < 20; ++rep) {
        World copy = w;
        Trace3 tr{};
        const bool before = std::as_const(copy).raytrace(start, dir, 1, tr);
        copy.surfs.clear();
        copy.loadGrid();
        Trace3 none{};
        copy.surfs.push_back(polygon({vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0)}));
        ok[t] += before == expectHit && (!before || tr.t == expect.t) && copy.surfs.size() == 1 &&
                 !copy.raytrace(start, dir, 1, none);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok, std::vector<int>(4, 20));
  EXPECT_EQ(w.surfs.size(), 300u);
  Trace3 after{};
  EXPECT_EQ(w.raytrace(start, dir, 1, after), expectHit);
  EXPECT_EQ(after.t, expect.t);
}
