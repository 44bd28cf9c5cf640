/*
 * Turns libpulse's asynchronous calls into blocking ones. A request to the server goes through
 * request(), which takes the mutex, then the main loop's lock, makes sure a live context exists,
 * and only then issues the operation. wait_for() sleeps until libpulse's thread has run the
 * callback, which fills a reply on the caller's stack, or until the deadline. When it times out or
 * finds the connection lost, the context is dropped together with its recordings, and the next
 * request builds a new one on the same loop.
 */
#include "system_audio/pulse/server_connection.hpp"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <utility>

#include "system_audio/pulse/loop_wait.hpp"

namespace pemvira::audio::pulse {
namespace {

// Wakes a caller asleep in pa_threaded_mainloop_wait. The 0 lets the loop's thread carry on
// without waiting for the caller to take note, so the caller has to find its answer in state that
// outlasts the callback.
void wake_caller(pa_threaded_mainloop* loop) {
  pa_threaded_mainloop_signal(loop, 0);
}

void on_context_state(pa_context*, void* loop) {
  wake_caller(static_cast<pa_threaded_mainloop*>(loop));
}

void on_operation_state(pa_operation*, void* loop) {
  wake_caller(static_cast<pa_threaded_mainloop*>(loop));
}

// A std::string cannot be built from null. The conversion also copies the text, which is needed
// because libpulse's info structures are valid only during the callback.
std::string text_or_empty(const char* text) {
  return text != nullptr ? text : "";
}

// Gives the context's latest error. Call it before drop_context, which leaves context_ null and
// would turn the real reason into "no connection".
std::string error_text(pa_context* context) {
  return context != nullptr ? pa_strerror(pa_context_errno(context)) : "no connection";
}

Failure failure(Fault fault, std::string detail) {
  return Failure{fault, std::move(detail)};
}

// The answer of an operation that reports only whether it succeeded.
struct SuccessReply {
  bool success = false;
  int error = 0;

  static void on_reply(pa_context* c, int success, void* userdata) {
    auto* out = static_cast<SuccessReply*>(userdata);
    out->success = success != 0;
    if (success == 0) {
      // Taken inside the callback, as the context keeps only its latest error and a later one
      // would replace it.
      out->error = pa_context_errno(c);
    }
  }
};

// What an info request delivers: the object, or the server's error code.
template <typename Info>
struct InfoReply {
  std::optional<Info> info;
  int error = 0;
};

SourceInfo source_from(const pa_source_info& i) {
  SourceInfo info;
  info.name = text_or_empty(i.name);
  info.index = i.index;
  info.owner_module = i.owner_module;
  info.monitor_of_sink = i.monitor_of_sink;
  // Kept as a plain int because the header does not include libpulse's own headers.
  info.sample_format = i.sample_spec.format;
  info.rate = i.sample_spec.rate;
  info.channels = i.sample_spec.channels;
  return info;
}

SinkInfo sink_from(const pa_sink_info& i) {
  SinkInfo info;
  info.name = text_or_empty(i.name);
  info.monitor_source = text_or_empty(i.monitor_source_name);
  info.rate = i.sample_spec.rate;
  info.channels = i.sample_spec.channels;
  return info;
}

}  // namespace

ServerConnection::ServerConnection(std::string application_name)
    : application_name_(std::move(application_name)) {}

ServerConnection::~ServerConnection() {
  if (loop_ == nullptr) {
    return;
  }
  {
    // The context is torn down under the loop's lock, and the block ends to release that lock
    // before the stop below. pa_threaded_mainloop_stop waits for the loop's thread to finish, and
    // that thread needs the lock to get there.
    LoopLock lock(loop_);
    drop_context();
  }
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

// Needs the loop's lock. Recordings go first, since their streams belong to the context. The
// callbacks are cleared before the disconnect, which is itself a state change and would otherwise
// call on_context_state. A null context_ makes the next ensure_connected start over; a
// subscription ends here too and has to be made again by whoever wants it.
void ServerConnection::drop_context() {
  if (context_ == nullptr) {
    return;
  }
  close_recordings();
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_set_subscribe_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

// Runs under mutex_ and the loop's lock. On success context_ is READY; on failure it is null, so a
// half-open connection is not left for the next request.
Result<void> ServerConnection::ensure_connected(Deadline deadline) {
  if (context_ != nullptr) {
    if (pa_context_get_state(context_) == PA_CONTEXT_READY) {
      return {};
    }
    drop_context();  // died since the last request: start over
  }

  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, application_name_.c_str());
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_),
                                          application_name_.c_str(), properties);
  // The context has made its own copy of the properties.
  pa_proplist_free(properties);
  if (context_ == nullptr) {
    return std::unexpected(failure(Fault::unreachable, "pa_context_new failed"));
  }
  pa_context_set_state_callback(context_, &on_context_state, loop_);
  // Never autospawn: a server that is not running is a failure to report, not one to start.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    // The text is built before drop_context, which takes the error away with the context. The same
    // order is kept wherever a failure drops the connection.
    std::string detail = "pa_context_connect: " + error_text(context_);
    drop_context();
    return std::unexpected(failure(Fault::unreachable, std::move(detail)));
  }

  DeadlineTimer timer(loop_, context_, deadline);
  // One wake-up is not an answer: the state callback fires for each step on the way (connecting,
  // authorizing, setting the name), so the state is read again each time. It is read before the
  // timer, so a connection that becomes ready just as the deadline passes is still used.
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) {
      return {};
    }
    if (!PA_CONTEXT_IS_GOOD(state)) {
      std::string detail = "pa_context_connect: " + error_text(context_);
      drop_context();
      return std::unexpected(failure(Fault::unreachable, std::move(detail)));
    }
    if (timer.expired()) {
      drop_context();
      return std::unexpected(
          failure(Fault::timed_out, "pa_context_connect: the server did not answer in time"));
    }
    // Gives up the loop's lock while asleep, so libpulse's thread can work, and takes it back
    // before returning. As the lock is held from the state check to this call, no change can slip
    // in between and be missed.
    pa_threaded_mainloop_wait(loop_);
  }
}

