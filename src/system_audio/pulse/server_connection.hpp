// One connection to the sound server (PulseAudio, or PipeWire's PulseAudio server) through
// libpulse's threaded main loop. Every request is synchronous for its caller and bounded by a
// deadline; a server that does not answer in time is a failure, never a hang.
//
// Nothing connects until the first request. A connection that died, or a request that ran out
// of time, is dropped; the next request connects afresh.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;

namespace pemvira::audio::pulse {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

enum class Fault {
  unreachable,  // no connection: the server is not running, refused us, or the connection died
  timed_out,    // the server did not answer before the deadline
  refused,      // the server answered with an error
};

struct Failure {
  Fault fault;
  std::string detail;       // English, for the log: the request and the server's reason
  bool connecting = false;  // it happened while connecting, before the request was sent
};

template <typename T>
using Result = std::expected<T, Failure>;

struct ServerInfo {
  std::string server_name;
  std::string server_version;
  std::string default_sink;
  std::string default_source;
};

struct SinkInfo {
  std::string name;
  std::string monitor_source;
  std::uint32_t rate = 0;
  std::uint8_t channels = 0;
};

struct SourceInfo {
  std::string name;
  std::uint32_t index = 0;
  std::uint32_t owner_module = 0;     // PA_INVALID_INDEX when no module owns it
  std::uint32_t monitor_of_sink = 0;  // PA_INVALID_INDEX unless it is a sink's monitor
  int sample_format = 0;              // pa_sample_format_t
  std::uint32_t rate = 0;
  std::uint8_t channels = 0;
};

struct SourceOutputInfo {
  std::uint32_t index = 0;
  std::uint32_t owner_module = 0;  // PA_INVALID_INDEX when no module owns it
  std::uint32_t source = 0;        // the index of the source it records from
};

struct ModuleInfo {
  std::uint32_t index = 0;
  std::string name;
  std::string arguments;
};

class ServerConnection {
 public:
  explicit ServerConnection(std::string application_name);
  ~ServerConnection();
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  Result<ServerInfo> server_info(Deadline deadline);
  // Absent when the server knows no such object.
  Result<std::optional<SinkInfo>> sink_info(const std::string& name, Deadline deadline);
  Result<std::optional<SourceInfo>> source_info(const std::string& name, Deadline deadline);
  Result<std::vector<ModuleInfo>> modules(Deadline deadline);
  // The new module's index.
  Result<std::uint32_t> load_module(const std::string& name, const std::string& arguments,
                                    Deadline deadline);
  // Succeeds too when the module was already gone.
  Result<void> unload_module(std::uint32_t index, Deadline deadline);
  Result<std::vector<SourceOutputInfo>> source_outputs(Deadline deadline);
  Result<void> move_source_output(std::uint32_t index, const std::string& source,
                                  Deadline deadline);
  // Suspends a sink, or resumes one that was suspended.
  Result<void> suspend_sink(const std::string& sink, bool suspend, Deadline deadline);
  // Starts recording `source`, its audio discarded, and waits until the first audio comes or the
  // deadline passes. The recording runs on until stop_recording, or until the connection is
  // dropped. A failure when it could not be opened.
  using RecordingId = std::uint64_t;
  struct StartedRecording {
    RecordingId id = 0;
    bool delivered = false;  // audio came before the deadline
  };
  Result<StartedRecording> start_recording(const std::string& source, Deadline deadline);
  // Ends a recording; one already ended with its connection is no matter.
  void stop_recording(RecordingId id);
  // Whether a short recording of `source` receives any audio before `deadline`. A source whose
  // graph runs delivers a block, if only of silence, every few milliseconds.
  Result<bool> source_delivers(const std::string& source, Deadline deadline);
  // From now on, `on_event` runs on libpulse's thread whenever the server's defaults or its
  // modules change, or a source comes or goes, until this connection is dropped. It must not
  // call back into this object.
  Result<void> subscribe(std::function<void()> on_event, Deadline deadline);

  static constexpr std::uint32_t kNoIndex = 0xFFFFFFFFu;  // PA_INVALID_INDEX

 private:
  Result<void> ensure_connected(Deadline deadline);
  Result<void> wait_for(pa_operation* operation, Deadline deadline, const std::string& what);
  Result<void> start_loop();
  template <typename Issue>
  auto request(Deadline deadline, Issue&& issue) -> decltype(issue());
  void drop_context();
  struct Recording;
  void close_recordings();

  std::mutex mutex_;  // one request at a time; guards the members below
  std::string application_name_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  std::function<void()> on_event_;
  std::map<RecordingId, std::unique_ptr<Recording>> recordings_;
  RecordingId next_recording_ = 1;
};

// A recording started with start_recording, ended when this goes.
class HeldRecording {
 public:
  HeldRecording(ServerConnection& server, ServerConnection::RecordingId id)
      : server_(server), id_(id) {}
  ~HeldRecording() { server_.stop_recording(id_); }
  HeldRecording(const HeldRecording&) = delete;
  HeldRecording& operator=(const HeldRecording&) = delete;

 private:
  ServerConnection& server_;
  ServerConnection::RecordingId id_;
};

}  // namespace pemvira::audio::pulse
