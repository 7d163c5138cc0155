#!/usr/bin/env python3
"""Runs Wine processes with a Chinese ANSI code page (936, GBK).

A Wine process takes its ANSI code page from the Linux locale it starts
under, each process its own (the prefix and the running wineserver do not
matter). The locale is compiled into a private folder with localedef (from
the locale sources of Debian's "locales" package), so nothing needs to be
installed system-wide; LOCPATH points glibc at it.

    with ChineseLocale() as locale:
        subprocess.run([wine_run, "prog.exe"], env=locale.env())
"""
import os
import shutil
import subprocess
import tempfile


class ChineseLocale:
    NAME = "zh_CN.UTF-8"
    CODE_PAGE = 936

    def __init__(self):
        self.dir = None

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="zarn-locale-")
        target = os.path.join(self.dir, self.NAME)
        # localedef exits 1 when it only warned; the compiled files are what counts.
        done = subprocess.run(["localedef", "-i", "zh_CN", "-f", "UTF-8", target], capture_output=True, text=True)
        if not os.path.exists(os.path.join(target, "LC_CTYPE")):
            raise RuntimeError("localedef could not compile %s (exit %d): %s"
                               % (self.NAME, done.returncode, done.stderr.strip()))
        return self

    def __exit__(self, *exc):
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)
            self.dir = None

    def env(self, base=None):
        """Environment of a Wine process that runs with code page 936."""
        e = dict(os.environ if base is None else base)
        e["LOCPATH"] = self.dir
        e["LANG"] = self.NAME
        e["LC_ALL"] = self.NAME
        return e