// Takes over the caller's reference to `operation` and releases it on each path. Success means
// only that the operation finished; whether the server agreed is in the reply its callback filled,
// which the caller has to check. `what` opens the failure text.
Result<void> ServerConnection::wait_for(pa_operation* operation, Deadline deadline,
                                        const std::string& what) {
  // libpulse returns null when it could not even issue the request. That counts as a lost
  // connection, whatever the cause.
  if (operation == nullptr) {
    std::string detail = what + ": " + error_text(context_);
    drop_context();
    return std::unexpected(failure(Fault::unreachable, std::move(detail)));
  }
  pa_operation_set_state_callback(operation, &on_operation_state, loop_);
  pa_operation_state_t state = PA_OPERATION_RUNNING;
  {
    DeadlineTimer timer(loop_, context_, deadline);
    // An operation also leaves RUNNING when its connection fails, so a dying server ends this wait
    // early instead of at the deadline. The state is read first, so an answer that arrives with
    // the deadline still counts.
    while ((state = pa_operation_get_state(operation)) == PA_OPERATION_RUNNING &&
           !timer.expired()) {
      pa_threaded_mainloop_wait(loop_);
    }
  }
  if (state == PA_OPERATION_RUNNING) {
    // After a cancel the operation's callback no longer runs. Its userdata points to a reply on
    // the stack of a caller about to return, so without this a late answer would write into memory
    // that is no longer the reply.
    pa_operation_cancel(operation);
    pa_operation_unref(operation);
    // A server that misses a deadline is treated as stuck; the next request reconnects.
    drop_context();
    return std::unexpected(failure(Fault::timed_out, what + ": the server did not answer in time"));
  }
  pa_operation_unref(operation);
  // libpulse cancels pending operations itself when their context fails, so this state means the
  // connection died while we waited.
  if (state == PA_OPERATION_CANCELLED) {
    std::string detail = what + ": connection lost (" + error_text(context_) + ")";
    drop_context();
    return std::unexpected(failure(Fault::unreachable, std::move(detail)));
  }
  return {};
}

// The loop is made at the first request and kept until the destructor; reconnecting replaces only
// the context. Called under mutex_ but before the loop's lock is taken, since there may be no loop
// to lock yet.
Result<void> ServerConnection::start_loop() {
  if (loop_ != nullptr) {
    return {};
  }
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) {
    return std::unexpected(failure(Fault::unreachable, "pa_threaded_mainloop_new failed"));
  }
  if (pa_threaded_mainloop_start(loop_) < 0) {
    pa_threaded_mainloop_free(loop_);
    // Back to null, so that the destructor and stop_recording do not touch the freed loop and the
    // next request tries again.
    loop_ = nullptr;
    return std::unexpected(failure(Fault::unreachable, "pa_threaded_mainloop_start failed"));
  }
  return {};
}

