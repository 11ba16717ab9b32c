/*
 * Drives the Bluetooth transport through a fake peripheral manager and checks its answers, its
 * notifications and what it passes to the hub. The hub makes the transport through one factory and
 * the transport makes the fake through another, so a test must start the hub before it uses the
 * fake. From there a test plays the central: it reads the status value to open a session, writes
 * commands or pairing messages, and looks at what the fake recorded. Replies that the platform
 * cannot take yet wait in the transport's own queue, which many of the tests inspect directly.
 */
#include "transport/BLEMacReceiver.h"

#include "protocol/MouseWire.h"
#include "support/PairingWatch.h"
#include "transport/AttributePermission.h"
#include "transport/CharacteristicProperty.h"
#include "transport/FakePeripheralManager.h"
#include "support/BlockingCredentialStore.h"
#include "support/HubFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tavrin {
namespace {

using Answer = test::FakePeripheralManager::Answer;

QUuid uuid(std::string_view text) {
  // The view gets a pointer and a length, so the text needs no terminating null. The cast is there
  // because Qt sizes are signed.
  return QUuid::fromString(QLatin1StringView(text.data(), static_cast<qsizetype>(text.size())));
}

const QUuid serviceID = uuid(MouseWire::service);
const QUuid commandID = uuid(MouseWire::command);
const QUuid statusID = uuid(MouseWire::status);
const QUuid pairingID = uuid(MouseWire::pairing);
// The fixture is set up with this central as the paired one. The stranger is used to show what an
// unpaired central is refused and that replies to two centrals are kept apart.
const Central watch{QUuid::fromString(QStringLiteral("5c7e9a0b-1d2f-4e3a-9b8c-7d6e5f4a3b2c"))};
const Central stranger{QUuid::fromString(QStringLiteral("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"))};

const ReceiverStatus waiting{ReceiverStatus::Kind::waitingForWatch};
const ReceiverStatus unavailable{ReceiverStatus::Kind::bluetoothUnavailable};

// The encoding result is dereferenced without a check, so pass only messages that can be encoded.
Bytes encoded(const PairingMessage& message) {
  const auto data = *message.data();
  return Bytes(data.begin(), data.end());
}

// Wires a hub, the real transport and the fake platform together. The transport and the fake are
// owned by the objects that asked for them; the fixture only keeps raw pointers for looking
// inside.
class BLEMacReceiverTests : public ::testing::Test {
 protected:
  explicit BLEMacReceiverTests(std::unique_ptr<MacCredentialStore> store = nullptr)
      : fixture({.store = std::move(store),
                 .bluetooth =
                     [this](MouseReceiver& hub) {
              // Both factories capture this and store a raw pointer before handing over ownership.
              // The inner one also counts its calls, which is how a test can tell that a second
              // start made no second manager.
              auto made = std::make_unique<BLEMacReceiver>(hub, [this](PeripheralManagerDelegate& delegate) {
                auto manager = std::make_unique<test::FakePeripheralManager>(delegate);
                platform = manager.get();
                ++managersMade;
                return manager;
              });
              transport = made.get();
              return made;
            },
                 .pairedCentral = watch.identifier}) {}

  MouseReceiver& hub() { return fixture.hub(); }

  // Started, powered on, published and advertising.
  void startAdvertising() {
    // The hub has to start first: platform stays null until the transport has asked for its
    // manager.
    hub().start();
    platform->powerOn();
    ASSERT_EQ(hub().status(), waiting);
  }

  // A session of the paired watch, armed.
  void armedSession() {
    // The read opens the session, and its value must reach the fixture before the first packet is
    // built. The accepted arm command also makes the transport ask for low latency, so after this
    // helper the fake already holds one latency request.
    const auto read = platform->read(watch, statusID);
    ASSERT_EQ(read.answers.size(), 1u);
    ASSERT_EQ(read.answers[0].result, ATTError::success);
    fixture.joinSession(*read.answers[0].value);
    ASSERT_EQ(sendCommands({fixture.packet(MouseCommand::arm)}).result, ATTError::success);
    ASSERT_TRUE(hub().armed());
  }

  // Sends all packets as one batch, which must get exactly one answer, addressed to its first
  // request. The count check does not end the function, so at() is used: with no answer it throws
  // instead of reading past the end.
  Answer sendCommands(const std::vector<Bytes>& packets, const Central& from = watch) {
    std::vector<ATTRequest> batch;
    for (const Bytes& packet : packets) batch.push_back(platform->request(from, commandID, packet));
    const auto outcome = platform->write(batch);
    EXPECT_EQ(outcome.answers.size(), 1u);
    EXPECT_EQ(outcome.answers.at(0).platformID, outcome.firstID) << "the first request answers the batch";
    return outcome.answers.at(0);
  }

