#!/usr/bin/env python3
"""End-to-end run of the sample game under a real display.

Starts its own pieces: Xvfb (1024x768x24) with openbox, the sample level
server on a free port with temporary storage, and the game on a temporary
copy of the built data directory with a game_override.cfg naming the
server. Drives the game with xdotool, grabs the screen with ImageMagick's
import, reads the object database with the sqlite3 shell. Every wait ends
as soon as its state holds, and is bounded by the game's progress, not by
the clock (see Step).

Usage: game_e2e_test.py [--exe PROGRAM] [--data DIR] [--soak-frames N]
(defaults: build/release/quillmere and build/release/game; the frames that
each run of the memory soak plays, 9,000 by default: 36,000 is ten minutes
at 60 frames a second)
"""
import argparse
import colorsys
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CLEAR = (80, 80, 100)
VIEW = (0, 0, 600, 600)  # the 3D view, left of the panel (window pixels)
PANEL = (600, 0, 200, 600)
PANEL_COLOUR = (196, 200, 208)
LEVELS_LIST = (610, 272, 180, 250)
THEME_HUES = {"brick": (200, 48, 36), "moss": (52, 176, 60), "slate": (40, 96, 210)}
ITEM_HUE = (214, 178, 30)
CHARACTER_BAND = (140, 60, 200)  # the violet band of the character's texture
# The sample level's start cell (floor, column, row) and the floor under the
# character there and towards the camera: slate slabs (data/scripts/level.lua).
START_CELL = (0, 2, 5)
START_FLOOR_HUE = THEME_HUES["slate"]
# Where that floor shows with the camera behind the character: the view's
# centre holds the character, the slabs in front of its feet lie below it.
UNDER_CHARACTER = (285, 342, 50, 30)
AT_CHARACTER = (280, 260, 40, 70)
# Panel buttons (window pixels, the centre of each; see data/scripts/panel.lua).
MOSS_BUTTON = (700, 65)
SET_BLOCK = (700, 122)
CLEAR_BLOCK = (700, 156)
SAVE = (700, 190)
UPLOAD = (700, 224)
FIRST_LEVEL = (700, 280)  # the first row of the server listing
CURSOR_REGION = (280, 280, 40, 40)  # the cursor's cell sits at the view's centre in edit mode

ARGS = None
# The bound on each step that waits for the game to reach a state (a line of
# output, a screen, a cell, its end), in seconds of the game's own processor
# time: the game draws and moves at the pace of a machine that may be loaded,
# where it gets a sliver of a core and a minute of the clock holds a few
# seconds of its work. A step fails when the game has worked this long
# without reaching the state, however slow the machine.
STEP_CPU = 60
# The one bound by the clock, for a party that works only when asked or
# never acts (the display coming up, the level server naming its port, a
# tool such as import or xdotool ending, a game idle with nothing to do):
# far above any starved run, so that only a party that never acts reaches
# it, and the test then fails naming the wait.
SAFETY = 15 * 60