// Runs `issue` with both locks held and the context READY. One deadline covers connecting and the
// operation: with 2 s to go and 1.5 s spent connecting, the operation has 0.5 s left. mutex_ is
// not recursive, so `issue` must not call a method that takes it again.
template <typename Issue>
auto ServerConnection::request(Deadline deadline, Issue&& issue) -> decltype(issue()) {
  std::lock_guard guard(mutex_);
  if (auto started = start_loop(); !started) {
    Failure failed = std::move(started.error());
    // Set here and for a failed connect below, where `issue` has not run. A failure that `issue`
    // returns keeps the default, false.
    failed.connecting = true;
    return std::unexpected(std::move(failed));
  }
  LoopLock lock(loop_);
  if (auto connected = ensure_connected(deadline); !connected) {
    Failure failed = std::move(connected.error());
    failed.connecting = true;
    return std::unexpected(std::move(failed));
  }
  return issue();
}

Result<ServerInfo> ServerConnection::server_info(Deadline deadline) {
  return request(deadline, [&]() -> Result<ServerInfo> {
    ServerInfo info;
    pa_operation* operation = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* i, void* userdata) {
          auto* out = static_cast<ServerInfo*>(userdata);
          if (i != nullptr) {
            out->server_name = text_or_empty(i->server_name);
            out->server_version = text_or_empty(i->server_version);
            out->default_sink = text_or_empty(i->default_sink_name);
            out->default_source = text_or_empty(i->default_source_name);
          }
        },
        &info);
    if (auto waited = wait_for(operation, deadline, "pa_context_get_server_info"); !waited) {
      return std::unexpected(std::move(waited.error()));
    }
    return info;
  });
}

Result<std::optional<SinkInfo>> ServerConnection::sink_info(const std::string& name,
                                                            Deadline deadline) {
  return request(deadline, [&]() -> Result<std::optional<SinkInfo>> {
    InfoReply<SinkInfo> reply;
    pa_operation* operation = pa_context_get_sink_info_by_name(
        context_, name.c_str(),
        [](pa_context* c, const pa_sink_info* i, int eol, void* userdata) {
          auto* out = static_cast<InfoReply<SinkInfo>*>(userdata);
          // `eol` is negative on an error, 0 with an object, and positive with a null pointer at
          // the end. A sink that is found therefore brings two calls, and the null check keeps the
          // second from touching `info`.
          if (eol < 0) {
            out->error = pa_context_errno(c);
          } else if (i != nullptr) {
            out->info = sink_from(*i);
          }
        },
        &reply);
    const std::string what = "pa_context_get_sink_info_by_name(" + name + ")";
    if (auto waited = wait_for(operation, deadline, what); !waited) {
      return std::unexpected(std::move(waited.error()));
    }
    // For an unknown name the server answers PA_ERR_NOENTITY. That falls through and returns the
    // empty optional: a valid answer, not a failure.
    if (reply.error != 0 && reply.error != PA_ERR_NOENTITY) {
      return std::unexpected(failure(Fault::refused, what + ": " + pa_strerror(reply.error)));
    }
    return reply.info;
  });
}

Result<std::optional<SourceInfo>> ServerConnection::source_info(const std::string& name,
                                                                Deadline deadline) {
  return request(deadline, [&]() -> Result<std::optional<SourceInfo>> {
    InfoReply<SourceInfo> reply;
    pa_operation* operation = pa_context_get_source_info_by_name(
        context_, name.c_str(),
        [](pa_context* c, const pa_source_info* i, int eol, void* userdata) {
          auto* out = static_cast<InfoReply<SourceInfo>*>(userdata);
          if (eol < 0) {
            out->error = pa_context_errno(c);
          } else if (i != nullptr) {
            out->info = source_from(*i);
          }
        },
        &reply);
    const std::string what = "pa_context_get_source_info_by_name(" + name + ")";
    if (auto waited = wait_for(operation, deadline, what); !waited) {
      return std::unexpected(std::move(waited.error()));
    }
    if (reply.error != 0 && reply.error != PA_ERR_NOENTITY) {
      return std::unexpected(failure(Fault::refused, what + ": " + pa_strerror(reply.error)));
    }
    return reply.info;
  });
}

