/*
 * Replaces the platform's Bluetooth peripheral role with plain memory. What the transport asks for
 * lands in public vectors and counters, and what a test delivers runs the delegate before the call
 * returns, so results can be checked on the next line. Characteristics are looked up in the
 * service added last, so a test has to bring the transport to publish before it reads, writes or
 * subscribes.
 */
#pragma once

#include "transport/PeripheralManager.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tavrin::test {

// The peripheral layer as the transport sees it, driven by the test: it
// records every operation, keeps each characteristic's subscribers, and
// accepts notifications until told its transmit queue is full. Callbacks
// reach the delegate only when the test delivers them, as they would come
// later from the event loop.
class FakePeripheralManager final : public PeripheralManager {
 public:
  struct Answer {
    std::uint64_t platformID;
    ATTError result;
    std::optional<Bytes> value;
    friend bool operator==(const Answer&, const Answer&) = default;
  };
  struct Notification {
    Bytes value;
    std::shared_ptr<const MutableCharacteristic> characteristic;
    std::vector<Central> centrals;
  };
  struct LatencyRequest {
    ConnectionLatency latency;
    Central central;
  };

  explicit FakePeripheralManager(PeripheralManagerDelegate& delegate) : delegate_(delegate) {}

  // Operations.
  PeripheralManagerState state() const override { return state_; }
  // Only the current service is forgotten; the services vector keeps a history of all that were
  // added.
  void removeAllServices() override {
    ++removals;
    published.reset();
  }
  void addService(const MutableService& service) override {
    services.push_back(service);
    published = service;
  }
  void startAdvertising(const AdvertisementData& data) override { advertisements.push_back(data); }
  // A value is kept only for a success, even if the request carried one. For a read, it is what
  // the transport had put into the request before responding.
  void respond(const ATTRequest& request, ATTError result) override {
    answers.push_back(Answer{request.platformID, result,
                             result == ATTError::success ? request.value : std::optional<Bytes>()});
  }
  std::optional<std::vector<Central>> subscribedCentrals(const MutableCharacteristic& characteristic) const override {
    // No value means that the characteristic is not part of the current service; an empty list
    // means that it is, but nobody subscribes. An object from an earlier publication gives no
    // value even if its UUID is the same.
    if (!isPublished(characteristic)) return std::nullopt;
    const auto found = subscribers.find(&characteristic);
    return found == subscribers.end() ? std::vector<Central>{} : found->second;
  }
  bool updateValue(ByteView value, const MutableCharacteristic& characteristic,
                   const std::vector<Central>& centrals) override {
    // Counted before the full check, so refused attempts show up too. A refusal records nothing
    // else.
    ++updateAttempts;
    if (transmitQueueFull) return false;
    notifications.push_back(Notification{Bytes(value.begin(), value.end()), find(characteristic), centrals});
    return true;
  }
  void setDesiredConnectionLatency(ConnectionLatency latency, const Central& central) override {
    latencyRequests.push_back(LatencyRequest{latency, central});
  }

  // What the platform would report.
  void deliverState(PeripheralManagerState state) {
    state_ = state;
    delegate_.peripheralManagerDidUpdateState(*this);
  }
  void deliverServiceAdded(const std::optional<QString>& error = std::nullopt) {
    // Reports on the service added last, so at least one must have been added.
    delegate_.peripheralManagerDidAddService(*this, services.back(), error);
  }
  void deliverAdvertisingStarted(const std::optional<QString>& error = std::nullopt) {
    delegate_.peripheralManagerDidStartAdvertising(*this, error);
  }
  // Power on and let publication and advertising succeed.
  void powerOn() {
    deliverState(PeripheralManagerState::poweredOn);
    deliverServiceAdded();
    deliverAdvertisingStarted();
  }
  // The answers a request or batch got, and the handle of its first request.
  struct Outcome {
    std::uint64_t firstID = 0;
    std::vector<Answer> answers;
  };
  Outcome read(const Central& central, const QUuid& characteristic, std::uint16_t offset = 0) {
    // Reads and writes share one counter: on a new fake a read gets ID 1, and a batch of three
    // after it gets 2, 3 and 4 with firstID 2.
    ATTRequest request{central, find(characteristic), offset, std::nullopt, ++lastID};
    const std::size_t before = answers.size();
    delegate_.peripheralManagerDidReceiveRead(*this, request);
    return Outcome{request.platformID, answersSince(before)};
  }
  // Takes its own copy because it overwrites the IDs. One prepared batch can therefore be written
  // repeatedly.
  Outcome write(std::vector<ATTRequest> batch) {
    const std::uint64_t firstID = lastID + 1;
    for (auto& request : batch) request.platformID = ++lastID;
    const std::size_t before = answers.size();
    delegate_.peripheralManagerDidReceiveWrites(*this, batch);
    return Outcome{firstID, answersSince(before)};
  }
  ATTRequest request(const Central& central, const QUuid& characteristic, std::optional<Bytes> value,
                     std::uint16_t offset = 0) {
    return ATTRequest{central, find(characteristic), offset, std::move(value), 0};
  }
  void subscribe(const Central& central, const QUuid& characteristic) {
    subscribers[find(characteristic).get()].push_back(central);
  }
  void unsubscribe(const Central& central, const QUuid& characteristic) {
    const auto target = find(characteristic);
    // The central is removed before the callback, so a delegate that asks for the subscribers then
    // no longer sees it. The characteristic must be published, as the pointer is dereferenced.
    std::erase(subscribers[target.get()], central);
    delegate_.peripheralManagerDidUnsubscribe(*this, central, *target);
  }
  void deliverReady() { delegate_.peripheralManagerIsReadyToUpdateSubscribers(*this); }

  std::shared_ptr<const MutableCharacteristic> find(const QUuid& uuid) const {
    // The null result is passed on by request() and read(), which gives a request for no known
    // characteristic.
    if (!published) return nullptr;
    for (const auto& characteristic : published->characteristics) {
      if (characteristic->uuid() == uuid) return characteristic;
    }
    return nullptr;
  }

  int removals = 0;
  int updateAttempts = 0;
  bool transmitQueueFull = false;
  std::vector<MutableService> services;
  std::optional<MutableService> published;
  std::vector<AdvertisementData> advertisements;
  std::vector<Answer> answers;
  std::vector<Notification> notifications;
  std::vector<LatencyRequest> latencyRequests;
  // Keyed by object, not by UUID, so subscriptions do not carry over to a new publication. The
  // services vector keeps the old objects alive, which stops a new one from reusing an address.
  std::map<const MutableCharacteristic*, std::vector<Central>> subscribers;

 private:
  bool isPublished(const MutableCharacteristic& characteristic) const {
    return published && std::ranges::any_of(published->characteristics,
                                            [&](const auto& candidate) { return candidate.get() == &characteristic; });
  }
  std::shared_ptr<const MutableCharacteristic> find(const MutableCharacteristic& characteristic) const {
    return find(characteristic.uuid());
  }
  // Picks out the answers given during one callback; an answer that came later would be in answers
  // but not in the outcome.
  std::vector<Answer> answersSince(std::size_t before) const {
    return std::vector<Answer>(answers.begin() + static_cast<std::ptrdiff_t>(before), answers.end());
  }

  PeripheralManagerDelegate& delegate_;
  PeripheralManagerState state_ = PeripheralManagerState::unknown;
  std::uint64_t lastID = 0;
};

}  // namespace tavrin::test
