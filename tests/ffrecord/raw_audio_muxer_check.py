"""IRawAudioMuxer's files, made through the test driver from audio sources made
here with Linux ffmpeg, and read back with ffprobe/ffmpeg."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mediacheck import (MSVC_PROBE, TempDir, audio_config, audio_packets, decode,  # noqa: E402
                        driver, make_source, peak, rms, stream_of, streams, win, window)

TONE = "0.5*sin(2*PI*440*t)"
LATE_TONE = "if(gte(t,5),%s,0)" % TONE  # silence for 5 s, then the tone
NO_LIMIT = 0xFFFFFFFF
TONE_RMS = 11585  # a half-scale sine, in 16-bit samples


class RawAudioMuxerFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = TempDir()
        d = cls.tmp.__enter__()
        cls.src = {
            # ADTS AAC: 1024-sample packets, 64 ms at 16 kHz.
            "aac": os.path.join(d, "late.aac"),
            # MP3 at 16 kHz: 576-sample packets, 36 ms.
            "mp3": os.path.join(d, "late.mp3"),
            "aac-short": os.path.join(d, "short.aac"),
            "mp3-short": os.path.join(d, "short.mp3"),
            # AAC in MP4 at 44.1 kHz stereo, the tone on the left only.
            "m4a": os.path.join(d, "left.m4a"),
            # ADTS AAC in four channels of a layout that no channel
            # configuration number names: its headers say 0 and the first
            # packet carries the layout itself; the tone on the first channel.
            "quad": os.path.join(d, "quad.aac"),
        }
        make_source(cls.src["aac"], LATE_TONE, 16000, 1, 10, "aac")
        make_source(cls.src["mp3"], LATE_TONE, 16000, 1, 10, "libmp3lame")
        make_source(cls.src["aac-short"], TONE, 16000, 1, 1, "aac")
        make_source(cls.src["mp3-short"], TONE, 16000, 1, 1, "libmp3lame")
        make_source(cls.src["m4a"], TONE + "|0", 44100, 2, 3, "aac", "96k")
        make_source(cls.src["quad"], TONE + "|0|0|0", 16000, 4, 2, "aac", "64k",
                    layout="quad")

    @classmethod
    def tearDownClass(cls):
        cls.tmp.__exit__(None, None, None)

    def mux(self, d, source, *steps, size=(320, 240), max_seconds=NO_LIMIT, name="out.mp4",
            msvc=False):
        out = os.path.join(d, name)
        caller = ("--msvc", win(MSVC_PROBE)) if msvc else ()
        r = driver(*caller, "raw", win(out), win(self.src[source]), size[0], size[1], 15,
                   max_seconds, *steps)
        self.assertTrue(r["open"], r)
        self.assertTrue(all(ok for _, ok in r["steps"]), r)
        return out

    def assertContiguous(self, packets):
        for (pts, dur), (next_pts, _) in zip(packets, packets[1:]):
            self.assertEqual(pts + dur, next_pts)

    def test_credit_carries_the_overshoot_of_whole_packets(self):
        # Ten requests of 40 ms, each served before the next: a request ends on
        # a packet boundary and its overshoot shortens the following ones, so
        # 400 ms take ceil(400 / packet) packets. Served from 5 s into the
        # source, the first packet still lands at 0.
        for source, packet, count in (("aac", 1024, 7), ("mp3", 576, 12)):
            with self.subTest(source=source), TempDir() as d:
                out = self.mux(d, source, "pos=5000", "tick=10:40:150", "wait=300", "frame",
                               "close")
                packets = audio_packets(out)
                self.assertEqual([dur for _, dur in packets], [packet] * count)
                self.assertEqual(packets[0][0], 0)
                self.assertContiguous(packets)

    def test_a_caller_built_by_the_windows_compiler_makes_the_same_file(self):
        # Every slot the screen recorder uses, as the Windows compiler calls
        # them (the driver's --msvc probe): the same packets as our own calls.
        steps = ("pos=5000", "tick=10:40:150", "wait=300", "frame", "pcm=16000:1:1:200:all",
                 "finish=16000:1:1:300:all", "close")
        with TempDir() as d:
            plain = self.mux(d, "aac", *steps, name="plain.mp4")
            probed = self.mux(d, "aac", *steps, name="probed.mp4", msvc=True)
            self.assertEqual(audio_packets(probed), audio_packets(plain))
            self.assertGreater(len(audio_packets(probed)), 7, "the requested audio and the PCM")
            self.assertEqual(stream_of(probed, "video")["nb_read_packets"],
                             stream_of(plain, "video")["nb_read_packets"])

    def test_set_audio_position_seeks_the_source(self):
        for source in ("aac", "mp3"):
            with self.subTest(source=source), TempDir() as d:
                out = self.mux(d, source, "pos=5000", "tick=15:66:40", "pos=0", "tick=15:66:40",
                               "wait=300", "frame", "close")
                audio = decode(out, 16000, 1)[0]
                self.assertGreater(rms(window(audio, 16000, 0.1, 0.85)), TONE_RMS * 0.8)
                self.assertEqual(peak(window(audio, 16000, 1.15, 1.85)), 0)
                self.assertAlmostEqual(len(audio) / 16000, 1.98, delta=0.15)

    def test_reopened_muxer_starts_at_the_start_of_its_source(self):
        # A position set for one recording is not where the next one starts.
        with TempDir() as d:
            second = os.path.join(d, "second.mp4")
            self.mux(d, "aac", "pos=5000", "tick=15:66:40", "wait=1000", "frame",
                     "reopen=" + win(second), "tick=15:66:40", "wait=1000", "frame", "close")
            audio = decode(second, 16000, 1)[0]
            self.assertGreater(len(audio), 16000 * 0.8)
            self.assertEqual(peak(window(audio, 16000, 0.05, 0.85)), 0)

    def test_layout_of_its_own_survives_the_copy(self):
        # The decoder configuration comes from the ADTS headers, the channel
        # layout that the first packet carries included: the same one that
        # ffmpeg writes when it copies the source into MP4.
        with TempDir() as d:
            out = self.mux(d, "quad", "tick=15:66:40", "wait=1000", "frame", "close")
            reference = os.path.join(d, "reference.mp4")
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", self.src["quad"], "-c", "copy",
                            reference], check=True)
            self.assertGreater(len(audio_config(reference)), 2)
            self.assertEqual(audio_config(out), audio_config(reference))
            got = stream_of(out, "audio")
            self.assertEqual((got["codec_name"], got["channels"], got.get("channel_layout")),
                             ("aac", 4, "quad"))
            channels = decode(out, 16000, 4, keep_layout=True)
            self.assertGreater(rms(window(channels[0], 16000, 0.1, 0.8)), TONE_RMS * 0.8)
            for other in channels[1:]:
                self.assertLess(rms(window(other, 16000, 0.1, 0.8)), 150)

    def test_unclaimed_extension_makes_an_mpeg_program_stream(self):
        # No format claims ".rec": an MPEG program stream, its video in the
        # format's own codec and the MP3 source's packets copied as they are.
        with TempDir() as d:
            out = self.mux(d, "mp3", "pos=5000", "tick=15:66:40", "wait=1000", "frame", "close",
                           name="clip.rec")
            _, fmt = streams(out)
            self.assertEqual(fmt["format_name"], "mpeg")
            video = stream_of(out, "video")
            self.assertEqual((video["codec_name"], video["r_frame_rate"]), ("mpeg1video", "15/1"))
            self.assertEqual(int(video["nb_read_packets"]), 16)
            audio = stream_of(out, "audio")
            self.assertEqual((audio["codec_name"], int(audio["sample_rate"])), ("mp3", 16000))
            tone = decode(out, 16000, 1)[0]
            self.assertGreater(rms(window(tone, 16000, 0.1, 0.8)), TONE_RMS * 0.8)

    def test_silence_in_the_source_codec_once_the_source_ends(self):
        # 1 s of source, 2.97 s asked: the rest is digital silence encoded with
        # the source's codec, and the track is as long as what was asked.
        for source, codec in (("aac-short", "aac"), ("mp3-short", "mp3")):
            with self.subTest(source=source), TempDir() as d:
                out = self.mux(d, source, "tick=45:66:40", "wait=300", "frame", "close")
                stream = stream_of(out, "audio")
                self.assertEqual((stream["codec_name"], int(stream["sample_rate"]),
                                  stream["channels"]), (codec, 16000, 1))
                packets = audio_packets(out)
                self.assertContiguous(packets)
                track = sum(dur for _, dur in packets) / 16000
                self.assertGreaterEqual(track, 2.97 - 0.001)
                # At most what the last silence overshot (its codec's whole frames
                # and priming); a per-request overshoot would pile up instead.
                self.assertLess(track, 2.97 + 0.25)
                audio = decode(out, 16000, 1)[0]
                self.assertAlmostEqual(len(audio) / 16000, track, delta=0.01)
                self.assertGreater(rms(window(audio, 16000, 0.1, 0.9)), TONE_RMS * 0.8)
                self.assertEqual(peak(window(audio, 16000, 1.2, track)), 0)

    def test_inserted_pcm_is_encoded_in_the_source_format(self):
        # 44.1 kHz stereo 16-bit sounds (as the screen recorder inserts them)
        # before and after the copied audio, whatever the source's format.
        for source, rate, channels in (("aac", 16000, 1), ("mp3", 16000, 1), ("m4a", 44100, 2)):
            with self.subTest(source=source), TempDir() as d:
                out = self.mux(d, source, "pcm=44100:2:1:500:all", "tick=15:66:20", "wait=300",
                               "frame", "finish=44100:2:1:400:all", "close")
                src = stream_of(self.src[source], "audio")
                got = stream_of(out, "audio")
                self.assertEqual((got["codec_name"], int(got["sample_rate"]), got["channels"]),
                                 (src["codec_name"], rate, channels))
                left = decode(out, 16000, channels)[0]
                end = len(left) / 16000
                self.assertGreater(rms(window(left, 16000, 0.15, 0.45)), TONE_RMS * 0.8)
                self.assertGreater(rms(window(left, 16000, end - 0.3, end - 0.1)), TONE_RMS * 0.8)
                if source != "m4a":  # the start of those sources is silent
                    self.assertEqual(peak(window(left, 16000, 0.8, 1.3)), 0)

    def test_planar_pcm_keeps_its_channels_apart(self):
        # Float planar (the source's own format, encoded as it is) and 16-bit
        # planar (converted first), each with the tone on the left only.
        with TempDir() as d:
            out = self.mux(d, "m4a", "pcm=44100:2:8:500:first", "tick=15:66:20", "wait=300",
                           "frame", "finish=44100:2:6:400:first", "close")
            left, right = decode(out, 16000, 2)
            end = len(left) / 16000
            for start, stop in ((0.15, 0.45), (end - 0.3, end - 0.1)):
                self.assertGreater(rms(window(left, 16000, start, stop)), TONE_RMS * 0.8)
            self.assertLess(rms(right), 150)

    def test_full_size_video_and_its_length_cap(self):
        with TempDir() as d:
            out = self.mux(d, "aac", "tick=20:66:20", "wait=300", "frame", "close",
                           size=(1200, 600), max_seconds=1)
            all_streams, fmt = streams(out)
            self.assertEqual(int(fmt["nb_streams"]), 2)
            video = stream_of(out, "video")
            self.assertEqual((video["codec_name"], video["width"], video["height"]),
                             ("h264", 1200, 600))
            self.assertEqual(video["r_frame_rate"], "15/1")
            # 1 s at 15 fps: picture 16 and later are dropped, and so is the
            # audio that would have gone with them.
            self.assertEqual(int(video["nb_read_packets"]), 15)
            self.assertLess(float(stream_of(out, "audio")["duration"]), 1.15)


if __name__ == "__main__":
    unittest.main(verbosity=2)