  // An empty result means the write got no answer at all, which is different from an answer that
  // carries an error.
  std::optional<ATTError> writePairing(const Central& from, const Bytes& value) {
    const auto outcome = platform->write({platform->request(from, pairingID, value)});
    if (outcome.answers.empty()) return std::nullopt;
    return outcome.answers.back().result;
  }

  // Declared first, so it is built before the pointers below and destroyed after them. Their
  // initialisers run after its constructor and would set back to null a pointer stored during it,
  // so the factories have to run later than that.
  test::HubFixture fixture;
  BLEMacReceiver* transport = nullptr;
  test::FakePeripheralManager* platform = nullptr;
  int managersMade = 0;
};

TEST_F(BLEMacReceiverTests, start_createsOneManagerAndWaitsForItsState) {
  hub().start();
  ASSERT_NE(platform, nullptr);
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::startingBluetooth});
  EXPECT_TRUE(platform->services.empty());
  // Start is repeated once on the transport itself and once through the hub, since either path
  // could make another manager.
  transport->start();
  hub().start();
  EXPECT_EQ(managersMade, 1);
}

TEST_F(BLEMacReceiverTests, poweredOn_publishesTheServiceTableAndAdvertisesIt) {
  hub().start();
  // The platform's reports are delivered one at a time here, not through powerOn, so that the
  // state between them can be checked: published but not advertised, then advertised but not yet
  // ready.
  platform->deliverState(PeripheralManagerState::poweredOn);
  ASSERT_EQ(platform->services.size(), 1u);
  EXPECT_EQ(platform->removals, 1) << "services are removed before the new one is added";
  const MutableService& service = platform->services[0];
  EXPECT_EQ(service.uuid, serviceID);
  EXPECT_TRUE(service.primary);
  struct Row {
    QUuid uuid;
    std::uint8_t properties;
    std::uint8_t permissions;
  };
  // The order of the rows matters as well as their content: the pairing characteristic is looked
  // up by index 2 below and again in the power cycle test. The property and permission bytes are
  // literals, so a changed constant in the transport shows up as a failure.
  const std::vector<Row> table = {{commandID, 0x0C, 0x0A}, {statusID, 0x12, 0x05}, {pairingID, 0x18, 0x0A}};
  ASSERT_EQ(service.characteristics.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(service.characteristics[i]->uuid(), table[i].uuid) << i;
    EXPECT_EQ(service.characteristics[i]->properties(), table[i].properties) << i;
    EXPECT_EQ(service.characteristics[i]->permissions(), table[i].permissions) << i;
  }
  EXPECT_EQ(transport->pairingCharacteristic(), service.characteristics[2]);
  EXPECT_TRUE(platform->advertisements.empty()) << "advertising waits for the service";
  EXPECT_FALSE(hub().bluetoothReady());

  platform->deliverServiceAdded();
  ASSERT_EQ(platform->advertisements.size(), 1u);
  EXPECT_EQ(platform->advertisements[0], (AdvertisementData{{serviceID}, QStringLiteral("Tavrin")}));
  // Asking the platform to advertise is not enough; the hub counts as ready only after the
  // platform reports that advertising has started.
  EXPECT_FALSE(hub().bluetoothReady());

  platform->deliverAdvertisingStarted();
  EXPECT_TRUE(hub().bluetoothReady());
  EXPECT_EQ(hub().status(), waiting);
}

TEST_F(BLEMacReceiverTests, radioNotPoweredOn_endsTheSessionAndSaysWhy) {
  // Four of the five states share one status. Only unauthorized has its own, because there the
  // user has to grant a permission.
  const std::vector<std::pair<PeripheralManagerState, ReceiverStatus>> cases = {
      {PeripheralManagerState::unknown, unavailable},
      {PeripheralManagerState::resetting, unavailable},
      {PeripheralManagerState::unsupported, unavailable},
      {PeripheralManagerState::unauthorized, ReceiverStatus{ReceiverStatus::Kind::bluetoothPermissionRequired}},
      {PeripheralManagerState::poweredOff, unavailable},
  };
  startAdvertising();
  for (const auto& [state, status] : cases) {
    // Each case ends the session and the ready state, so both have to be built up again before the
    // next state is delivered. Without that, the false checks would pass on what the previous case
    // left behind.
    platform->powerOn();
    armedSession();
    platform->deliverState(state);
    EXPECT_EQ(hub().status(), status) << static_cast<int>(state);
    EXPECT_FALSE(hub().bluetoothReady()) << static_cast<int>(state);
    EXPECT_FALSE(hub().sessionConnected()) << static_cast<int>(state);
    EXPECT_FALSE(hub().armed()) << static_cast<int>(state);
  }
}