Result<std::vector<ModuleInfo>> ServerConnection::modules(Deadline deadline) {
  return request(deadline, [&]() -> Result<std::vector<ModuleInfo>> {
    struct Reply {
      std::vector<ModuleInfo> modules;
      int error = 0;
    } reply;
    pa_operation* operation = pa_context_get_module_info_list(
        context_,
        [](pa_context* c, const pa_module_info* i, int eol, void* userdata) {
          auto* out = static_cast<Reply*>(userdata);
          if (eol < 0) {
            out->error = pa_context_errno(c);
          } else if (i != nullptr) {
            out->modules.push_back({i->index, text_or_empty(i->name), text_or_empty(i->argument)});
          }
        },
        &reply);
    const std::string what = "pa_context_get_module_info_list";
    if (auto waited = wait_for(operation, deadline, what); !waited) {
      return std::unexpected(std::move(waited.error()));
    }
    // An error discards the entries that came before it, so a partial list is not passed off as
    // the whole.
    if (reply.error != 0) {
      return std::unexpected(failure(Fault::refused, what + ": " + pa_strerror(reply.error)));
    }
    // A member of a local is not moved by a plain return, so the move is spelled out to spare
    // copying the list.
    return std::move(reply.modules);
  });
}

Result<std::uint32_t> ServerConnection::load_module(const std::string& name,
                                                    const std::string& arguments,
                                                    Deadline deadline) {
  return request(deadline, [&]() -> Result<std::uint32_t> {
    struct Reply {
      // Equal to PA_INVALID_INDEX, so the reply reads as a failure until the server supplies an
      // index.
      std::uint32_t index = kNoIndex;
      int error = 0;
    } reply;
    pa_operation* operation = pa_context_load_module(
        context_, name.c_str(), arguments.c_str(),
        [](pa_context* c, std::uint32_t index, void* userdata) {
          auto* out = static_cast<Reply*>(userdata);
          out->index = index;
          // A failed load is told by the index, not by a flag. Index 0 is a valid module, so the
          // test must not be for zero.
          if (index == PA_INVALID_INDEX) {
            out->error = pa_context_errno(c);
          }
        },
        &reply);
    const std::string what = "pa_context_load_module(" + name + ")";
    if (auto waited = wait_for(operation, deadline, what); !waited) {
      return std::unexpected(std::move(waited.error()));
    }
    if (reply.index == PA_INVALID_INDEX) {
      return std::unexpected(failure(Fault::refused, what + ": " + pa_strerror(reply.error)));
    }
    return reply.index;
  });
}

Result<void> ServerConnection::unload_module(std::uint32_t index, Deadline deadline) {
  return request(deadline, [&]() -> Result<void> {
    SuccessReply reply;
    pa_operation* operation =
        pa_context_unload_module(context_, index, &SuccessReply::on_reply, &reply);
    const std::string what = "pa_context_unload_module(" + std::to_string(index) + ")";
    if (auto waited = wait_for(operation, deadline, what); !waited) {
      return std::unexpected(std::move(waited.error()));
    }
    // The module being gone is what the caller wanted. If module 42 has already been unloaded, the
    // server answers with PA_ERR_NOENTITY, `success` is false, and the call still succeeds.
    if (!reply.success && reply.error != PA_ERR_NOENTITY) {
      return std::unexpected(failure(Fault::refused, what + ": " + pa_strerror(reply.error)));
    }
    return {};
  });
}

Result<std::vector<SourceOutputInfo>> ServerConnection::source_outputs(Deadline deadline) {
  return request(deadline, [&]() -> Result<std::vector<SourceOutputInfo>> {
    struct Reply {
      std::vector<SourceOutputInfo> outputs;
      int error = 0;
    } reply;
    pa_operation* operation = pa_context_get_source_output_info_list(
        context_,
        [](pa_context* c, const pa_source_output_info* i, int eol, void* userdata) {
          auto* out = static_cast<Reply*>(userdata);
          if (eol < 0) {
            out->error = pa_context_errno(c);
          } else if (i != nullptr) {
            // The three fields have the same type, so their order here must match
            // SourceOutputInfo; the compiler would not notice a swap.
            out->outputs.push_back({i->index, i->owner_module, i->source});
          }
        },
        &reply);
    const std::string what = "pa_context_get_source_output_info_list";
    if (auto waited = wait_for(operation, deadline, what); !waited) {
      return std::unexpected(std::move(waited.error()));
    }
    if (reply.error != 0) {
      return std::unexpected(failure(Fault::refused, what + ": " + pa_strerror(reply.error)));
    }
    return std::move(reply.outputs);
  });
}

