"""A private PulseAudio daemon with null sinks standing in for the speakers and a microphone."""

import array
import math
import os
import subprocess
import time
import wave

RATE = 48000


class PulseAudio:
    def __init__(self, env, log_path):
        self.env = dict(env)
        self.log_path = log_path
        self.process = None

    def start(self):
        runtime = self.env["XDG_RUNTIME_DIR"]
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.process = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
             "--load=module-native-protocol-unix", "--log-target=file:" + self.log_path,
             "--log-level=info"],
            env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode:
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("PulseAudio did not start; see " + self.log_path)
            time.sleep(0.1)
        # Speakers, and a microphone fed through its own sink (a remap source, so that the
        # server treats it as a real input rather than a monitor).
        self.pactl("load-module", "module-null-sink", "sink_name=speakers", "rate=48000",
                   "channels=2", "sink_properties=device.description=Speakers")
        self.pactl("load-module", "module-null-sink", "sink_name=micfeed", "rate=48000",
                   "channels=1", "sink_properties=device.description=MicFeed")
        self.pactl("load-module", "module-remap-source", "master=micfeed.monitor",
                   "source_name=fakemic", "channels=1",
                   "source_properties=device.description=FakeMic")
        self.pactl("set-default-sink", "speakers")
        self.pactl("set-default-source", "fakemic")
        return self

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None

    def running(self):
        return self.process is not None and self.process.poll() is None

    def pactl(self, *args):
        done = subprocess.run(["pactl", *args], env=self.env, capture_output=True, text=True,
                              timeout=60)
        if done.returncode:
            raise RuntimeError("pactl %s: %s" % (" ".join(args), done.stderr.strip()))
        return done.stdout

    def sources(self):
        """{name: description} of every source."""
        out = {}
        name = None
        for line in self.pactl("list", "sources").splitlines():
            line = line.strip()
            if line.startswith("Name: "):
                name = line[6:]
            elif line.startswith("Description: ") and name:
                out[name] = line[13:]
        return out

    def add_microphone(self, feed, source):
        """Plugs in a microphone as the fixture's is made: a mono sink `feed` to play its sound
        into and a remap source `source` over that sink's monitor. Returns the two modules, the
        source's first."""
        sink = self.pactl("load-module", "module-null-sink", "sink_name=" + feed, "rate=48000",
                          "channels=1", "sink_properties=device.description=" + feed).strip()
        remap = self.pactl("load-module", "module-remap-source", "master=%s.monitor" % feed,
                           "source_name=" + source, "channels=1",
                           "source_properties=device.description=" + source).strip()
        return [remap, sink]

    def module_of_source(self, source):
        """The module that made the source `source`, or None."""
        for line in self.pactl("list", "short", "modules").splitlines():
            fields = line.split("\t")
            if len(fields) >= 3 and ("source_name=" + source) in fields[2].split():
                return fields[0]
        return None

    def module_of_sink(self, sink):
        """The module that made the sink `sink`, or None."""
        for line in self.pactl("list", "short", "modules").splitlines():
            fields = line.split("\t")
            if len(fields) >= 3 and ("sink_name=" + sink) in fields[2].split():
                return fields[0]
        return None

    def unplug(self, source):
        """Removes the microphone `source` (its module)."""
        module = self.module_of_source(source)
        if module is not None:
            self.pactl("unload-module", module)

    def restore_microphone(self):
        """Puts the fixture's microphone back as the default input, for the next scenario."""
        if self.module_of_source("fakemic") is None:
            self.pactl("load-module", "module-remap-source", "master=micfeed.monitor",
                       "source_name=fakemic", "channels=1",
                       "source_properties=device.description=FakeMic")
        self.pactl("set-default-source", "fakemic")

    def play(self, sink, freq, seconds, channels, directory, pauses=False):
        """Starts playing a sine of `freq` Hz (half scale) into `sink`; returns the process.
        With `pauses`, every third second is silent, as a talker leaves room for the other side."""
        path = os.path.join(directory, "tone-%d-%dch%s.wav" % (freq, channels,
                                                               "-pauses" if pauses else ""))
        if not os.path.exists(path):
            write_tone(path, freq, seconds, channels, pauses)
        return subprocess.Popen(["paplay", "-d", sink, path], env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def write_tone(path, freq, seconds, channels, pauses=False):
    # One second holds a whole number of cycles, so it repeats without a seam.
    second = array.array("h")
    for i in range(RATE):
        v = int(16383 * math.sin(2 * math.pi * freq * i / RATE))
        second.extend([v] * channels)
    silence = array.array("h", [0] * (RATE * channels)).tobytes()
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(silence if pauses and k % 3 == 2 else second.tobytes()
                               for k in range(int(seconds))))