TEST_F(BLEMacReceiverTests, powerOffAndOn_republishesWithANewPairingCharacteristic) {
  // The setup leaves something in each place that the power loss must clear: an armed session, a
  // central with low latency, and a reply held back because the platform's queue is full.
  startAdvertising();
  armedSession();
  platform->subscribe(watch, pairingID);
  platform->transmitQueueFull = true;
  hub().startPairing();
  ASSERT_FALSE(hub().pairingCode().isEmpty());
  ASSERT_EQ(writePairing(watch, encoded(test::PairingWatch{}.begin())), ATTError::success);
  ASSERT_EQ(transport->notifications().size(), 1u);
  ASSERT_TRUE(transport->lowLatencyCentral().has_value());
  // Holding the old characteristic keeps it alive, so the new one cannot get the same address. The
  // comparison after the restart is by object, since both carry the same UUID.
  const auto firstPairing = transport->pairingCharacteristic();

  platform->deliverState(PeripheralManagerState::poweredOff);
  // The waiting reply belongs to the characteristic of the old publication, so it is dropped at
  // power off and not carried over to the new one.
  EXPECT_TRUE(transport->notifications().empty());
  EXPECT_FALSE(transport->lowLatencyCentral().has_value());
  EXPECT_FALSE(hub().sessionConnected());

  platform->powerOn();
  // One removal and one added service for each power on, none for the power off: 2 and 2 after two
  // rounds.
  EXPECT_EQ(platform->removals, 2);
  EXPECT_EQ(platform->services.size(), 2u);
  EXPECT_EQ(platform->advertisements.size(), 2u);
  EXPECT_NE(transport->pairingCharacteristic(), firstPairing);
  EXPECT_EQ(transport->pairingCharacteristic(), platform->services.back().characteristics[2]);
  EXPECT_TRUE(hub().bluetoothReady());
  EXPECT_EQ(hub().status(), waiting);
}

TEST_F(BLEMacReceiverTests, serviceError_isShownAndNothingIsAdvertised) {
  hub().start();
  platform->deliverState(PeripheralManagerState::poweredOn);
  // The error arrives at the step where powerOn would report success. Its text must reach the
  // status unchanged, and the chain stops there, before advertising is requested.
  platform->deliverServiceAdded(QStringLiteral("No valid service object found"));
  EXPECT_EQ(hub().status(), (ReceiverStatus{ReceiverStatus::Kind::serviceError, "No valid service object found"}));
  EXPECT_TRUE(platform->advertisements.empty());
  EXPECT_FALSE(hub().bluetoothReady());
}

TEST_F(BLEMacReceiverTests, advertisingError_clearsReadyEvenAfterItWasSet) {
  startAdvertising();
  ASSERT_TRUE(hub().bluetoothReady());
  // This is a second report for the same advertising run, so ready has to be withdrawn and not
  // merely left unset.
  platform->deliverAdvertisingStarted(QStringLiteral("Maximum advertisements reached"));
  EXPECT_FALSE(hub().bluetoothReady());
  EXPECT_EQ(hub().status(), (ReceiverStatus{ReceiverStatus::Kind::advertisingError, "Maximum advertisements reached"}));
}

TEST_F(BLEMacReceiverTests, statusRead_servesOnlyThePairedWatchAtOffsetZero) {
  startAdvertising();
  // The refused reads come first, while no session exists, so that each can be shown to open none.
  // Offset 1 fails even for the paired watch and has its own error code.
  const auto atOffset = platform->read(watch, statusID, 1);
  EXPECT_EQ(atOffset.answers, (std::vector<Answer>{{atOffset.firstID, ATTError::invalidOffset, std::nullopt}}));
  EXPECT_FALSE(hub().sessionConnected()) << "a refused read starts no session";

  const auto byStranger = platform->read(stranger, statusID);
  EXPECT_EQ(byStranger.answers, (std::vector<Answer>{{byStranger.firstID, ATTError::unlikelyError, std::nullopt}}));
  // The stranger's read does leave a trace: the hub now reports that pairing is required, although
  // the answer itself is only a general error.
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::pairingRequired});

  // Being the paired watch does not help with the other two characteristics; only the status one
  // can be read.
  for (const QUuid& other : {commandID, pairingID}) {
    const auto outcome = platform->read(watch, other);
    ASSERT_EQ(outcome.answers.size(), 1u);
    EXPECT_EQ(outcome.answers[0].result, ATTError::unlikelyError);
  }
  EXPECT_FALSE(hub().sessionConnected());

  const auto byWatch = platform->read(watch, statusID);
  ASSERT_EQ(byWatch.answers.size(), 1u);
  EXPECT_EQ(byWatch.answers[0].result, ATTError::success);
  ASSERT_TRUE(byWatch.answers[0].value.has_value());
  EXPECT_EQ(byWatch.answers[0].value->size(), 16u);
  EXPECT_TRUE(hub().sessionConnected());
  EXPECT_EQ(hub().centralID(), watch.identifier);
}

