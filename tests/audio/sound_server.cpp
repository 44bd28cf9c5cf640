#include "sound_server.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace pemvira::testing {
namespace {

using namespace std::chrono_literals;

// PipeWire's three daemons in order: the graph, then the session manager and the PulseAudio
// server once the graph's socket is there. Each writes its PID next to the socket.
constexpr char kPipeWireScript[] = R"(
pipewire & echo $! > "$XDG_RUNTIME_DIR/pipewire.pid"
until [ -S "$XDG_RUNTIME_DIR/pipewire-0" ]; do sleep 0.02; done
wireplumber & echo $! > "$XDG_RUNTIME_DIR/wireplumber.pid"
pipewire-pulse & echo $! > "$XDG_RUNTIME_DIR/pipewire-pulse.pid"
wait
)";

// A missing or empty file leaves the -1 in place, as the extraction fails before it stores a
// value.
pid_t read_pid(const std::filesystem::path& file) {
  std::ifstream in(file);
  pid_t pid = -1;
  in >> pid;
  return pid;
}

// Empty lines in the middle are kept, but a trailing newline adds no empty last element: "a\nb\n"
// gives two lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

// The match is exact, so an unset variable, an empty one or another spelling such as "PipeWire"
// gives PulseAudio.
ServerKind server_kind_from_environment() {
  const char* value = getenv("PEMVIRA_SOUND_SERVER");
  return value != nullptr && std::string(value) == "pipewire" ? ServerKind::pipewire
                                                              : ServerKind::pulseaudio;
}

const char* server_kind_name(ServerKind kind) {
  return kind == ServerKind::pipewire ? "pipewire" : "pulseaudio";
}

SoundServer::SoundServer(ServerKind kind) : kind_(kind) {
  // mkdtemp writes the chosen name over the X's, so the pattern has to be a mutable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "pemvira-audio.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    // folder_ stays empty and ready_ false, so the destructor has no folder to remove.
    return;
  }
  folder_ = pattern;
  std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
  std::filesystem::create_directories(folder_ / "home");
  // The final 1 replaces values inherited from the caller's session, which would otherwise lead
  // clients to the desktop's own server.
  setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  setenv("HOME", (folder_ / "home").c_str(), 1);
  setenv("XDG_STATE_HOME", (folder_ / "home" / "state").c_str(), 1);
  setenv("PULSE_SERVER", ("unix:" + (folder_ / "pulse" / "native").string()).c_str(), 1);
  // An inherited bus address or remote name would point past the private folder.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("PIPEWIRE_REMOTE");
  launch();
}

SoundServer::~SoundServer() {
  // The server goes first, since a running one could still write into the folder being removed.
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  process_.stop();
  std::error_code ignored;
  if (!folder_.empty()) {
    std::filesystem::remove_all(folder_, ignored);
  }
}

void SoundServer::launch() {
  // Cleared first, so that after a restart the early return below does not leave an earlier
  // success standing.
  ready_ = false;
  if (kind_ == ServerKind::pulseaudio) {
    // Staying in the foreground makes process_ the server itself, which server_pids() and
    // protocol_pid() rely on. -n skips the default startup script, so no real devices are loaded,
    // and an idle time of -1 keeps the server alive between two pactl runs.
    process_ = ChildProcess::start(
        {"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
         "--load=module-native-protocol-unix", "--realtime=no", "--high-priority=no",
         "--log-target=file:" + (folder_ / "pulseaudio.log").string(), "--log-level=info"});
  } else {
    // A socket left by a killed graph would let the others start before the new one listens.
    std::error_code ignored;
    std::filesystem::remove(folder_ / "pipewire-0", ignored);
    const std::filesystem::path script = folder_ / "pipewire.sh";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // sh reads it.
    std::ofstream(script) << kPipeWireScript;
    // process_ is the dbus-run-session wrapper here, not a daemon, which is why the PIDs come from
    // files. The script's final wait keeps the shell, and with it the private bus, alive while the
    // daemons run.
    process_ =
        ChildProcess::start({"dbus-run-session", "--", "sh", script.string()},
                            (folder_ / "pipewire.log").string(), /*merge_error_output=*/true);
  }
  if (!wait_until_answering()) {
    ADD_FAILURE() << server_kind_name(kind_) << " did not start";
    return;
  }
  ready_ = load_stand_ins();
  if (!ready_) {
    ADD_FAILURE() << "the stand-in devices could not be loaded";
  }
}

