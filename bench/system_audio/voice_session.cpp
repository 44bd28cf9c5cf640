/*
 * Carries out the room's changes as blocking calls on top of PulseAudio's asynchronous ones. Each
 * call locks the threaded main loop, starts an operation with a small struct on its own stack as
 * userdata, and waits; the callback fills the struct on the loop's thread and signals. The calls
 * that concern the room first look up the loopback's two streams through find_room(). A call
 * returns false both when the server refuses and when there is no such stream.
 */
#include "voice_session.hpp"

namespace pemvira::bench {
namespace {

// The 0 means the callback does not wait for the woken thread to take its result.
void signal_loop(pa_threaded_mainloop* loop) {
  pa_threaded_mainloop_signal(loop, 0);
}
// What a call that only succeeds or fails answered.
struct Answer {
  // Carried along because the callback gets nothing but userdata and has to know which loop to
  // signal.
  pa_threaded_mainloop* loop;
  bool success = false;
};
// The signal comes after the result is stored, so the woken thread reads a finished answer.
void on_answer(pa_context*, int success, void* userdata) {
  auto* answer = static_cast<Answer*>(userdata);
  answer->success = success != 0;
  signal_loop(answer->loop);
}

// Goes in with the module to look for and comes back with the stream it owns; index stays empty
// when none matches.
struct RoomQuery {
  pa_threaded_mainloop* loop;
  std::uint32_t module;
  std::optional<std::uint32_t> index;
  std::optional<double> volume;
};

}  // namespace

VoiceSession::VoiceSession(std::uint32_t room_module)
    : SoundServerClient("pemvira voice channel bench"), room_module_(room_module) {}

std::size_t VoiceSession::play_speech(const std::string& sink, const std::vector<float>& speech) {
  // A talker stands for a call's far end or a person: 200 ms of buffer keeps it whole on a busy
  // machine and still starts it at once.
  const Playback playback{.stream_name = "talker into " + sink,
                          .rate = kVoiceRate,
                          .channels = 1,
                          .buffer_usec = 200000};
  // The position belongs to this player, so the same speech can be played twice, each time from
  // its start. The speech itself is held by reference. Past its end the player is fed zeros and
  // the stream keeps running.
  return play(sink, playback, [&speech, position = std::size_t{0}]() mutable {
    return position < speech.size() ? speech[position++] : 0.0f;
  });
}

bool VoiceSession::set_default_sink(const std::string& sink) {
  pa_threaded_mainloop_lock(loop());
  Answer answer{loop()};
  wait(pa_context_set_default_sink(context(), sink.c_str(), &on_answer, &answer));
  pa_threaded_mainloop_unlock(loop());
  return answer.success;
}

bool VoiceSession::set_default_source(const std::string& source) {
  pa_threaded_mainloop_lock(loop());
  Answer answer{loop()};
  wait(pa_context_set_default_source(context(), source.c_str(), &on_answer, &answer));
  pa_threaded_mainloop_unlock(loop());
  return answer.success;
}

bool VoiceSession::move_player(std::size_t player, const std::string& sink) {
  pa_threaded_mainloop_lock(loop());
  // Starts as a failure, and only the server's yes turns it into success.
  Answer answer{loop()};
  // `player` must be a number play_speech() returned; the server knows the stream by its own
  // index, which is asked of the stream here.
  wait(pa_context_move_sink_input_by_name(context(), pa_stream_get_index(players()[player].stream),
                                          sink.c_str(), &on_answer, &answer));
  pa_threaded_mainloop_unlock(loop());
  return answer.success;
}

// Asks anew at each call instead of keeping the indexes. A loopback has two streams: a sink input,
// where it speaks, and a source output, where it listens. Either can be missing from the result on
// its own.
VoiceSession::RoomStreams VoiceSession::find_room() {
  RoomStreams room;
  RoomQuery inputs{loop(), room_module_, {}, {}};
  wait(pa_context_get_sink_input_info_list(
      context(),
      [](pa_context*, const pa_sink_input_info* info, int eol, void* userdata) {
        auto* query = static_cast<RoomQuery*>(userdata);
        // The list ends with a call whose eol is not zero and whose info must not be read, so this
        // is tested first. That call alone signals, once the entries are through.
        if (eol) {
          signal_loop(query->loop);
        } else if (info->owner_module == query->module) {
          query->index = info->index;
          // PulseAudio's software volume is cubic: the normal volume, 65536, gives 1.0, and half
          // of that, 32768, gives 0.125.
          query->volume = pa_sw_volume_to_linear(info->volume.values[0]);
        }
      },
      &inputs));
  // Only the index is filled in for this side; the room's volume is that of the sink input.
  RoomQuery outputs{loop(), room_module_, {}, {}};
  wait(pa_context_get_source_output_info_list(
      context(),
      [](pa_context*, const pa_source_output_info* info, int eol, void* userdata) {
        auto* query = static_cast<RoomQuery*>(userdata);
        if (eol) {
          signal_loop(query->loop);
        } else if (info->owner_module == query->module) {
          query->index = info->index;
        }
      },
      &outputs));
  room.sink_input = inputs.index;
  room.volume = inputs.volume;
  room.source_output = outputs.index;
  return room;
}

bool VoiceSession::move_room_input(const std::string& source) {
  pa_threaded_mainloop_lock(loop());
  const RoomStreams room = find_room();
  Answer answer{loop()};
  // Moving what the room hears means moving its recording stream, the source output. Without one
  // nothing is sent, and the answer stays false.
  if (room.source_output) {
    wait(pa_context_move_source_output_by_name(context(), *room.source_output, source.c_str(),
                                               &on_answer, &answer));
  }
  pa_threaded_mainloop_unlock(loop());
  return answer.success;
}

bool VoiceSession::move_room_output(const std::string& sink) {
  pa_threaded_mainloop_lock(loop());
  const RoomStreams room = find_room();
  Answer answer{loop()};
  // The counterpart of move_room_input(): the loopback's playing stream is the sink input.
  if (room.sink_input) {
    wait(pa_context_move_sink_input_by_name(context(), *room.sink_input, sink.c_str(), &on_answer,
                                            &answer));
  }
  pa_threaded_mainloop_unlock(loop());
  return answer.success;
}

bool VoiceSession::mute_room(bool mute) {
  pa_threaded_mainloop_lock(loop());
  const RoomStreams room = find_room();
  Answer answer{loop()};
  if (room.sink_input) {
    // Mutes only the loopback's own stream, so other streams playing into the same sink are still
    // heard.
    wait(pa_context_set_sink_input_mute(context(), *room.sink_input, mute ? 1 : 0, &on_answer,
                                        &answer));
  }
  pa_threaded_mainloop_unlock(loop());
  return answer.success;
}

// Empty when the loopback has no sink input, which differs from a volume of 0.
std::optional<double> VoiceSession::room_volume() {
  pa_threaded_mainloop_lock(loop());
  const RoomStreams room = find_room();
  pa_threaded_mainloop_unlock(loop());
  return room.volume;
}

}  // namespace pemvira::bench