TEST_F(BLEMacReceiverTests, commandBatch_reachesTheHubOnceInRequestOrder) {
  startAdvertising();
  armedSession();
  hub().setPointerSensitivity(1.0);  // moves pass unscaled
  // Arming already called the hub, so the calls are counted as a difference. Three packets in one
  // batch must add one call, not three.
  const int callsBefore = fixture.commandCalls;
  const auto answer = sendCommands({fixture.packet(MouseCommand::move, 1, 0), fixture.packet(MouseCommand::move, 2, 0),
                                    fixture.packet(MouseCommand::move, 3, 0)});
  EXPECT_EQ(answer.result, ATTError::success);
  EXPECT_EQ(fixture.commandCalls - callsBefore, 1);
  EXPECT_EQ(fixture.poster->posted(),
            (std::vector<InputAction>{action::Move{1, 0}, action::Move{2, 0}, action::Move{3, 0}}));
}

TEST_F(BLEMacReceiverTests, malformedCommandBatches_areRefusedBeforeTheHub) {
  startAdvertising();
  armedSession();
  const int callsBefore = fixture.commandCalls;
  // The same two packets serve all the cases. They can be sent again at the end only because a
  // refused batch does not use them up.
  const Bytes first = fixture.packet(MouseCommand::move, 1, 0);
  const Bytes second = fixture.packet(MouseCommand::move, 2, 0);
  // A batch is checked as a whole before any of it is passed on. Where only the second request is
  // wrong, the valid first one is held back too, and the single error still goes to the first
  // request.
  const std::vector<std::pair<const char*, std::vector<ATTRequest>>> cases = {
      {"second from another central",
       {platform->request(watch, commandID, first), platform->request(stranger, commandID, second)}},
      {"second at offset 2", {platform->request(watch, commandID, first), platform->request(watch, commandID, second, 2)}},
      {"first at offset 1", {platform->request(watch, commandID, first, 1)}},
      {"second to another characteristic",
       {platform->request(watch, commandID, first), platform->request(watch, pairingID, second)}},
      {"no value", {platform->request(watch, commandID, std::nullopt)}},
      {"value missing in the middle",
       {platform->request(watch, commandID, first), platform->request(watch, commandID, std::nullopt)}},
      {"to the status characteristic", {platform->request(watch, statusID, first)}},
      {"to no known characteristic", {ATTRequest{watch, nullptr, 0, first, 0}}},
  };
  for (const auto& [name, batch] : cases) {
    const auto outcome = platform->write(batch);
    EXPECT_EQ(outcome.answers,
              (std::vector<Answer>{{outcome.firstID, ATTError::invalidAttributeValueLength, std::nullopt}}))
        << name;
  }
  EXPECT_EQ(fixture.commandCalls, callsBefore) << "nothing reached the hub";
  EXPECT_TRUE(platform->write({}).answers.empty()) << "an empty batch gets no answer";

  EXPECT_EQ(sendCommands({first, second}).result, ATTError::success) << "the refused packets were never used";
}

// The 13 in the name is the ATT error code 0x0D, invalid attribute value length. Malformed batches
// get the same code, but this one is well formed, so it does reach the hub and is turned down
// there.
TEST_F(BLEMacReceiverTests, rejectedBatch_isAnswered13AndAsksNoLatency) {
  startAdvertising();
  // The session is joined by hand because armedSession sends an accepted arm, and that would
  // already have asked for low latency.
  const auto nonce = platform->read(watch, statusID).answers.at(0).value;
  fixture.joinSession(*nonce);
  Bytes forged = fixture.packet(MouseCommand::arm);
  // Flipping one bit of the last byte leaves the length and the rest of the packet as they were.
  forged.back() ^= 1;
  const int callsBefore = fixture.commandCalls;
  EXPECT_EQ(sendCommands({forged}).result, ATTError::invalidAttributeValueLength);
  EXPECT_EQ(fixture.commandCalls - callsBefore, 1);
  EXPECT_TRUE(platform->latencyRequests.empty());
  EXPECT_FALSE(transport->lowLatencyCentral().has_value());
}