// Asks over the PulseAudio protocol for both kinds, so on PipeWire a success means that
// pipewire-pulse is up too. The deadline is checked between runs, so the last pactl may end after
// it.
bool SoundServer::wait_until_answering() {
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until) {
    if (run_command({"pactl", "info"}, /*quiet=*/true).exit_status == 0) {
      return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

bool SoundServer::load_stand_ins() {
  // The order matters: each remap source names the monitor of the null sink loaded just before it,
  // and the defaults come after their devices. keeper_drain has to exist before keep_in_time()
  // sends its loopbacks there. Each entry needs at least two words, as the failure message prints
  // the first two.
  const std::vector<std::vector<std::string>> commands = {
      {"load-module", "module-null-sink", "sink_name=speakers", "rate=48000", "channels=2",
       "sink_properties=device.description=Speakers"},
      {"load-module", "module-null-sink", "sink_name=micfeed", "rate=48000", "channels=1",
       "sink_properties=device.description=MicFeed"},
      {"load-module", "module-remap-source", "master=micfeed.monitor", "source_name=fakemic",
       "channels=1", "source_properties=device.description=FakeMic"},
      {"load-module", "module-null-sink", "sink_name=micfeed2", "rate=48000", "channels=1",
       "sink_properties=device.description=MicFeed2"},
      {"load-module", "module-remap-source", "master=micfeed2.monitor", "source_name=fakemic2",
       "channels=1", "source_properties=device.description=FakeMic2"},
      // A microphone at a rate of its own, like a headset's 44.1 kHz: the loopback resamples it.
      {"load-module", "module-null-sink", "sink_name=micfeed44", "rate=44100", "channels=1",
       "sink_properties=device.description=MicFeed44"},
      {"load-module", "module-remap-source", "master=micfeed44.monitor", "source_name=fakemic44",
       "channels=1", "source_properties=device.description=FakeMic44"},
      {"load-module", "module-null-sink", "sink_name=keeper_drain", "rate=48000", "channels=1",
       "sink_properties=device.description=KeeperDrain"},
      {"set-default-sink", "speakers"},
      {"set-default-source", "fakemic"},
  };
  for (const auto& command : commands) {
    std::vector<std::string> argv = {"pactl"};
    argv.insert(argv.end(), command.begin(), command.end());
    // PipeWire's server can answer before the rest of it is ready for modules: retry a while.
    const auto until = std::chrono::steady_clock::now() + 30s;
    // Each command has its own 30 seconds and runs at least once, since the deadline is checked
    // after a failure.
    while (run_command(argv).exit_status != 0) {
      if (std::chrono::steady_clock::now() >= until) {
        ADD_FAILURE() << "pactl " << command[0] << " " << command[1] << " failed";
        return false;
      }
      std::this_thread::sleep_for(100ms);
    }
  }
  // keeper_drain is left out because it is where the loopbacks end.
  for (const char* sink : {"speakers", "micfeed", "micfeed2", "micfeed44"}) {
    if (!keep_in_time(sink)) {
      ADD_FAILURE() << "could not keep " << sink << " in time";
      return false;
    }
  }
  // PipeWire publishes new nodes and defaults asynchronously: wait until both defaults read back.
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < until) {
    const std::string info = pactl({"info"});
    // The newline makes the match exact: without it "fakemic" would also match "fakemic2" and
    // "fakemic44".
    if (info.find("Default Sink: speakers\n") != std::string::npos &&
        info.find("Default Source: fakemic\n") != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// The loopback is loaded first, so that its 20 ms request is already there when the sink resumes.
// The two dont_move options keep both its ends where they are when defaults change.
bool SoundServer::keep_in_time(const std::string& sink) const {
  if (kind_ != ServerKind::pulseaudio) {
    return true;
  }
  // The sink rendered its long block as it was loaded: suspended and resumed, it starts again at
  // the present, in short blocks.
  for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
           {"pactl", "load-module", "module-loopback", "source=" + sink + ".monitor",
            "sink=keeper_drain", "latency_msec=20", "source_dont_move=true", "sink_dont_move=true"},
           {"pactl", "suspend-sink", sink, "1"},
           {"pactl", "suspend-sink", sink, "0"}}) {
    if (run_command(command).exit_status != 0) {
      return false;
    }
  }
  return true;
}

// The exit status is dropped, so callers judge by the text alone and a failed run can look like an
// empty listing.
std::string SoundServer::pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv).output;
}