def cpu_seconds(pid):
    """The processor time the process has spent (all its threads), or None
    when it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return None


class Step:
    """The bound of one step: over once the process named has spent cpu
    seconds of processor time since the step began (or is gone), or once
    the safety bound has passed."""

    def __init__(self, pid=None, cpu=STEP_CPU):
        self.pid, self.cpu = pid, cpu
        self.began = time.monotonic()
        self.cpu_began = cpu_seconds(pid) if pid else None

    def cpu_spent(self):
        now = cpu_seconds(self.pid) if self.pid else None
        return None if now is None or self.cpu_began is None else now - self.cpu_began

    def over(self):
        if time.monotonic() - self.began > SAFETY:
            return True
        if self.pid is None:
            return False
        spent = self.cpu_spent()
        return spent is None or spent > self.cpu

    def __str__(self):
        spent = self.cpu_spent()
        return "%s of the game's processor time, %.0f s in all" % (
            "?" if spent is None else "%.1f s" % spent, time.monotonic() - self.began)


def hue_of(rgb):
    h, s, v = colorsys.rgb_to_hsv(*(c / 255 for c in rgb))
    return h * 360, s, v


def hue_distance(a, b):
    d = abs(a - b) % 360
    return min(d, 360 - d)


class Shot:
    """A screen grab cut to the game window's client area."""

    def __init__(self, display, geometry, path):
        x, y, w, h = geometry
        subprocess.run(["import", "-display", display, "-window", "root", path], check=True, timeout=SAFETY)
        raw = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8", "rgb:-"],
                             check=True, capture_output=True, timeout=SAFETY).stdout
        self.w, self.h = w, h
        self.raw = raw

    def pixel(self, x, y):
        i = (y * self.w + x) * 3
        return self.raw[i], self.raw[i + 1], self.raw[i + 2]

    def pixels(self, rect, step=2):
        x0, y0, w, h = rect
        for y in range(y0, y0 + h, step):
            for x in range(x0, x0 + w, step):
                yield self.pixel(x, y)

    def share(self, rect, test, step=2):
        n = hits = 0
        for p in self.pixels(rect, step):
            n += 1
            hits += 1 if test(p) else 0
        return hits / max(n, 1)

    def hue_share(self, rect, rgb, tolerance=15):
        target = hue_of(rgb)[0]

        def near(p):
            h, s, v = hue_of(p)
            return s > 0.35 and v > 0.15 and hue_distance(h, target) <= tolerance
        return self.share(rect, near)

    def mean(self, rect):
        total = [0, 0, 0]
        n = 0
        for p in self.pixels(rect, 1):
            for i in range(3):
                total[i] += p[i]
            n += 1
        return tuple(t / n for t in total)


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+) kB", f.read()).group(1))


class Game:
    def __init__(self, exe, data, display, env):
        self.lines = queue.Queue()
        self.output = []
        self.cells = []
        self.cells_seen = 0
        # (frames, resident kB) at each "frames N" line (tests/e2e/frame_count.lua).
        self.resident = []
        self.proc = subprocess.Popen([exe, data], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     env=env, cwd=data)
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for raw in self.proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            self.output.append(line)
            m = re.fullmatch(r"cell (-?\d+) (-?\d+) (-?\d+)", line)
            if m:
                self.cells.append(tuple(int(v) for v in m.groups()))
            m = re.fullmatch(r"frames (\d+)", line)
            if m:
                try:
                    self.resident.append((int(m.group(1)), resident_kb(self.proc.pid)))
                except (OSError, AttributeError):
                    pass
            self.lines.put(line)

    def wait_line(self, pattern, cpu=STEP_CPU):
        """The first line from now on that matches pattern; fails once the
        step is over (the game worked cpu seconds without printing it) or
        the game's output has ended."""
        step = Step(self.proc.pid, cpu)
        while True:
            try:
                line = self.lines.get(timeout=0.1)
            except queue.Empty:
                line = None
            if line is not None:
                m = re.fullmatch(pattern, line)
                if m:
                    return m
            ended = line is None and not self.reader.is_alive() and self.lines.empty()
            if ended or step.over():
                raise AssertionError("no line %r (%s%s); output:\n%s" % (
                    pattern, step, ", the output ended" if ended else "", "\n".join(self.output[-40:])))

    def drain_cells(self):
        """The cells entered since the last call."""
        cells = self.cells[self.cells_seen:]
        self.cells_seen += len(cells)
        return cells

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()

    def wait_exit(self):
        step = Step(self.proc.pid)
        while True:
            try:
                return self.proc.wait(timeout=0.1)
            except subprocess.TimeoutExpired:
                if step.over():
                    self.proc.kill()
                    self.proc.wait()
                    raise AssertionError("the game did not end (%s)" % step)


class GameEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="quillmere_e2e_")
        tmp = cls.tmp.name
        cls.procs = []
        # The display.
        r, w = os.pipe()
        # No reset when the last client leaves: a loaded server still
        # resetting has been seen to refuse the connections that follow.
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                 "-noreset"],
                                pass_fds=(w,), stderr=subprocess.DEVNULL)
        os.close(w)
        cls.procs.append(xvfb)
        number = b""
        # The read waits for the server's own act (it writes its number).
        while not number.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
        os.close(r)
        cls.display = ":" + number.decode().strip()
        cls.env = dict(os.environ, DISPLAY=cls.display, SDL_AUDIODRIVER="dummy")
        cls.env.pop("MESA_GL_VERSION_OVERRIDE", None)
        cls.procs.append(subprocess.Popen(["openbox"], env=cls.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        # The level server.
        cls.storage = os.path.join(tmp, "storage")
        os.makedirs(cls.storage)
        cls.server_log = os.path.join(tmp, "server.log")
        with open(cls.server_log, "w") as log:
            cls.server = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tools", "level_server.py"), "--port",
                                           "0", "--storage", cls.storage], stdout=log, stderr=subprocess.STDOUT)
        cls.procs.append(cls.server)
        step = Step()
        cls.port = None
        while not step.over() and cls.port is None:
            with open(cls.server_log) as f:
                m = re.search(r"127\.0\.0\.1:(\d+)", f.read())
            if m:
                cls.port = int(m.group(1))
            else:
                time.sleep(0.1)
        assert cls.port, "the level server named no port"
        # The game's data, copied.
        cls.data = os.path.join(tmp, "game")
        shutil.copytree(ARGS.data, cls.data)
        with open(os.path.join(cls.data, "game_override.cfg"), "w") as f:
            f.write('http_resource_host = "127.0.0.1"\nhttp_resource_port = %d\n' % cls.port)

    @classmethod
    def tearDownClass(cls):
        for p in reversed(cls.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
        cls.tmp.cleanup()

    # helpers
    def xdo(self, *args):
        return subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, check=True, capture_output=True,
                              text=True, timeout=SAFETY).stdout

    def start_game(self, data=None):
        game = Game(ARGS.exe, data or self.data, self.display, self.env)
        self.addCleanup(game.close)
        self.game = game
        game.wait_line("ready")
        window = self.xdo("search", "--sync", "--name", "^Quillmere$").split()[0]
        self.window = window
        self.xdo("windowactivate", "--sync", window)
        geometry = self.xdo("getwindowgeometry", "--shell", window)
        values = dict(line.split("=") for line in geometry.split())
        self.geometry = (int(values["X"]), int(values["Y"]), 800, 600)
        return game

    def shot(self, name):
        return Shot(self.display, self.geometry, os.path.join(self.tmp.name, name + ".png"))

    def wait_shot(self, name, ready):
        """Screen grabs until ready(shot) holds or the step is over; the
        last one, for the test's own checks to tell what is wrong."""
        step = Step(self.game.proc.pid)
        while True:
            shot = self.shot(name)
            if ready(shot) or step.over():
                return shot
            time.sleep(0.1)

    def wait_cells(self, game, seen, reached, what):
        """Collects the cells the character enters into seen until
        reached(seen) holds."""
        step = Step(game.proc.pid)
        while True:
            seen += game.drain_cells()
            if reached(seen):
                return
            if step.over():
                raise AssertionError("%s: not reached (%s); cells %s" % (what, step, seen[-10:]))
            time.sleep(0.05)

    def hold(self, game, key, seen, reached, what):
        """Holds key down until the cells entered satisfy reached."""
        self.xdo("keydown", key)
        try:
            self.wait_cells(game, seen, reached, what)
        finally:
            self.xdo("keyup", key)

    def click(self, pos):
        self.xdo("mousemove", "--window", self.window, pos[0], pos[1], "click", "1")

    def level_row(self):
        """The stored level's type and data; it is the one object at or
        beside its path."""
        out = subprocess.run(["sqlite3", "-readonly", os.path.join(self.data, "sqlite.db"),
                              "SELECT path, type, hex(data) FROM objects WHERE path LIKE '%levels/sample%'"],
                             capture_output=True, text=True, check=True, timeout=SAFETY).stdout.strip()
        self.assertTrue(out, "no stored level")
        rows = out.split("\n")
        self.assertEqual([r.split("|", 1)[0] for r in rows], ["/levels/sample"])
        _, kind, data = rows[0].split("|", 2)
        return kind, data

    def download(self, game, level_id):
        """Double-clicks the first row of the listing until that level plays.
        A double click the game took for two single ones is tried again once
        the game has worked 15 s without playing it; the last try waits the
        whole step bound."""
        for attempt in range(3):
            self.xdo("mousemove", "--window", self.window, FIRST_LEVEL[0], FIRST_LEVEL[1], "click", "--repeat", "2",
                     "--delay", "60", "1")
            try:
                playing = int(game.wait_line(r"playing (\d+)", 15 if attempt < 2 else STEP_CPU).group(1))
            except AssertionError:
                if attempt == 2:
                    raise
                continue
            self.assertEqual(playing, level_id)
            return

    def test_play_edit_save_upload_quit_and_restart(self):
        game = self.start_game()
        first = self.shot("start")
        # Start: the level fills the lower view, every hue shows, the panel is drawn.
        lower = (0, 200, 600, 400)
        self.assertGreater(first.share(lower, lambda p: p != CLEAR), 0.6)
        for name, rgb in THEME_HUES.items():
            self.assertGreater(first.hue_share(VIEW, rgb), 0.002, name)
        self.assertGreater(first.hue_share(VIEW, ITEM_HUE), 0.001, "items")
        def panel_colour(p):
            return max(abs(a - b) for a, b in zip(p, PANEL_COLOUR)) < 8
        self.assertGreater(first.share((600, 0, 10, 600), panel_colour), 0.9, "panel margin")
        self.assertGreater(first.share((600, 530, 200, 70), panel_colour), 0.6, "panel under the status line")
        self.assertGreater(first.share(PANEL, lambda p: sum(p) < 150, step=1), 0.002, "panel text")

        # Walk right two cells.
        start_cells = game.drain_cells()
        self.assertTrue(start_cells, "no start cell")
        floor, column, _ = start_cells[-1]
        cells = []
        self.hold(game, "Right", cells, lambda seen: seen and seen[-1][1] - column >= 2, "two cells to the right")
        self.assertEqual(cells[-1][0], floor, cells)

        def below_the_character(shot):
            below = shot.mean((290, 330, 20, 20))
            return max(abs(a - b) for a, b in zip(below, CLEAR))
        walked = self.wait_shot("walked", lambda s: s.raw != first.raw and below_the_character(s) > 20)
        self.assertNotEqual(walked.raw, first.raw)
        self.assertGreater(below_the_character(walked), 20, "below the character")

        # Edit: the second theme into the cursor's cell.
        before_kind, before_data = self.level_row()
        def moss_at_the_cursor(shot):
            return shot.hue_share(CURSOR_REGION, THEME_HUES["moss"], 25)
        self.xdo("key", "e")
        self.click(MOSS_BUTTON)
        self.click(SET_BLOCK)
        edited = self.wait_shot("edited", lambda s: moss_at_the_cursor(s) > 0.5)
        self.assertGreater(moss_at_the_cursor(edited), 0.5)

        # Save: the output names the path the database holds the level at.
        self.click(SAVE)
        game.wait_line("saved /levels/sample")
        kind, data = self.level_row()
        self.assertEqual(kind, "Quillmere::Map")
        self.assertNotEqual(data, before_data)

        # Upload, then the listing.
        self.click(UPLOAD)
        uploaded = int(game.wait_line(r"uploaded (\d+)").group(1))
        listed = int(game.wait_line(r"listed (\d+)").group(1))
        self.assertGreaterEqual(listed, 1)
        with open(self.server_log) as f:
            log = f.read()
        self.assertIn("GET /create_user.php?user=player", log)
        self.assertRegex(log, r'"POST /upload_map\.php HTTP/1\.1" 200 user=player')
        stored = urllib.request.urlopen("http://127.0.0.1:%d/get_map.php?mid=%d" % (self.port, uploaded),
                                        timeout=SAFETY).read()
        self.assertTrue(stored.startswith(b"\x0f\x00\x00\x00Quillmere::Map\x00"), stored[:24])
        def listing_text(shot):
            return shot.share(LEVELS_LIST, lambda p: sum(p) < 150, step=1)
        listing = self.wait_shot("listed", lambda s: listing_text(s) > 0.002)
        self.assertGreater(listing_text(listing), 0.002, "listing text")

        # The edit cleared and saved: the stored level is no longer the
        # uploaded one.
        self.click(CLEAR_BLOCK)
        self.click(SAVE)
        game.wait_line("saved /levels/sample")
        _, cleared = self.level_row()
        self.assertNotEqual(cleared, data)

        # Download the uploaded level from the listing and save it: it takes
        # the stored level's place.
        self.download(game, uploaded)
        self.click(SAVE)
        game.wait_line("saved /levels/sample")
        _, downloaded = self.level_row()
        self.assertEqual(downloaded, data)

        # Quit by closing the window.
        subprocess.run(["wmctrl", "-c", "Quillmere"], env=self.env, check=True, timeout=SAFETY)
        self.assertEqual(game.wait_exit(), 0)
        self.assertNotIn("stack traceback", "\n".join(game.output))

        # A second run shows the downloaded level (the edit it carries);
        # Escape quits.
        game = self.start_game()
        self.xdo("key", "e")
        again = self.wait_shot("again", lambda s: moss_at_the_cursor(s) > 0.5)
        self.assertGreater(moss_at_the_cursor(again), 0.5)
        self.xdo("key", "Escape")
        self.assertEqual(game.wait_exit(), 0)
        self.assertNotIn("stack traceback", "\n".join(game.output))

    def test_a_level_replaced_by_a_download_is_let_go(self):
        """A level of 6,000 crates (255 x 1 x 255 with one block), uploaded
        and then downloaded and shown 20 times in a row: each level shown
        replaces the one before, which the game lets go at once, so the
        game never runs its engine's pools out, and the dynamic pool's
        blocks and object records in use and the resident memory after the
        20th are those after the first, within a few blocks and records and
        a few MB."""
        # A data directory of its own, whose stored level is the crates.
        data = os.path.join(self.tmp.name, "crates")
        shutil.copytree(ARGS.data, data)
        shutil.copy(os.path.join(self.data, "game_override.cfg"), data)
        main = os.path.join(data, "main.lua")
        shutil.move(main, main + ".game")
        shutil.copy(os.path.join(SOURCE, "tests", "e2e", "crates_level.lua"), main)
        made = subprocess.run([ARGS.exe, data], env=self.env, cwd=data, capture_output=True, text=True,
                              timeout=SAFETY)
        self.assertIn("stored 6000", made.stdout.splitlines(), made.stdout + made.stderr)
        shutil.move(main + ".game", main)

        game = self.start_game(data)
        self.click(UPLOAD)
        uploaded = int(game.wait_line(r"uploaded (\d+)").group(1))
        game.wait_line(r"listed (\d+)")
        self.wait_shot("crates_listed", lambda s: s.share(LEVELS_LIST, lambda p: sum(p) < 150, step=1) > 0.002)

        figures = []
        for _ in range(20):
            self.download(game, uploaded)
            pool = game.wait_line(r"pool (\d+) records (\d+)")
            figures.append((int(pool.group(1)), int(pool.group(2)), resident_kb(game.proc.pid)))
        self.assertIsNone(game.proc.poll(), "the game ended: %s" % "\n".join(game.output[-20:]))
        first, last = figures[0], figures[-1]
        # One level of these crates holds 12,000 object records (a root and
        # a mesh node a crate) and tens of MB: a level kept per download
        # would show many times over, and three of them ran the records out.
        # The resident memory moves by a few MB with the Lua heap's
        # collection cycle and the allocator's free lists (6 MB over the 20
        # in an optimised build).
        self.assertLessEqual(abs(last[0] - first[0]), 64, figures)
        self.assertLessEqual(abs(last[1] - first[1]), 64, figures)
        self.assertLessEqual(last[2] - first[2], 12 * 1024, figures)
        self.xdo("key", "Escape")
        self.assertEqual(game.wait_exit(), 0)
        self.assertNotIn("stack traceback", "\n".join(game.output))

    def test_a_character_that_walks_off_the_level_is_put_back_on_its_start(self):
        game = self.start_game()
        start_cells = game.drain_cells()
        self.assertEqual(start_cells[-1:], [START_CELL], "not on the start cell")
        # Up two rows, then Left over the level's open edge until the
        # character falls: one step past the edge may still stand on it.
        seen = []
        self.hold(game, "Up", seen, lambda cells: any(START_CELL[2] - c[2] >= 2 for c in cells), "two rows up")
        self.hold(game, "Left", seen, lambda cells: any(c[1] < 0 and c[0] < 0 for c in cells), "off the edge")

        def put_back(cells):
            fell = [i for i, c in enumerate(cells) if c[0] < 0]
            return fell and cells[-1] == START_CELL and len(cells) - 1 > fell[0]
        try:
            self.wait_cells(game, seen, put_back, "put back on the start cell")
        except AssertionError:
            pass  # the checks below tell what is wrong
        self.assertTrue(any(c[1] < 0 for c in seen), "never over the edge: %s" % seen[-10:])
        self.assertTrue(any(c[0] <= -2 for c in seen), "never fell below the level: %s" % seen[-10:])
        self.assertEqual(seen[-1:], [START_CELL], "not back on the start cell: %s" % seen[-10:])
        # Drawn there: the floor under the character and the character in
        # the view's centre.
        def drawn_back(shot):
            return (shot.hue_share(UNDER_CHARACTER, START_FLOOR_HUE, 20) > 0.6
                    and shot.hue_share(AT_CHARACTER, CHARACTER_BAND, 20) > 0.05)
        back = self.wait_shot("put_back", drawn_back)
        # Standing there at rest: no cell changes any more. This checks that
        # nothing happens, so it watches for a while rather than for a state.
        time.sleep(1.5)
        self.assertEqual(game.drain_cells(), [], "the character did not come to rest")
        self.assertGreater(back.hue_share(UNDER_CHARACTER, START_FLOOR_HUE, 20), 0.6, "the floor under the character")
        self.assertGreater(back.hue_share(AT_CHARACTER, CHARACTER_BAND, 20), 0.05, "the character in the view's centre")
        self.assertGreater(back.share((0, 200, 600, 400), lambda p: p != CLEAR), 0.6, "the level fills the lower view")
        # And it walks on from there.
        cells = []
        self.hold(game, "Right", cells, lambda seen: any(c[1] > START_CELL[1] for c in seen), "a cell to the right")
        self.assertTrue(cells and cells[-1][1] > START_CELL[1] and cells[-1][0] == START_CELL[0], cells)
        self.xdo("key", "Escape")
        self.assertEqual(game.wait_exit(), 0)
        self.assertNotIn("stack traceback", "\n".join(game.output))

    # The memory soak: the game's frames, as fast as they run, standing,
    # walking and in the editor. Its scripts make engine values every frame
    # (vectors, matrices) and drop them; what they make must be freed at the
    # pace it is made, so the resident memory after the first 3,600 frames
    # (a minute at 60 a second: the level, the GUI and the collector's
    # working set are in place) is the memory at the end, within a few MB.
    SOAK_SETTLED = 3600
    SOAK_SLACK_KB = 6 * 1024

    def soak(self, name, drive):
        """Plays --soak-frames frames under drive(game, frames) and checks
        the resident memory; drive returns once the frames have run."""
        data = os.path.join(self.tmp.name, "soak_" + name)
        shutil.copytree(self.data, data)
        shutil.copy(os.path.join(SOURCE, "tests", "e2e", "frame_count.lua"), os.path.join(data, "main.lua"))
        game = self.start_game(data)
        drive(game, ARGS.soak_frames)
        self.assertIsNone(game.proc.poll(), "the game ended: %s" % "\n".join(game.output[-20:]))
        figures = game.resident
        print("soak %s: frames, resident kB: %s" % (name, figures), file=sys.stderr)
        settled = [kb for frames, kb in figures if frames == self.SOAK_SETTLED]
        self.assertTrue(settled and figures[-1][0] >= ARGS.soak_frames, figures)
        self.assertLessEqual(figures[-1][1] - settled[0], self.SOAK_SLACK_KB, figures)
        self.xdo("key", "Escape")
        self.assertEqual(game.wait_exit(), 0)
        self.assertNotIn("stack traceback", "\n".join(game.output))

    def wait_frames(self, game, frames, step=None):
        """Waits for the "frames N" line of frames, calling step() between
        lines; each 600 frames within the step bound."""
        seen = 0
        while seen < frames:
            bound = Step(game.proc.pid)
            while not game.resident or game.resident[-1][0] == seen:
                if bound.over():
                    raise AssertionError("no frames past %d (%s): %s" % (seen, bound, game.output[-20:]))
                if step:
                    step()
                time.sleep(0.05)
            seen = game.resident[-1][0]

    def test_frames_left_running_keep_their_memory_standing(self):
        self.soak("standing", lambda game, frames: self.wait_frames(game, frames))

    def test_frames_left_running_keep_their_memory_walking(self):
        def drive(game, frames):
            # Back and forth along the start row, a few cells each way.
            column = START_CELL[1]
            state = {"key": "Right"}
            self.xdo("keydown", "Right")

            def step():
                nonlocal column
                for cell in game.drain_cells():
                    column = cell[1]
                turn = ("Left" if state["key"] == "Right" and column >= START_CELL[1] + 2 else
                        "Right" if state["key"] == "Left" and column <= START_CELL[1] - 1 else None)
                if turn:
                    self.xdo("keyup", state["key"])
                    self.xdo("keydown", turn)
                    state["key"] = turn
            try:
                self.wait_frames(game, frames, step)
            finally:
                self.xdo("keyup", state["key"])
            walked = [c for c in game.cells if c[1] != START_CELL[1]]
            self.assertTrue(walked, "the character never left its start column")
        self.soak("walking", drive)

    def test_frames_left_running_keep_their_memory_editing(self):
        def drive(game, frames):
            self.xdo("key", "e")
            self.wait_frames(game, frames)
        self.soak("editing", drive)

    def test_sound_is_heard_and_the_jump_is_louder(self):
        out = os.path.join(self.tmp.name, "audio.raw")
        env = dict(self.env, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=out, SDL_DISKAUDIODELAY="20")
        saved = self.env
        self.env = env
        try:
            game = self.start_game()
            rate, frame = 44100, 4  # 16-bit stereo
            second = rate * frame

            def written_at_least(size):
                step = Step(game.proc.pid)
                while os.path.getsize(out) < size and not step.over():
                    time.sleep(0.05)
            # The key reaches the game when a loaded machine lets it, not
            # at once: the jump is looked for in a stretch after the key
            # that is as long as the music's stretch before it, both
            # written.
            stretch = 5 * second // 2
            written_at_least(stretch + second)
            offset = os.path.getsize(out) // frame * frame
            self.xdo("key", "space")
            written_at_least(offset + stretch)
            self.xdo("key", "Escape")
            self.assertEqual(game.wait_exit(), 0)
        finally:
            self.env = saved

        def rms(start, length):
            text = subprocess.run(["sox", "-t", "raw", "-r", str(rate), "-e", "signed-integer", "-b", "16", "-c", "2",
                                   out, "-n", "trim", "%ds" % (start // frame), "%ds" % (length // frame), "stat"],
                                  capture_output=True, text=True, timeout=SAFETY).stderr
            return float(re.search(r"RMS\s+amplitude:\s+([0-9.]+)", text).group(1))
        def loudest(start):
            """The loudest half second of the stretch from start (tenths of
            a second apart)."""
            half, tenth = second // 2, second // 10
            return max(rms(at, half) for at in range(start, start + stretch - half + 1, tenth))
        music = loudest(offset - stretch)
        self.assertGreater(music, 0.001, "the music is silent")
        jump = loudest(offset)
        self.assertGreater(jump, music, "the jump is not louder than the music's loudest before it")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", default=os.path.join(SOURCE, "build", "release", "quillmere"))
    parser.add_argument("--data", default=os.path.join(SOURCE, "build", "release", "game"))
    parser.add_argument("--soak-frames", type=int, default=9000)
    ARGS, rest = parser.parse_known_args()
    ARGS.exe, ARGS.data = os.path.abspath(ARGS.exe), os.path.abspath(ARGS.data)
    sys.exit(0 if unittest.main(argv=[sys.argv[0]] + rest, exit=False).result.wasSuccessful() else 1)