Result<void> ServerConnection::move_source_output(std::uint32_t index, const std::string& source,
                                                  Deadline deadline) {
  return request(deadline, [&]() -> Result<void> {
    SuccessReply reply;
    pa_operation* operation = pa_context_move_source_output_by_name(
        context_, index, source.c_str(), &SuccessReply::on_reply, &reply);
    const std::string what =
        "pa_context_move_source_output_by_name(" + std::to_string(index) + ", " + source + ")";
    if (auto waited = wait_for(operation, deadline, what); !waited) {
      return std::unexpected(std::move(waited.error()));
    }
    // Unlike in unload_module, PA_ERR_NOENTITY is a failure here: if the source output or the
    // source is missing, nothing was moved.
    if (!reply.success) {
      return std::unexpected(failure(Fault::refused, what + ": " + pa_strerror(reply.error)));
    }
    return {};
  });
}

// Each call goes one way only; restarting a sink takes two, first with `suspend` true, then false.
Result<void> ServerConnection::suspend_sink(const std::string& sink, bool suspend,
                                            Deadline deadline) {
  return request(deadline, [&]() -> Result<void> {
    SuccessReply reply;
    pa_operation* operation = pa_context_suspend_sink_by_name(
        context_, sink.c_str(), suspend ? 1 : 0, &SuccessReply::on_reply, &reply);
    const std::string what =
        "pa_context_suspend_sink_by_name(" + sink + ", " + (suspend ? "1" : "0") + ")";
    if (auto waited = wait_for(operation, deadline, what); !waited) {
      return std::unexpected(std::move(waited.error()));
    }
    if (!reply.success) {
      return std::unexpected(failure(Fault::refused, what + ": " + pa_strerror(reply.error)));
    }
    return {};
  });
}

// A recording whose audio is read and discarded; `delivered` once any came. Lives on the heap,
// as its callbacks hold its address.
struct ServerConnection::Recording {
  pa_threaded_mainloop* loop = nullptr;
  pa_stream* stream = nullptr;
  // Set on libpulse's thread and read by start_recording, both under the loop's lock. It is not
  // reset, so it tells whether audio ever came, not whether it still does.
  bool delivered = false;

  static void on_state(pa_stream*, void* self) { wake_caller(static_cast<Recording*>(self)->loop); }
  static void on_read(pa_stream* stream, size_t, void* self) {
    auto* recording = static_cast<Recording*>(self);
    const void* data = nullptr;
    size_t bytes = 0;
    // A hole (a length without data) counts too: the graph ran.
    while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
      recording->delivered = true;
      // Moves on to the next fragment; without it the peek would return the same one again. A hole
      // must be dropped like data, but an empty buffer must not, which is why the loop stops at
      // zero bytes first.
      pa_stream_drop(stream);
    }
    wake_caller(recording->loop);
  }
  // With the loop's lock held.
  void close() {
    // Both callbacks hold this object's address, and the callers destroy it soon after. They are
    // cleared before the disconnect, which changes the stream's state.
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
  }
};

// Needs the loop's lock. A Recording does not release its stream when destroyed, so each is closed
// before the map is cleared. Ids handed out earlier then match nothing, and stop_recording ignores
// them.
void ServerConnection::close_recordings() {
  for (auto& [id, recording] : recordings_) {
    recording->close();
  }
  recordings_.clear();
}

