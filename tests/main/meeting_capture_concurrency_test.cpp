// Two threads start and stop captures at random while the default input changes under them. The
// audio calls of one command all happen under the capture lock, so the journal below is the order
// in which the commands really ran; replaying it tells which capture was in the slot when each
// start answered.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "capture_sandbox.hpp"
#include "main/meeting_capture_commands.hpp"

namespace pemvira::app {
namespace {

using audio::AudioObjectID;
using audio::OSStatus;

// Which command of which thread is running on this thread now.
struct Tag {
  int thread = -1;
  int command = -1;
  auto operator<=>(const Tag&) const = default;
};
thread_local Tag current_tag;

class TaggedAudioSystem : public audio::SimulatedAudioSystem {
 public:
  struct Event {
    Tag tag;
    enum { other, created, destroyed } kind;
    AudioObjectID device;
    std::size_t live_devices;  // after the call
  };

  OSStatus create_aggregate_device(const audio::Dictionary& description,
                                   AudioObjectID* out) override {
    const OSStatus status = SimulatedAudioSystem::create_aggregate_device(description, out);
    add(status == 0 ? Event::created : Event::other, *out);
    return status;
  }
  OSStatus destroy_aggregate_device(AudioObjectID device) override {
    const OSStatus status = SimulatedAudioSystem::destroy_aggregate_device(device);
    add(status == 0 ? Event::destroyed : Event::other, device);
    return status;
  }
  OSStatus get_property_data(AudioObjectID object, const audio::AudioObjectPropertyAddress& address,
                             const std::optional<std::string>& qualifier, std::uint32_t* io_size,
                             void* out) override {
    const OSStatus status =
        SimulatedAudioSystem::get_property_data(object, address, qualifier, io_size, out);
    // The default input is read by every start, reused or not: it marks the start's place.
    if (object == audio::kAudioObjectSystemObject && current_tag.thread >= 0) {
      add(Event::other, 0);
    }
    return status;
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  void add(decltype(Event::kind) kind, AudioObjectID device) {
    std::lock_guard lock(mutex_);
    events_.push_back({current_tag, kind, device, live_aggregate_devices()});
  }
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

TEST(MeetingCaptureConcurrencyTest, GenerationsAlwaysBelongToTheCaptureInTheSlot) {
  constexpr int kThreads = 2;
  constexpr int kRounds = 2000;
  testing::LogSandbox sandbox;
  TaggedAudioSystem system;
  const std::vector<AudioObjectID> mics = {
      system.add_device("MicA", {2}), system.add_device("MicB", {1}), audio::kAudioObjectUnknown};
  system.set_default_input(mics[0]);
  MeetingCapture capture(system);
  CaptureGeneration generation;

  // answers[thread][command]: the generation answered by a start; 0 for a stop.
  std::vector<std::vector<std::uint64_t>> answers(kThreads, std::vector<std::uint64_t>(kRounds));
  std::vector<std::vector<bool>> is_start(kThreads, std::vector<bool>(kRounds));

  ::testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(1234 + t));
      for (int i = 0; i < kRounds; ++i) {
        if (random() % 8 == 0) {
          system.set_default_input(mics[random() % mics.size()]);
        }
        current_tag = {t, i};
        is_start[t][i] = random() % 3 != 0;
        if (is_start[t][i]) {
          const auto answer = start_meeting_capture(capture, generation);
          answers[t][i] =
              answer ? nlohmann::json::parse(*answer).at("generation").get<std::uint64_t>() : 0;
        } else {
          EXPECT_EQ(stop_meeting_capture(capture), shell::CommandResult("null"));
        }
        current_tag = {};
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  const std::string standard_error = ::testing::internal::GetCapturedStderr();

  // Replay: the n-th device created is generation n; the slot holds the last one not destroyed.
  const auto events = system.events();
  std::map<Tag, std::size_t> last_event;
  for (std::size_t i = 0; i < events.size(); ++i) {
    last_event[events[i].tag] = i;
  }
  std::map<AudioObjectID, std::uint64_t> generation_of;
  std::optional<AudioObjectID> slot;
  std::uint64_t built = 0;
  std::map<Tag, std::uint64_t> expected;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto& event = events[i];
    ASSERT_LE(event.live_devices, 1u) << "two devices at event " << i;
    if (event.kind == TaggedAudioSystem::Event::created) {
      ASSERT_FALSE(slot.has_value()) << "a device was built while another was live, event " << i;
      slot = event.device;
      generation_of[event.device] = ++built;
    } else if (event.kind == TaggedAudioSystem::Event::destroyed) {
      ASSERT_EQ(slot, event.device) << "event " << i;
      slot.reset();
    }
    if (last_event[event.tag] == i) {
      expected[event.tag] = slot ? generation_of[*slot] : 0;
    }
  }

  std::size_t starts = 0;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kRounds; ++i) {
      if (!is_start[t][i]) {
        continue;
      }
      ++starts;
      const Tag tag{t, i};
      ASSERT_TRUE(expected.contains(tag)) << "start " << t << "/" << i << " made no call";
      ASSERT_NE(answers[t][i], 0u) << "start " << t << "/" << i << " failed";
      EXPECT_EQ(answers[t][i], expected[tag]) << "start " << t << "/" << i;
    }
  }
  EXPECT_EQ(generation.current(), built);
  EXPECT_GT(built, 10u);     // the random input changes and stops made real rebuilds
  EXPECT_LT(built, starts);  // and unchanged inputs made real reuses

  // One log line for every capture built, none for a reuse.
  std::size_t ready_lines = 0;
  for (std::size_t at = 0;
       (at = standard_error.find("[pemvira] capture ready:", at)) != std::string::npos; ++at) {
    ++ready_lines;
  }
  EXPECT_EQ(ready_lines, built);
  EXPECT_EQ(standard_error.find("capture failed"), std::string::npos);

  stop_meeting_capture(capture);
  EXPECT_EQ(system.live_objects(), 0u);
}

}  // namespace
}  // namespace pemvira::app
