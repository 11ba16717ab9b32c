// Peak memory of the receiver: the hub with the real event poster on X11,
// after start-up and after 100 000 command packets. Run under an X display
// (run-receiver-benchmarks.sh starts an Xvfb).
#include "ArmedHub.h"
#include "output/CoreGraphicsMouseEventPoster.h"
#include "platform/x11/X11InputTrust.h"
#include "platform/x11/X11PointerPlatform.h"

#include <QCoreApplication>

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// VmRSS and VmHWM from /proc/self/status, in kB.
std::string memoryLine() {
  std::ifstream status("/proc/self/status");
  std::string line;
  std::string result;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:") || line.starts_with("VmHWM:")) {
      result += line + "  ";
    }
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  using namespace tavrin;
  auto poster = std::make_unique<CoreGraphicsMouseEventPoster>([] { return std::make_unique<X11PointerPlatform>(); });
  auto* posterQueue = poster.get();
  bench::ArmedHub armed(std::move(poster), std::make_unique<X11InputTrust>());
  if (!armed.hub().armed()) {
    std::cerr << "could not arm: no usable X display\n";
    return 1;
  }
  std::cout << "after start-up:          " << memoryLine() << "\n";

  constexpr int total = 100'000;
  for (int sent = 0; sent < total; sent += 8) {
    std::vector<Bytes> batch;
    for (int i = 0; i < 8; ++i) {
      batch.push_back(armed.seal(i % 2 == 0 ? MouseCommand::move : MouseCommand::scroll));
    }
    armed.now += std::chrono::milliseconds(8);
    if (!armed.hub().handleCommands(batch, bench::watch, armed.now)) {
      std::cerr << "batch refused at packet " << sent << "\n";
      return 1;
    }
    // A watch sends at most a few hundred packets a second; here they come
    // as fast as the loop runs, so let the poster catch up now and then
    // rather than measure a backlog no watch can build.
    if (sent % 256 == 0) {
      posterQueue->inspect([](const PointerPoster&) {});
      QCoreApplication::processEvents();
    }
    if (sent == total / 2) {
      std::cout << "after " << total / 2 << " packets:    " << memoryLine() << "\n";
    }
  }
  armed.hub().setArmed(false, armed.now);
  std::cout << "after " << total << " packets:   " << memoryLine() << "\n";
  std::cout << "metrics: received=" << armed.hub().metrics().received << " events=" << armed.hub().eventCount() << "\n";
  return 0;
}
