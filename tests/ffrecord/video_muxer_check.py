"""IVideoMuxer's files, made through the test driver and read with ffprobe/ffmpeg."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mediacheck import (MSVC_PROBE, TempDir, audio_packets, decode, driver,  # noqa: E402
                        packets_of, rms, stream_of, streams, win, window)

S16, FLTP, S16P = 1, 8, 6


class VideoMuxerFiles(unittest.TestCase):
    def test_length_cap_drops_pictures_and_audio_past_the_maximum(self):
        with TempDir() as d:
            out = os.path.join(d, "capped.mp4")
            # 40 pictures and 3 s of audio into a file capped at 2 s, at 15 fps.
            r = driver("video", win(out), 320, 240, 15, 2, 40, 3000, 16000, 1, S16, "all")
            self.assertTrue(r["open"])
            self.assertEqual(r["frameSizeBefore"], 0)
            self.assertEqual(r["frameSizeAfter"], 1024)
            self.assertEqual(r["close"], 0)

            all_streams, fmt = streams(out)
            self.assertEqual(int(fmt["nb_streams"]), 2)
            video = stream_of(out, "video")
            self.assertEqual(video["codec_name"], "h264")
            self.assertEqual(video["profile"], "Constrained Baseline")
            self.assertEqual((video["width"], video["height"]), (320, 240))
            self.assertEqual(video["r_frame_rate"], "15/1")
            # Picture 31 (time stamp 30 = 2 s) and later are dropped.
            self.assertEqual(int(video["nb_read_packets"]), 30)
            self.assertAlmostEqual(float(video["duration"]), 2.0, delta=0.07)

            audio = stream_of(out, "audio")
            self.assertEqual(audio["codec_name"], "aac")
            self.assertEqual((int(audio["sample_rate"]), audio["channels"]), (16000, 1))
            # Blocks starting at or past 2 s are dropped: 32 blocks of 1024 pass.
            self.assertEqual(r["audioBlocks"], 32)
            self.assertLessEqual(float(audio["duration"]), 2.0 + 0.07)
            tone = window(decode(out, 16000, 1)[0], 16000, 0.2, 1.8)
            self.assertAlmostEqual(rms(tone), 11585, delta=1200)

    def test_full_size_picture_at_15_fps(self):
        with TempDir() as d:
            out = os.path.join(d, "big.mp4")
            r = driver("video", win(out), 1200, 600, 15, 0xFFFFFFFF, 30, 2000, 16000, 1, S16, "all")
            self.assertTrue(r["open"])
            video = stream_of(out, "video")
            self.assertEqual((video["width"], video["height"]), (1200, 600))
            self.assertEqual(video["r_frame_rate"], "15/1")
            self.assertEqual(int(video["nb_read_packets"]), 30)
            # The encoder's settings travel in the stream: 1200 x 600 x 15 / 20
            # bits per second, a picture group of 12.
            with open(out, "rb") as f:
                data = f.read()
            self.assertIn(b" bitrate=540 ", data)
            self.assertIn(b" keyint=12 ", data)

    def test_refused_audio_block_and_picture_leave_no_gap(self):
        # A block one sample short and a picture with a U plane one byte too
        # long are dropped without moving any time stamp: the file's packets
        # are timed exactly as in a run without them.
        with TempDir() as d:
            plain, refused = os.path.join(d, "plain.mp4"), os.path.join(d, "refused.mp4")
            args = (160, 120, 15, 10, 30, 2000, 16000, 1, S16, "all")
            r = driver("video", win(plain), *args)
            self.assertTrue(r["open"])
            r = driver("video", win(refused), *args, "short=5", "badu=7")
            self.assertTrue(r["open"])
            self.assertEqual(r["videoAccepted"], 30)
            for kind in ("a", "v"):
                self.assertEqual(packets_of(refused, kind), packets_of(plain, kind), kind)
            audio = packets_of(refused, "a")
            for (pts, dur), (next_pts, _) in zip(audio, audio[1:]):
                self.assertEqual(pts + dur, next_pts)

    def test_a_caller_built_by_the_windows_compiler_makes_the_same_file(self):
        # Open, the writes, GetAudioFrameSize, Close and Release by their slots
        # as the Windows compiler calls them (the driver's --msvc probe).
        with TempDir() as d:
            plain, probed = os.path.join(d, "plain.mp4"), os.path.join(d, "probed.mp4")
            args = (160, 120, 15, 10, 30, 2000, 16000, 1, S16, "all")
            r = driver("video", win(plain), *args)
            self.assertTrue(r["open"])
            self.assertEqual(driver("--msvc", win(MSVC_PROBE), "video", win(probed), *args), r)
            for kind in ("a", "v"):
                self.assertEqual(packets_of(probed, kind), packets_of(plain, kind), kind)
            self.assertEqual(stream_of(probed, "video")["codec_name"], "h264")
            tone = window(decode(probed, 16000, 1)[0], 16000, 0.2, 1.8)
            self.assertAlmostEqual(rms(tone), 11585, delta=1200)

    def test_unclaimed_extension_makes_an_mpeg_program_stream(self):
        # No format claims ".rec": the file is an MPEG program stream with the
        # codecs that format prefers, playable like any other.
        with TempDir() as d:
            out = os.path.join(d, "clip.rec")
            r = driver("video", win(out), 320, 240, 15, 10, 30, 2000, 16000, 1, S16, "all")
            self.assertTrue(r["open"], r)
            self.assertEqual(r["videoAccepted"], 30)
            self.assertGreater(r["audioBlocks"], 0)
            _, fmt = streams(out)
            self.assertEqual(fmt["format_name"], "mpeg")
            video = stream_of(out, "video")
            self.assertEqual((video["codec_name"], video["width"], video["height"]),
                             ("mpeg1video", 320, 240))
            self.assertEqual(video["r_frame_rate"], "15/1")
            self.assertEqual(int(video["nb_read_packets"]), 30)
            audio = stream_of(out, "audio")
            self.assertEqual((audio["codec_name"], int(audio["sample_rate"]), audio["channels"]),
                             ("mp2", 16000, 1))
            tone = window(decode(out, 16000, 1)[0], 16000, 0.2, 1.6)
            self.assertAlmostEqual(rms(tone), 11585, delta=1200)

    def test_planar_stereo_input_keeps_its_channels_apart(self):
        # Planes handed one after the other must land in their own channels,
        # not be copied as interleaved samples into the first one.
        for fmt in (FLTP, S16P):
            with self.subTest(format=fmt), TempDir() as d:
                out = os.path.join(d, "stereo.mp4")
                r = driver("video", win(out), 160, 120, 15, 10, 30, 2000, 16000, 2, fmt, "first")
                self.assertTrue(r["open"])
                audio = stream_of(out, "audio")
                self.assertEqual(audio["channels"], 2)
                left, right = decode(out, 16000, 2)
                self.assertAlmostEqual(rms(window(left, 16000, 0.2, 1.8)), 11585, delta=1200)
                self.assertLess(rms(window(right, 16000, 0.2, 1.8)), 150)


if __name__ == "__main__":
    unittest.main(verbosity=2)