std::vector<ModuleLine> SoundServer::modules() const {
  std::vector<ModuleLine> modules;
  for (const std::string& line : split_lines(pactl({"list", "short", "modules"}))) {
    // The short listing separates its fields with tabs; a module without arguments leaves that
    // field empty.
    std::istringstream in(line);
    ModuleLine module;
    std::getline(in, module.index, '\t');
    std::getline(in, module.name, '\t');
    std::getline(in, module.arguments, '\t');
    modules.push_back(module);
  }
  return modules;
}

// A plain substring search: "micfeed" also finds the modules of micfeed2 and micfeed44, and the
// remap sources and loopbacks that name their monitors.
std::vector<ModuleLine> SoundServer::modules_mentioning(const std::string& name) const {
  std::vector<ModuleLine> found;
  for (const ModuleLine& module : modules()) {
    if (module.arguments.find(name) != std::string::npos) {
      found.push_back(module);
    }
  }
  return found;
}

std::vector<SourceLine> SoundServer::sources() const {
  // The text listing: pactl 16's JSON writer rejects non-ASCII descriptions.
  std::vector<SourceLine> sources;
  // The keys carry their leading tab, so they match a source's own fields and not text indented
  // deeper.
  const auto field = [](const std::string& line,
                        std::string_view key) -> std::optional<std::string> {
    if (line.starts_with(key)) {
      return line.substr(key.size());
    }
    return std::nullopt;
  };
  for (const std::string& line : split_lines(pactl({"list", "sources"}))) {
    // A header line opens a new entry and the field lines after it fill the last one, so text
    // before the first header is skipped.
    if (line.starts_with("Source #")) {
      sources.emplace_back();
    } else if (sources.empty()) {
      continue;
    } else if (auto name = field(line, "\tName: ")) {
      sources.back().name = *name;
    } else if (auto description = field(line, "\tDescription: ")) {
      sources.back().description = *description;
    } else if (auto spec = field(line, "\tSample Specification: ")) {
      // "s16le 2ch 48000Hz"
      sources.back().sample_specification = *spec;
      // In "s16le 2ch 48000Hz" the space is at 5 and "ch " at 7, so one character, "2", is
      // converted. Without that pattern channels stays 0.
      const auto space = spec->find(' ');
      const auto ch = spec->find("ch ");
      if (space != std::string::npos && ch != std::string::npos && space < ch) {
        sources.back().channels = std::stoi(spec->substr(space + 1, ch - space - 1));
      }
    }
  }
  return sources;
}

// pactl ends the name with a newline, which would break comparisons with a plain name.
std::string SoundServer::default_source() const {
  std::string name = pactl({"get-default-source"});
  while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) {
    name.pop_back();
  }
  return name;
}

std::vector<pid_t> SoundServer::server_pids() const {
  if (kind_ == ServerKind::pulseaudio) {
    return {process_.pid()};
  }
  return {read_pid(folder_ / "pipewire.pid"), read_pid(folder_ / "pipewire-pulse.pid"),
          read_pid(folder_ / "wireplumber.pid")};
}

// On PipeWire this is pipewire-pulse alone, so freezing it leaves the graph and the session
// manager running.
pid_t SoundServer::protocol_pid() const {
  return kind_ == ServerKind::pulseaudio ? process_.pid()
                                         : read_pid(folder_ / "pipewire-pulse.pid");
}

// The folder and the environment stay, so that restart() can reuse them.
void SoundServer::kill() {
  process_.kill_now();
  ready_ = false;
}

void SoundServer::restart() {
  process_.stop();
  launch();
}

// The kernel still completes connections to a stopped process's listening socket, so clients
// connect and then wait. The :: picks the system call over the member kill().
void SoundServer::freeze() {
  ::kill(protocol_pid(), SIGSTOP);
}

void SoundServer::thaw() {
  ::kill(protocol_pid(), SIGCONT);
}

// Follows the XDG_STATE_HOME set in the constructor; the two paths have to change together.
std::filesystem::path capture_log_path(const SoundServer& server) {
  return server.folder() / "home" / "state" / "PEMVIRA" / "capture.log";
}

}  // namespace pemvira::testing