TEST_F(BLEMacReceiverTests, lowLatency_isAskedOncePerCentralUntilItUnsubscribes) {
  startAdvertising();
  armedSession();
  ASSERT_EQ(platform->latencyRequests.size(), 1u);
  EXPECT_EQ(platform->latencyRequests[0].latency, ConnectionLatency::low);
  EXPECT_EQ(platform->latencyRequests[0].central, watch);
  // The second accepted command comes from a central that already has low latency, so the count
  // stays at 1.
  ASSERT_EQ(sendCommands({fixture.packet(MouseCommand::heartbeat)}).result, ATTError::success);
  EXPECT_EQ(platform->latencyRequests.size(), 1u);

  platform->subscribe(watch, statusID);
  platform->unsubscribe(watch, statusID);
  ASSERT_EQ(sendCommands({fixture.packet(MouseCommand::heartbeat)}).result, ATTError::success);
  EXPECT_EQ(platform->latencyRequests.size(), 1u) << "leaving the status characteristic changes nothing";

  // Leaving the pairing characteristic is what counts as the central going away. It clears the
  // remembered central and ends the session, so a new nonce is needed before the next heartbeat,
  // which brings the count to 2.
  platform->subscribe(watch, pairingID);
  platform->unsubscribe(watch, pairingID);
  EXPECT_FALSE(transport->lowLatencyCentral().has_value());
  EXPECT_FALSE(hub().sessionConnected()) << "the session's central left";
  const auto nonce = platform->read(watch, statusID).answers.at(0).value;
  fixture.joinSession(*nonce);
  ASSERT_EQ(sendCommands({fixture.packet(MouseCommand::heartbeat)}).result, ATTError::success);
  EXPECT_EQ(platform->latencyRequests.size(), 2u);

  // This clears the remembered central but not the session: the next heartbeat is accepted without
  // joining again and asks for latency a third time.
  transport->resetPairingState();
  EXPECT_FALSE(transport->lowLatencyCentral().has_value());
  ASSERT_EQ(sendCommands({fixture.packet(MouseCommand::heartbeat)}).result, ATTError::success);
  EXPECT_EQ(platform->latencyRequests.size(), 3u);
}

TEST_F(BLEMacReceiverTests, pairingExchange_repliesByNotificationToTheWriterOnly) {
  startAdvertising();
  // Both centrals subscribe, so a reply sent to all subscribers would show up in the list of
  // centrals checked below.
  platform->subscribe(watch, pairingID);
  platform->subscribe(stranger, pairingID);
  hub().startPairing();
  ASSERT_FALSE(hub().pairingCode().isEmpty());
  const std::string code = hub().pairingCode().toStdString();
  test::PairingWatch watchSide;

  ASSERT_EQ(writePairing(watch, encoded(watchSide.begin())), ATTError::success);
  ASSERT_EQ(platform->notifications.size(), 1u);
  // This refers into the fake's vector, which may move its elements when the next notification is
  // added. Do not use it after the second write.
  const auto& challengeNote = platform->notifications[0];
  EXPECT_EQ(challengeNote.characteristic, transport->pairingCharacteristic());
  EXPECT_EQ(challengeNote.centrals, std::vector<Central>{watch});
  const auto challenge = PairingMessage::decode(challengeNote.value);
  ASSERT_TRUE(challenge.has_value());
  EXPECT_EQ(challenge->type, PairingMessageType::challenge);
  EXPECT_TRUE(transport->notifications().empty());

  ASSERT_EQ(writePairing(watch, encoded(watchSide.respond(code, *challenge))), ATTError::success);
  // `complete` follows once the credential is saved.
  ASSERT_TRUE(test::runEventLoopUntil([&] { return platform->notifications.size() >= 2u; }, std::chrono::seconds(10)));
  // The wait above ends at two or more, so the exact count is checked again here.
  ASSERT_EQ(platform->notifications.size(), 2u);
  EXPECT_EQ(platform->notifications[1].centrals, std::vector<Central>{watch});
  EXPECT_EQ(PairingMessage::decode(platform->notifications[1].value)->type, PairingMessageType::complete);
  EXPECT_EQ(hub().pairedCentralID(), watch.identifier);
}

