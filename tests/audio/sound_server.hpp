// A private sound server for one test: PulseAudio, or PipeWire with its PulseAudio server and
// WirePlumber on a private session bus, in a temporary XDG_RUNTIME_DIR. Null sinks stand in for
// the speakers and two microphones:
//   speakers  (stereo sink, the default sink)
//   micfeed   (mono sink) → fakemic  (a remap source over its monitor, the default source)
//   micfeed2  (mono sink) → fakemic2
//   micfeed44 (mono sink at 44.1 kHz) → fakemic44
// A tone played into micfeed is what fakemic "hears".
//
// The server is chosen by PEMVIRA_SOUND_SERVER ("pulseaudio", the default, or "pipewire").
// Starting it points this process's XDG_RUNTIME_DIR, HOME, XDG_STATE_HOME and PULSE_SERVER at the
// private folder, so libpulse, pactl and the capture log all stay inside it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace pemvira::testing {

enum class ServerKind { pulseaudio, pipewire };

ServerKind server_kind_from_environment();
const char* server_kind_name(ServerKind kind);

struct ModuleLine {
  std::string index;
  std::string name;
  std::string arguments;
};

struct SourceLine {
  std::string name;
  std::string description;
  int channels = 0;
  std::string sample_specification;
};

class SoundServer {
 public:
  // Starts the server and loads the stand-ins; the test fails (ADD_FAILURE) when that fails.
  explicit SoundServer(ServerKind kind);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  ServerKind kind() const { return kind_; }
  bool ready() const { return ready_; }
  const std::filesystem::path& folder() const { return folder_; }

  // Runs pactl with `args`; its output.
  std::string pactl(const std::vector<std::string>& args) const;
  std::vector<ModuleLine> modules() const;
  std::vector<SourceLine> sources() const;
  // Modules with `name` in their arguments.
  std::vector<ModuleLine> modules_mentioning(const std::string& name) const;
  std::string default_source() const;

  // Keeps a null sink standing in for a device in time as a device keeps it. PulseAudio's null
  // sink with no client asking for a short latency renders two seconds ahead, and the first
  // client that does (the capture's tap or microphone stage) waits out the rest of that block;
  // a sound card is rewound at once. A loopback from the sink's monitor into a drain asks for a
  // short latency all along, and a suspend and resume restarts the sink in short blocks. Nothing
  // to do on PipeWire, whose graph drives every node.
  bool keep_in_time(const std::string& sink) const;

  // Kills the server outright (SIGKILL), as if it had crashed.
  void kill();
  // Starts it again in the same folder, with the stand-ins.
  void restart();
  // Stops and resumes the process that speaks the PulseAudio protocol, so that it accepts
  // connections but answers nothing.
  void freeze();
  void thaw();

  // The server's processes (pulseaudio; or pipewire, pipewire-pulse and wireplumber).
  std::vector<pid_t> server_pids() const;

 private:
  void launch();
  bool wait_until_answering();
  bool load_stand_ins();
  pid_t protocol_pid() const;

  ServerKind kind_;
  std::filesystem::path folder_;
  ChildProcess process_;
  bool ready_ = false;
};

// The capture log written by the program under the server's private home.
std::filesystem::path capture_log_path(const SoundServer& server);

}  // namespace pemvira::testing
