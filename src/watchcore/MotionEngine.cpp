#include "watchcore/MotionEngine.h"

#include <algorithm>
#include <cmath>

namespace tavrin {

namespace {

constexpr double longestGap = 0.15;
constexpr double smoothingTime = 0.025;
constexpr double shapingExponent = 1.15;

// Slow turns stay fine-grained, fast ones reach across the screen.
double shaped(double rate, double deadzone) {
  const double magnitude = std::abs(rate);
  if (!(magnitude > deadzone)) {
    return 0;
  }
  return std::copysign(std::pow(magnitude - deadzone, shapingExponent), rate);
}

double smoothed(double previous, double shapedRate, double k) {
  return shapedRate == 0 ? 0 : previous + (shapedRate - previous) * k;
}

bool finiteSettings(const MotionSettings& settings) {
  return std::isfinite(settings.gain) && std::isfinite(settings.verticalGain) && std::isfinite(settings.deadzone) &&
         std::isfinite(settings.maximumStep);
}

}  // namespace

void MotionEngine::reset() {
  hasNeutral = false;
  previousTimestamp.reset();
  smoothedX = 0;
  smoothedY = 0;
}

PointerDelta MotionEngine::step(const MotionSample& sample, const MotionSettings& settings) {
  if (!sample.isFinite() || !finiteSettings(settings)) {
    reset();
    return {};
  }
  if (!hasNeutral || !previousTimestamp) {
    hasNeutral = true;
    previousTimestamp = sample.timestamp;
    smoothedX = 0;
    smoothedY = 0;
    return {};
  }
  const double dt = sample.timestamp - *previousTimestamp;
  if (!(dt > 0 && dt < longestGap)) {
    reset();
    return {};
  }
  previousTimestamp = sample.timestamp;

  const double gain = std::clamp(settings.gain, 100.0, 5000.0);
  const double vertical = std::clamp(settings.verticalGain, 0.5, 3.0);
  const double deadzone = std::max(settings.deadzone, 0.0);
  const double maximumStep = std::clamp(settings.maximumStep, 1.0, 100.0);

  // Rotation about the device's z axis moves across, about x up and down.
  const double rateX = (settings.invertX ? 1 : -1) * sample.rotationRate.z;
  const double rateY = -sample.rotationRate.x * vertical * (settings.invertY ? -1 : 1);
  const double shapedX = shaped(rateX, deadzone);
  const double shapedY = shaped(rateY, deadzone);

  double nextX = 0;
  double nextY = 0;
  if (shapedX != 0 || shapedY != 0) {
    const double k = 1 - std::exp(-dt / smoothingTime);
    nextX = smoothed(smoothedX, shapedX, k);
    nextY = smoothed(smoothedY, shapedY, k);
  }
  // Only rates near the limits of a double get here; treat such a sample
  // like a broken one rather than carry an infinity forward.
  if (!std::isfinite(nextX) || !std::isfinite(nextY)) {
    reset();
    return {};
  }
  smoothedX = nextX;
  smoothedY = nextY;
  return PointerDelta{std::clamp(dt * gain * smoothedX, -maximumStep, maximumStep),
                      std::clamp(dt * gain * smoothedY, -maximumStep, maximumStep)};
}

}  // namespace tavrin