TEST_F(BLEMacReceiverTests, refusedPairingWrites_getUnlikelyErrorAndNoNotification) {
  startAdvertising();
  hub().startPairing();
  ASSERT_FALSE(hub().pairingCode().isEmpty());
  // The status is kept to compare at the end: if the hub had handled one of the refused writes, it
  // could have changed.
  const ReceiverStatus issued = hub().status();
  const Bytes begin = encoded(test::PairingWatch{}.begin());
  Bytes wrongFormat = begin;
  wrongFormat[0] ^= 0xff;

  // A reply can only go out as a notification, so a writer that is not subscribed is refused even
  // though its message is valid.
  EXPECT_EQ(writePairing(watch, begin), ATTError::unlikelyError) << "not subscribed";
  platform->subscribe(watch, pairingID);

  // Pairing takes one request per write. Two valid ones together are refused as a whole, with one
  // answer to the first.
  const auto twice = platform->write({platform->request(watch, pairingID, begin), platform->request(watch, pairingID, begin)});
  EXPECT_EQ(twice.answers, (std::vector<Answer>{{twice.firstID, ATTError::unlikelyError, std::nullopt}}));
  const auto atOffset = platform->write({platform->request(watch, pairingID, begin, 1)});
  EXPECT_EQ(atOffset.answers.at(0).result, ATTError::unlikelyError);
  // One byte short, then a changed first byte: both must fail in decoding, before the hub sees a
  // message.
  EXPECT_EQ(writePairing(watch, Bytes(begin.begin(), begin.end() - 1)), ATTError::unlikelyError);
  EXPECT_EQ(writePairing(watch, wrongFormat), ATTError::unlikelyError);
  const auto noValue = platform->write({platform->request(watch, pairingID, std::nullopt)});
  EXPECT_EQ(noValue.answers.at(0).result, ATTError::unlikelyError);
  // These types decode well but travel from the receiver to the watch, so they are refused when a
  // watch writes them. The 7 and the sixteen bytes of 3 are filler.
  for (const auto type : {PairingMessageType::challenge, PairingMessageType::complete, PairingMessageType::reject}) {
    EXPECT_EQ(writePairing(watch, encoded({type, 7, Bytes(16, 3)})), ATTError::unlikelyError)
        << static_cast<int>(type);
  }
  EXPECT_TRUE(platform->notifications.empty());
  EXPECT_EQ(hub().status(), issued) << "the hub saw none of them";

  // The same bytes that were refused above are accepted now, which shows that those refusals came
  // from how they were sent, not from the message.
  EXPECT_EQ(writePairing(watch, begin), ATTError::success);
  EXPECT_EQ(platform->notifications.size(), 1u);
}

TEST_F(BLEMacReceiverTests, fullNotificationQueue_refusesBeforeTheHubUntilReady) {
  startAdvertising();
  platform->subscribe(watch, pairingID);
  platform->transmitQueueFull = true;
  // With no code issued, every begin is refused by the controller and
  // answered with a reject notification that the platform cannot take.
  const Bytes begin = encoded(test::PairingWatch{}.begin());
  // Each write leaves one reply waiting, and 16 is the most that the transport holds.
  for (int i = 0; i < 16; ++i) {
    ASSERT_EQ(writePairing(watch, begin), ATTError::success) << i;
  }
  ASSERT_EQ(transport->notifications().size(), 16u);
  // The marker is a status that pairing would not set, so a hub call that reports a result of its
  // own would overwrite it.
  hub().setStatus(ReceiverStatus::Kind::serviceError, QStringLiteral("marker"));
  const int attempts = platform->updateAttempts;

  EXPECT_EQ(writePairing(watch, begin), ATTError::unlikelyError);
  EXPECT_EQ(hub().status(), (ReceiverStatus{ReceiverStatus::Kind::serviceError, "marker"})) << "the hub was not called";
  EXPECT_EQ(transport->notifications().size(), 16u);
  EXPECT_EQ(platform->updateAttempts, attempts) << "no flush without room";

  // Clearing the flag alone sends nothing, because the fake calls nobody when it changes. The
  // ready callback is what makes the transport try its queue again.
  platform->transmitQueueFull = false;
  platform->deliverReady();
  EXPECT_TRUE(transport->notifications().empty());
  ASSERT_EQ(platform->notifications.size(), 16u);
  for (const auto& note : platform->notifications) {
    EXPECT_EQ(PairingMessage::decode(note.value)->type, PairingMessageType::reject);
  }
  EXPECT_EQ(writePairing(watch, begin), ATTError::success);
  // The 16 held replies plus the one for this write, which went straight out because the queue was
  // empty again.
  EXPECT_EQ(platform->notifications.size(), 17u);
}

