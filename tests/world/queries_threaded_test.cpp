#include <gtest/gtest.h>

#include <thread>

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
