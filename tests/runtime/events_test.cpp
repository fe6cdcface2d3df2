/*
 * Checks how events travel from ZylEventDispatcher to registered receivers, and how ZylTable hands
 * out its indices. A Listener notes the device and data of what it handles, and the tests compare
 * these notes with their own model of the registrations. The Logged fixture collects the assertion
 * that a bad call raises, and a test that expects one has to take it before the fixture ends.
 */
#include "runtime/events.h"

#include <deque>
#include <map>
#include <random>

#include "runtime/logged.h"

namespace zyl {
namespace {

using Events = Logged;

// Adds one so that number 0 does not become the null pointer, which as a dispatch target means all
// devices.
Device* FakeDevice(uintptr_t number) { return reinterpret_cast<Device*>(number + 1); }

struct Listener : ZylEventReceiver {
  void HandleEvent(const ZylEvent& event) override {
    devices.push_back(event.device);
    data.push_back(event.data);
    if (leavesOnEvent) ZylEventDispatcher::UnRegisterEvent(*this, event.device, event.type);
  }

  std::vector<Device*> devices;
  std::vector<uint64_t> data;
  bool leavesOnEvent = false;
};

TEST_F(Events, EachReachesExactlyTheMatchingRegistrations) {
  constexpr EventType kType = EventType::PowerNotice;
  std::mt19937 random(1);
  std::deque<Listener> listeners(130);  // more than the table starts with
  std::map<Listener*, std::vector<Device*>> model;

  for (int step = 0; step < 1500; ++step) {
    Listener& listener = listeners[random() % listeners.size()];
    Device* chosen = FakeDevice(random() % 3);
    std::vector<Device*>& registered = model[&listener];
    // A registered pair is removed three times in four and otherwise registered again; the model
    // then holds the device twice and expects two deliveries.
    if (auto old = std::ranges::find(registered, chosen); old != registered.end() && random() % 4 != 0) {
      ZylEventDispatcher::UnRegisterEvent(listener, chosen, kType);
      registered.erase(old);
    } else {
      ZylEventDispatcher::RegisterEvent(listener, chosen, kType);
      registered.push_back(chosen);
    }
    if (step % 50 != 0) continue;

    Device* target = step % 100 == 0 ? nullptr : chosen;
    ZylEventDispatcher::DispatchEvent({kType, target});
    // Nobody registers for this type, so it must add nothing to the lists compared below.
    ZylEventDispatcher::DispatchEvent({EventType::CapabilityNotice, target});
    for (Listener& each : listeners) {
      std::vector<Device*> expected = model[&each];
      std::erase_if(expected, [&](Device* other) { return target && other != target; });
      ASSERT_THAT(std::exchange(each.devices, {}), testing::UnorderedElementsAreArray(expected));
    }
  }
}

TEST_F(Events, AHostCallSendsBeforeAndAfterAndAHandlerMayLeave) {
  constexpr EventType kType = EventType::DecoderEndFrame;
  Listener leaving;
  Listener staying;
  leaving.leavesOnEvent = true;
  ZylEventDispatcher::RegisterEvent(leaving, FakeDevice(0), kType);
  ZylEventDispatcher::RegisterEvent(staying, FakeDevice(0), kType);
  Mutex lock;
  { HostCallEvent call(lock, kType, FakeDevice(0)); }
  // The event sends 1 when built and 0 when destroyed. The first listener leaves while handling
  // the 1, which must not cost the second its delivery.
  EXPECT_THAT(leaving.data, testing::ElementsAre(1));
  EXPECT_THAT(staying.data, testing::ElementsAre(1, 0));

  leaving.SetReceiverId(staying.GetReceiverId(kType), kType);
  ZylEventDispatcher::UnRegisterEvent(leaving, FakeDevice(0), kType);
  ExpectAssertion("ZylEventDispatcher::FindEventReciever");
  ZylEventDispatcher::DispatchEvent({kType, nullptr, 7});
  EXPECT_EQ(staying.data.back(), 7u) << "a stale id removes nobody else's registration";
}

TEST_F(Events, ATableHandsOutTheLongestFreeIndexAndDoubles) {
  ZylTable<int> table;
  ASSERT_EQ(table.AllocateResources(3), Status::Ok);
  EXPECT_EQ(table.TableAdd(10), 0u);
  EXPECT_EQ(table.TableAdd(11), 1u);
  EXPECT_EQ(table.TableRemoveNextItem(), 10);
  // Index 2 has been free for longer than 0, so it goes first. The third add finds all three
  // places taken, doubles the table to six and gets 3.
  for (uint32_t index : {2, 0, 3}) EXPECT_EQ(table.TableAdd(20), index);
  EXPECT_EQ(table.GetCapacity(), 6u);
  EXPECT_EQ(*table.GetTableData(1), 11);
  EXPECT_EQ(table.GetTableData(5), nullptr);
}

}  // namespace
}  // namespace zyl
