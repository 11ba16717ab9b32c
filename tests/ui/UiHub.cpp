#include "ui/UiHub.h"

#include <chrono>

namespace tavrin::test {

namespace {

const QUuid watch = QUuid::fromString(QStringLiteral("5c7e9a0b-1d2f-4e3a-9b8c-7d6e5f4a3b2c"));

PairingCredential storedCredential() {
  return *PairingCredential::derive("123456", Bytes(16, 1), Bytes(16, 2), 0xabcdef01);
}

}  // namespace

UiHub::UiHub() {
  const auto value = MacCredentialStore::encode(storedCredential());
  stored.value = Bytes(value.begin(), value.end());
  defaults.setValue(MouseReceiver::pairedCentralDefaultsKey, watch.toString(QUuid::WithoutBraces).toUpper());
  receiver = std::make_unique<MouseReceiver>(std::make_unique<RecordingPoster>(), permission,
                                             std::make_unique<InMemoryCredentialStore>(stored), controller, defaults,
                                             [](MouseReceiver&) { return std::make_unique<NoBluetooth>(); });
}

void UiHub::setTrusted(bool trusted) {
  trust->answer = trusted ? InputTrust::Check{true, {}}
                          : InputTrust::Check{false, "No X display: DISPLAY is not set."};
  permission.request();
}

void UiHub::connectWatch() {
  const auto nonce = receiver->sessionNonce(watch);
  watchSide_.emplace(storedCredential(), *nonce);
  counter_ = 0;
}

void UiHub::sendArm() {
  send({packet(MouseCommand::arm)});
}

void UiHub::sendMoves(int count) {
  std::vector<Bytes> batch;
  for (int i = 0; i < count; ++i) batch.push_back(packet(MouseCommand::move, 1, 1));
  send(batch);
}

bool UiHub::send(std::vector<Bytes> batch) {
  return receiver->handleCommands(batch, watch, std::chrono::system_clock::now());
}

Bytes UiHub::packet(MouseCommand command, std::int16_t x, std::int16_t y) {
  return *watchSide_->seal(MousePacket{command, watchSide_->sessionID(), ++counter_, x, y, std::nullopt});
}

}  // namespace tavrin::test