TEST_F(BLEMacReceiverTests, refusedNotification_staysFirstAndKeepsOrder) {
  startAdvertising();
  platform->subscribe(watch, pairingID);
  platform->subscribe(stranger, pairingID);
  platform->transmitQueueFull = true;
  const Bytes begin = encoded(test::PairingWatch{}.begin());
  // All three replies are rejects, so only the recipients can show the order. They alternate for
  // that reason: watch, stranger, watch.
  ASSERT_EQ(writePairing(watch, begin), ATTError::success);
  ASSERT_EQ(writePairing(stranger, begin), ATTError::success);
  ASSERT_EQ(writePairing(watch, begin), ATTError::success);
  ASSERT_EQ(transport->notifications().size(), 3u);
  platform->transmitQueueFull = false;
  platform->deliverReady();
  ASSERT_EQ(platform->notifications.size(), 3u);
  EXPECT_EQ(platform->notifications[0].centrals, std::vector<Central>{watch});
  EXPECT_EQ(platform->notifications[1].centrals, std::vector<Central>{stranger});
  EXPECT_EQ(platform->notifications[2].centrals, std::vector<Central>{watch});
}

TEST_F(BLEMacReceiverTests, pairingUnsubscription_dropsThatCentralsRepliesAndItsSessionOnly) {
  startAdvertising();
  platform->subscribe(watch, pairingID);
  platform->subscribe(stranger, pairingID);
  platform->subscribe(watch, statusID);
  platform->transmitQueueFull = true;
  const Bytes begin = encoded(test::PairingWatch{}.begin());
  // The stranger's replies stand on both sides of the watch's, so removing them has to take the
  // first and the last of three and leave the middle one.
  ASSERT_EQ(writePairing(stranger, begin), ATTError::success);
  ASSERT_EQ(writePairing(watch, begin), ATTError::success);
  ASSERT_EQ(writePairing(stranger, begin), ATTError::success);
  armedSession();

  // Status subscriptions play no part in this: neither the queue nor the session may change.
  platform->unsubscribe(watch, statusID);
  EXPECT_EQ(transport->notifications().size(), 3u);
  EXPECT_TRUE(hub().sessionConnected());

  platform->unsubscribe(stranger, pairingID);
  ASSERT_EQ(transport->notifications().size(), 1u);
  EXPECT_EQ(transport->notifications().front().recipient, watch);
  EXPECT_TRUE(hub().sessionConnected()) << "the stranger owned no session";
  EXPECT_TRUE(transport->lowLatencyCentral().has_value());

  // Now the central that owns the session leaves, so its last reply goes and the session ends with
  // it.
  platform->unsubscribe(watch, pairingID);
  EXPECT_TRUE(transport->notifications().empty());
  EXPECT_FALSE(hub().sessionConnected());
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::watchDisconnected});
}

TEST_F(BLEMacReceiverTests, resetPairing_dropsPendingRepliesFirst) {
  startAdvertising();
  platform->subscribe(watch, pairingID);
  platform->transmitQueueFull = true;
  ASSERT_EQ(writePairing(watch, encoded(test::PairingWatch{}.begin())), ATTError::success);
  armedSession();
  ASSERT_EQ(transport->notifications().size(), 1u);
  // The store is made to fail so that the cleared state cannot be put down to a successful
  // removal.
  fixture.stored.removeFailure = MacKeychainError::status(MacKeychainError::notAvailable);
  hub().resetPairing();
  // Checked before settle(), while the removal has not been reported yet: the transport is cleared
  // in the call itself, and the failure that follows does not bring anything back.
  EXPECT_TRUE(transport->notifications().empty()) << "reset before the store was even tried";
  ASSERT_TRUE(fixture.settle());
  EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::resetFailed});
  EXPECT_FALSE(transport->lowLatencyCentral().has_value());
}

// Kept in a base class of its own because bases are built in the order listed. The gate and the
// state therefore exist before the fixture's constructor is given the store that uses them, and
// they are destroyed after it.
struct HeldStore {
  std::shared_ptr<test::BlockingCredentialStore::Gate> gate = std::make_shared<test::BlockingCredentialStore::Gate>();
  test::InMemoryCredentialStore::State state;
};

class BLEMacReceiverHeldSaveTests : protected HeldStore, public BLEMacReceiverTests {
 protected:
  BLEMacReceiverHeldSaveTests() : BLEMacReceiverTests(std::make_unique<test::BlockingCredentialStore>(gate, state)) {}
  // If an ASSERT ends the test early, a save may still be held. Opening the gate here releases it
  // before the base class destroys the fixture.
  ~BLEMacReceiverHeldSaveTests() override { gate->open(); }
};