Result<ServerConnection::StartedRecording> ServerConnection::start_recording(
    const std::string& source, Deadline deadline) {
  return request(deadline, [&]() -> Result<StartedRecording> {
    const std::string what = "recording " + source;
    constexpr pa_sample_spec kSpec{PA_SAMPLE_S16LE, 48000, 1};
    auto recording = std::make_unique<Recording>();
    recording->loop = loop_;
    recording->stream = pa_stream_new(context_, "PEMVIRA audio check", &kSpec, nullptr);
    if (recording->stream == nullptr) {
      return std::unexpected(failure(Fault::refused, what + ": " + error_text(context_)));
    }
    pa_stream_set_state_callback(recording->stream, &Recording::on_state, recording.get());
    pa_stream_set_read_callback(recording->stream, &Recording::on_read, recording.get());
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // 10 ms of audio per fragment: 480 frames of one 2-byte sample, 960 bytes. Small fragments
    // bring the first audio soon after the source starts. The maxlength above, all bits set,
    // leaves that limit to the server.
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10000, &kSpec));
    // DONT_MOVE ties the stream to the named source, so audio that arrives says something about
    // that source and not about one the server moved it to. ADJUST_LATENCY lets the server adapt
    // the source's latency to the fragment size.
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(recording->stream, source.c_str(), &attr, flags) < 0) {
      std::string detail = what + ": " + error_text(context_);
      recording->close();
      return std::unexpected(failure(Fault::refused, std::move(detail)));
    }
    {
      DeadlineTimer timer(loop_, context_, deadline);
      // Ends at the first audio or at the deadline. A deadline that passes is no failure here,
      // unlike in wait_for: the connection is kept, and the recording is returned still open with
      // `delivered` false.
      while (!recording->delivered && !timer.expired()) {
        // A stream that failed or was ended will bring no audio, so waiting on would only use up
        // the deadline.
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(recording->stream))) {
          std::string detail = what + ": " + error_text(context_);
          recording->close();
          return std::unexpected(failure(Fault::refused, std::move(detail)));
        }
        pa_threaded_mainloop_wait(loop_);
      }
    }
    // Ids count up from 1 and are not reused, so an old id cannot end a newer recording.
    // `delivered` is read here, before the recording is moved into the map.
    const StartedRecording started{next_recording_++, recording->delivered};
    recordings_.emplace(started.id, std::move(recording));
    return started;
  });
}

// Takes the locks itself instead of using request(), which would connect just to find nothing to
// stop. Waits for a request in progress, since that holds mutex_.
void ServerConnection::stop_recording(RecordingId id) {
  std::lock_guard guard(mutex_);
  if (loop_ == nullptr) {
    return;
  }
  LoopLock lock(loop_);
  if (auto it = recordings_.find(id); it != recordings_.end()) {
    it->second->close();
    recordings_.erase(it);
  }
}

Result<bool> ServerConnection::source_delivers(const std::string& source, Deadline deadline) {
  auto started = start_recording(source, deadline);
  if (!started) {
    return std::unexpected(std::move(started.error()));
  }
  // Stopped whether or not audio came, as start_recording leaves the stream open in both cases.
  // The two calls lock separately, so another request may run between them.
  stop_recording(started->id);
  return started->delivered;
}

Result<void> ServerConnection::subscribe(std::function<void()> on_event, Deadline deadline) {
  return request(deadline, [&]() -> Result<void> {
    // Replaced under the loop's lock, so an event for an earlier subscription cannot be running
    // the old function meanwhile.
    on_event_ = std::move(on_event);
    pa_context_set_subscribe_callback(
        context_,
        [](pa_context*, pa_subscription_event_type_t event, std::uint32_t, void* self) {
          // Of the sources only their coming and going: a source changes state whenever a
          // stream starts or stops on it.
          const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
          const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
          // The low bits name the kind of object, the higher ones what happened. 0x11 is a source
          // (1) that changed (0x10) and is ignored; 0x21 is a source removed (0x20) and goes
          // through, as does 0x17, a change of the server's defaults.
          if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && type == PA_SUBSCRIPTION_EVENT_CHANGE) {
            return;
          }
          // Runs on libpulse's thread with the loop's lock held, so a slow `on_event` holds up
          // replies and timers, and one that waits for a request here would wait forever.
          static_cast<ServerConnection*>(self)->on_event_();
        },
        this);
    struct Reply {
      bool success = false;
    } reply;
    // A new default sink or source is announced as a change of the server, hence the SERVER mask.
    pa_operation* operation = pa_context_subscribe(
        context_,
        static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER |
                                            PA_SUBSCRIPTION_MASK_MODULE |
                                            PA_SUBSCRIPTION_MASK_SOURCE),
        [](pa_context*, int success, void* userdata) {
          static_cast<Reply*>(userdata)->success = success != 0;
        },
        &reply);
    const std::string what = "pa_context_subscribe";
    if (auto waited = wait_for(operation, deadline, what); !waited) {
      return std::unexpected(std::move(waited.error()));
    }
    if (!reply.success) {
      return std::unexpected(failure(Fault::refused, what + ": " + error_text(context_)));
    }
    return {};
  });
}

}  // namespace pemvira::audio::pulse
