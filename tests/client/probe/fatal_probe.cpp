// The client program with an application object whose second frame fails
// with a runtime error, for the test of how such an error ends the program.
#include <memory>
#include <stdexcept>

#include "client/ClientApp.h"
#include "client/startup.h"

namespace {

class FailingApp : public kx::ClientApp {
 public:
  using kx::ClientApp::ClientApp;
  void onFrame(unsigned ms) override {
    kx::ClientApp::onFrame(ms);
    if (++m_frames == 2) throw std::runtime_error("probe frame failed");
  }

 private:
  int m_frames = 0;
};

}  // namespace

int main(int argc, char** argv) {
  return kx::client_main(argc, argv,
                         [](GlApp& shell) { return std::make_unique<FailingApp>(false, shell); });
}