// The response's write is answered at once; `complete` follows when the save
// answers, and only to a watch still subscribed. Writes meanwhile are
// refused without counting.
TEST_F(BLEMacReceiverHeldSaveTests, responseWrite_isAnsweredNowAndCompleteFollowsTheSave) {
  for (const bool staysSubscribed : {true, false}) {
    SCOPED_TRACE(staysSubscribed ? "stays subscribed" : "unsubscribes during the save");
    // Both passes share one platform. The second finds it already advertising, clears the recorded
    // notifications so that its counts start from zero, and pairs again.
    if (!platform) startAdvertising();
    platform->notifications.clear();
    // The first pass never unsubscribes, so in the second the watch is listed twice. The fake's
    // unsubscribe erases both entries.
    platform->subscribe(watch, pairingID);
    hub().startPairing();
    const std::string code = hub().pairingCode().toStdString();
    test::PairingWatch watchSide;
    ASSERT_EQ(writePairing(watch, encoded(watchSide.begin())), ATTError::success);
    ASSERT_EQ(platform->notifications.size(), 1u);
    const auto challenge = PairingMessage::decode(platform->notifications[0].value);
    ASSERT_TRUE(challenge.has_value());

    gate->close();
    const Bytes response = encoded(watchSide.respond(code, *challenge));
    ASSERT_EQ(writePairing(watch, response), ATTError::success);
    // Waiting until the save is really held makes sure that the next two writes arrive during it
    // and not before.
    ASSERT_TRUE(gate->awaitHeld(std::chrono::seconds(5)));
    EXPECT_EQ(writePairing(watch, response), ATTError::unlikelyError);
    EXPECT_EQ(writePairing(stranger, encoded(test::PairingWatch{}.begin())), ATTError::unlikelyError);
    EXPECT_EQ(platform->notifications.size(), 1u);
    if (!staysSubscribed) platform->unsubscribe(watch, pairingID);

    gate->open();
    ASSERT_TRUE(fixture.settle());
    // The pairing is completed in both passes. A watch that left during the save misses only the
    // notification: 2 are recorded if it stayed, 1 if it went.
    EXPECT_EQ(hub().status(), ReceiverStatus{ReceiverStatus::Kind::pairingComplete});
    EXPECT_EQ(hub().pairedCentralID(), watch.identifier);
    ASSERT_EQ(platform->notifications.size(), staysSubscribed ? 2u : 1u);
    if (staysSubscribed) {
      EXPECT_EQ(PairingMessage::decode(platform->notifications[1].value)->type, PairingMessageType::complete);
      EXPECT_EQ(platform->notifications[1].centrals, std::vector<Central>{watch});
    }
    EXPECT_TRUE(transport->notifications().empty());
  }
  // One save for each pass; the repeated response did not start another.
  EXPECT_EQ(state.saves, 2);
}

// The transport outlives its hub here: callbacks keep its own state but
// call nothing.
TEST(BLEMacReceiverWithoutHubTests, callbacksAfterTheHubWent_reportNothing) {
  test::FakePeripheralManager* platform = nullptr;
  // The hub is given no transport of its own. The test owns the one below, so destroying the
  // fixture takes the hub away and leaves the transport running.
  auto fixture = std::make_unique<test::HubFixture>(test::HubParts{
      .bluetooth = [](MouseReceiver&) { return std::unique_ptr<BluetoothReceiver>(); },
      .pairedCentral = watch.identifier});
  BLEMacReceiver transport(fixture->hub(), [&](PeripheralManagerDelegate& delegate) {
    auto manager = std::make_unique<test::FakePeripheralManager>(delegate);
    platform = manager.get();
    return manager;
  });
  transport.start();
  platform->powerOn();
  platform->subscribe(watch, pairingID);
  fixture.reset();

  // With the hub gone, requests are still answered, so a central is not left waiting. They get the
  // same codes as a refusal: a general error for status and pairing, a length error for commands.
  const auto read = platform->read(watch, statusID);
  EXPECT_EQ(read.answers.at(0).result, ATTError::unlikelyError);
  const auto write = platform->write({platform->request(watch, commandID, Bytes(24, 1))});
  EXPECT_EQ(write.answers.at(0).result, ATTError::invalidAttributeValueLength);
  EXPECT_EQ(platform->write({platform->request(watch, pairingID, encoded(test::PairingWatch{}.begin()))})
                .answers.at(0)
                .result,
            ATTError::unlikelyError);
  const auto firstPairing = transport.pairingCharacteristic();
  // Publishing needs no hub: a power cycle still replaces the service and its characteristics.
  platform->deliverState(PeripheralManagerState::poweredOff);
  platform->powerOn();
  EXPECT_NE(transport.pairingCharacteristic(), firstPairing);
  // The watch had subscribed to the old characteristic, so the list for the new one is empty, but
  // the callback is delivered all the same and must cope without a hub.
  platform->unsubscribe(watch, pairingID);
  EXPECT_TRUE(platform->latencyRequests.empty());
}

}  // namespace
}  // namespace tavrin
