"""Tone levels of a recording, measured as the pages measure them (harness.js toneLevels): per
100 ms window (Hann), a Goertzel filter for each frequency, the median over the windows in dBFS."""

import math
import subprocess
import wave


def tone_levels(samples, rate, freqs):
    """{frequency: dBFS} of a list of samples in [-1, 1]."""
    n = rate // 10
    window = [0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1)) for i in range(n)]
    wsum = sum(window)
    out = {}
    for f in freqs:
        k = 2 * math.pi * f / rate
        c = 2 * math.cos(k)
        levels = []
        for start in range(0, len(samples) - n + 1, n):
            s1 = s2 = 0.0
            for i in range(n):
                s1, s2 = samples[start + i] * window[i] + c * s1 - s2, s1
            re, im = s1 - s2 * math.cos(k), s2 * math.sin(k)
            amp = 2 * math.hypot(re, im) / wsum
            levels.append(20 * math.log10(max(amp, 1e-9)))
        levels.sort()
        out[f] = round(levels[len(levels) // 2], 1) if levels else None
    return out


def decode(path, wav_path, timeout=60):
    """Decodes any audio file that GStreamer can read into 16-bit WAV; returns gst-launch's
    result (the return code and its output)."""
    return subprocess.run(
        ["gst-launch-1.0", "-q", "filesrc", "location=" + path, "!", "decodebin", "!",
         "audioconvert", "!", "audio/x-raw,format=S16LE", "!", "wavenc", "!",
         "filesink", "location=" + wav_path],
        capture_output=True, text=True, timeout=timeout)


def close_wav(path):
    """Writes the sizes into the header of a WAV file whose writer stopped before its end (the
    decoder failed on the last frames): the data is what the file holds."""
    with open(path, "r+b") as f:
        head = f.read(4096)
        at = head.find(b"data")
        if head[:4] != b"RIFF" or at < 0:
            raise ValueError("not a WAV file: %s" % path)
        f.seek(0, 2)
        size = f.tell()
        f.seek(4)
        f.write((size - 8).to_bytes(4, "little"))
        f.seek(at + 4)
        f.write((size - at - 8).to_bytes(4, "little"))


def read_wav(path):
    """(rate, channels as lists of samples in [-1, 1]) of a 16-bit WAV file."""
    with wave.open(path, "rb") as w:
        rate, count, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
        frames = w.readframes(w.getnframes())
    if width != 2:
        raise ValueError("not 16-bit: %s" % path)
    values = memoryview(frames).cast("h")
    return rate, [[v / 32768 for v in values[c::count]] for c in range(count)]
