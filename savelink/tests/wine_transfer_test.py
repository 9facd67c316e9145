#!/usr/bin/python3
"""Savelink.exe's card transfers under wine, driven through its window as a player drives it:
Windows' own platform plugin on an X display of its own (testing/wine_desktop.py), inside the Linux build's
tessel-sim with the converter in its card mode holding a known card.

"Save to PC" is clicked, a file name in a folder named in Cyrillic and Latin letters given in the
save dialog the program shows (wine's own), first with a wrong block sum in the card's middle:
the read ends in its box, no file takes the target's name and what was read is kept beside it;
then again without the fault, and the file must hold the card. Then "Load from PC" three times,
with other card files: once with a block of the card's middle refused (the blocks before it
written, the rest of the card as it was, the backup the card as it was before), and twice
without faults: once with the backup box as the window starts (on, in a new wine prefix) and
once after a click has turned it over. The
program's questions are answered as a player would (write: yes); the virtual converter's card
must then hold the file, and a backup of the card as it was must have been stored exactly when
the box was on. The window and each dialog are saved as PNGs on the way.

Usage: wine_transfer_test.py HOST_BUILD SAVELINK_EXE SHOTS_DIR
Exit status 77 (skipped) when tessel-sim cannot emulate devices here.
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "testing"))
from wine_desktop import (Frame, clipboard, find_windows, grab, hold_display, keys,  # noqa: E402
                          press, wine_command, window_size)

SKIPPED = 77
TITLE = "^Corvan Dreamcast VMU Save/Load Tool$"
START_LIMIT = 90   # seconds for wine and the window to come up and find the converter
STEP_LIMIT = 120   # seconds for a dialog to come up, or for a transfer to end in its box
END_LIMIT = 30     # seconds for the program to end once its window is closed

# Places in the window's client area (the X window wine gives it): the two transfer buttons, and
# the backup box's indicator, which stands above them only while the converter is present.
SAVE_BUTTON = (155, 59)
LOAD_BUTTON = (320, 59)
BOX_BORDER = (100, 21)           # a point of the indicator's frame
BOX_INSIDE = (102, 17, 110, 25)  # the inside of the indicator, where its tick is drawn

# The cards: on the converter at the start, and the two files loaded onto it in turn. Each save
# is NAME:BLOCKS:SEED for the card builder.
FIRST_CARD = ["GAME:3:7"]
LOADED_CARDS = [["ONE:3:2", "TWO:5:3"], ["THREE:12:9"]]


class Failure(Exception):
    pass


def wine_path(path):
    """The path as a Windows program under wine names it: drive Z: is the Linux root."""
    return "Z:" + path.replace("/", "\\")


def word_reversed(data):
    """The card with every four bytes reversed, as .vmu files (the backups) hold it."""
    return b"".join(data[i:i + 4][::-1] for i in range(0, len(data), 4))


def read(path):
    with open(path, "rb") as stored:
        return stored.read()


class Driver:
    """Savelink.exe's windows, found and driven with xdotool, each step saved as a PNG."""

    def __init__(self, program, shots):
        self.program = program
        self.shots = shots
        self.window = None
        self.seen = set()  # every window already dealt with: a new dialog is one not seen
        self.step = 0

    def wait(self, what, found, limit):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if self.program.poll() is not None:
                raise Failure("Savelink.exe ended (status %d) while waiting for %s"
                              % (self.program.returncode, what))
            result = found()
            if result:
                return result
            time.sleep(0.2)
        raise Failure("no %s within %d s" % (what, limit))

    def shot(self, window, name):
        self.step += 1
        path = os.path.join(self.shots, "savelink-transfer-%d-%s.png" % (self.step, name))
        grab(window, path)
        return path

    def start(self):
        self.window = self.wait("window", lambda: (find_windows(TITLE) or [None])[0],
                                START_LIMIT)
        self.seen.add(self.window)
        # Wine's HID bus announces the converter a moment after the program has started: the
        # backup box stands above the buttons once the window has found it.
        self.wait("converter in the window", lambda: self.frame().dark(*BOX_BORDER, 600),
                  START_LIMIT)
        self.shot(self.window, "card-mode")

    def frame(self):
        return Frame(self.window, *window_size(self.window))

    def backup_on(self):
        frame = self.frame()
        left, top, right, bottom = BOX_INSIDE
        return any(frame.dark(x, y, 300) for x in range(left, right) for y in range(top, bottom))

    def click(self, place):
        subprocess.run(["xdotool", "mousemove", "--window", self.window, str(place[0]),
                        str(place[1]), "click", "1"], check=True)

    def new_window(self, what, name, limit=STEP_LIMIT):
        """The first window named `name` (a regular expression) that was not there before and is
        larger than a tooltip or wine's hidden helpers."""
        def look():
            for window in find_windows(name):
                if window in self.seen:
                    continue
                width, height = window_size(window)
                if width >= 60 and height >= 40:
                    return window
            return None
        window = self.wait(what, look, limit)
        self.seen.add(window)
        return window

    def choose_file(self, button, path, name, then):
        """Clicks `button`, gives `path` in the file dialog that comes up, and runs `then`."""
        self.click(button)
        # Wine's own file dialog (the program asks for the native one): it has no title.
        dialog = self.new_window("file dialog", "^$")
        width, height = window_size(dialog)
        if width < 300 or height < 200:
            raise Failure("the file dialog is %dx%d" % (width, height))
        # The dialog has the keyboard, in its file name field. The name is pasted, and the
        # clipboard held until what follows the dialog is there: wine asks for the clipboard's
        # text in its own time.
        with clipboard(wine_path(path)):
            keys(dialog, "ctrl+v")
            time.sleep(0.5)  # the name drawn in the picture
            self.shot(dialog, name)
            keys(dialog, "Return")
            then()

    def answer(self, what, name, title, keys):
        """Waits for a message box of the window and presses `keys` in it."""
        box = self.new_window(what, title)
        time.sleep(0.3)  # the box drawn in its picture
        self.shot(box, name)
        press(box, *keys)

    def close_box(self, what, name, title):
        """Waits for a message box of its own (the window goes on taking clicks beside it) and
        clicks its one button, at the foot of its middle: wine gives the keys to the window that
        was active before, which the box does not take from it."""
        box = self.new_window(what, title)
        time.sleep(0.3)  # the box drawn in its picture
        self.shot(box, name)
        width, height = window_size(box)
        frame = Frame(box, width, height)
        middle = width // 2
        # The button's lower edge is the first dark line above the box's foot.
        edge = next((y for y in range(height - 1, height // 3, -1) if frame.dark(middle, y, 600)),
                    None)
        if edge is None:
            raise Failure("no button in the %s" % what)
        subprocess.run(["xdotool", "mousemove", "--window", box, str(middle), str(edge - 5),
                        "click", "1"], check=True)


def stored_backups(scratch):
    """The backups in the wine prefix's %LOCALAPPDATA%."""
    return set(glob.glob(os.path.join(scratch, "wine", "drive_c", "users", "*", "AppData",
                                      "Local", "tessel", "backups", "*")))


# The block of the card's middle that the faults are keyed to.
FAULT_BLOCK = 128
BLOCK_BYTES = 512


def arm(control, fault):
    """Arms a fault of the virtual converter through tessel-sim's control channel."""
    with open(control, "w") as lines:
        lines.write(fault + "\n")


def transfers(driver, host, scratch, card_file, control, problems):
    """The failing save, the save, the failing load and the two loads, what is wrong with a
    result added to `problems`; raises Failure at a step that cannot go on."""
    # Save to PC into a folder named in Cyrillic and Latin letters.
    folder = os.path.join(scratch, "Карты für Spiele")
    os.makedirs(folder)
    saved = os.path.join(folder, "saved.dcm")
    first = read(card_file)

    # A wrong block sum: the read ends, the target is not made, what was read is kept.
    arm(control, "badsum %d" % FAULT_BLOCK)
    # Its box has no caption of its own: Qt gives it the program's name.
    driver.choose_file(SAVE_BUTTON, saved, "save-badsum-dialog", lambda: driver.close_box(
        "box at the end of the failed save", "save-badsum", "^Savelink$"))
    time.sleep(0.5)  # the window drawn again in its picture
    driver.shot(driver.window, "after-save-badsum")
    partial = os.path.join(folder, "saved.partial.dcm")
    if os.path.exists(saved):
        problems.append("a save with a wrong block sum made %s" % saved)
    if not os.path.exists(partial):
        problems.append("a save with a wrong block sum kept nothing of what was read")
    else:
        kept = read(partial)
        if not (FAULT_BLOCK * BLOCK_BYTES <= len(kept) < (FAULT_BLOCK + 1) * BLOCK_BYTES
                and first.startswith(kept)):
            problems.append("what a save with a wrong block sum kept (%d bytes) is not the card's "
                            "first %d blocks" % (len(kept), FAULT_BLOCK))
    driver.choose_file(SAVE_BUTTON, saved, "save-dialog", lambda: driver.close_box(
        "box at the end of the save", "saved", "^OK$"))
    time.sleep(0.5)  # the window drawn again in its picture
    driver.shot(driver.window, "after-save")
    if not os.path.exists(saved):
        raise Failure("Save to PC made no file %s" % saved)
    if read(saved) != first:
        problems.append("the saved file differs from the card")

    # A refused block: the blocks before it written, the rest as it was, the backup the card as
    # it was before.
    refused_file = os.path.join(scratch, "load-refused.dcm")
    subprocess.run([os.path.join(host, "testing", "tessel-test-card"), refused_file]
                   + LOADED_CARDS[1], check=True)
    backups = stored_backups(scratch)
    arm(control, "refuse %d" % FAULT_BLOCK)
    driver.choose_file(LOAD_BUTTON, refused_file, "load-refused-dialog",
                       lambda: driver.answer("question before the write", "load-refused-question",
                                             "^Savelink$", ["y"]))
    driver.answer("box at the end of the failed load", "load-refused", "^Savelink$", ["Return"])
    time.sleep(0.5)  # the window drawn again in its picture
    driver.shot(driver.window, "after-load-refused")
    edge = FAULT_BLOCK * BLOCK_BYTES
    if read(card_file) != read(refused_file)[:edge] + first[edge:]:
        problems.append("after a refused block the card is not the file's first %d blocks and "
                        "the rest as it was" % FAULT_BLOCK)
    added = stored_backups(scratch) - backups
    if len(added) != 1 or read(added.pop()) != word_reversed(first):
        problems.append("the load with a refused block stored no backup of the card as it was")

    before = read(card_file)
    for number, saves in enumerate(LOADED_CARDS, 1):
        wanted_file = os.path.join(scratch, "load-%d.dcm" % number)
        subprocess.run([os.path.join(host, "testing", "tessel-test-card"), wanted_file] + saves,
                       check=True)
        backup = driver.backup_on()
        if number == 2:  # the box turned over by a click
            driver.click(BOX_BORDER)
            driver.wait("backup box turned over", lambda: driver.backup_on() != backup,
                        STEP_LIMIT)
            backup = not backup
        driver.shot(driver.window, "load-%d-backup-%s" % (number, "on" if backup else "off"))
        backups = stored_backups(scratch)

        # "Write FILE to the card?", its answer No by default.
        driver.choose_file(LOAD_BUTTON, wanted_file, "load-%d-dialog" % number,
                           lambda: driver.answer("question before the write",
                                                 "load-%d-question" % number, "^Savelink$",
                                                 ["y"]))
        driver.answer("box at the end of the load", "load-%d-done" % number, "^Savelink$",
                      ["Return"])
        time.sleep(0.5)  # the window drawn again in its picture
        driver.shot(driver.window, "after-load-%d" % number)

        wanted = read(wanted_file)
        if read(card_file) != wanted:
            problems.append("after load %d the converter's card differs from the file" % number)
        added = stored_backups(scratch) - backups
        if backup and len(added) != 1:
            problems.append("load %d with the backup box on stored %d backups"
                            % (number, len(added)))
        elif backup and read(added.pop()) != word_reversed(before):
            problems.append("the backup of load %d is not the card as it was" % number)
        elif not backup and added:
            problems.append("load %d with the backup box off stored a backup" % number)
        before = wanted


def main():
    host, savelink, shots = (os.path.abspath(arg) for arg in sys.argv[1:4])
    sim = os.path.join(host, "sim", "tessel-sim")
    os.makedirs(shots, exist_ok=True)
    for old in glob.glob(os.path.join(shots, "savelink-transfer-*.png")):
        os.remove(old)
    if subprocess.run([sim, "--", "/bin/true"]).returncode == SKIPPED:
        print("skipped: tessel-sim cannot emulate devices here")
        return SKIPPED
    hold_display()
    scratch = tempfile.mkdtemp(prefix="tessel-wine-savelink-")
    try:
        card_file = os.path.join(scratch, "converter-card.dcm")
        subprocess.run([os.path.join(host, "testing", "tessel-test-card"), card_file]
                       + FIRST_CARD, check=True)
        command = wine_command(savelink, os.path.join(scratch, "wine"), 1)
        control = os.path.join(scratch, "control")
        program = subprocess.Popen([sim, "--identity", "vmu", "--card", card_file, "--control",
                                    control, "--"] + command, cwd=scratch)
        driver = Driver(program, shots)
        problems = []
        try:
            driver.start()
            transfers(driver, host, scratch, card_file, control, problems)
            press(driver.window, "Escape")
            status = program.wait(END_LIMIT)
            if status != 0:
                problems.append("Savelink.exe ended with status %d" % status)
        except Failure as failure:
            problems.append(str(failure))
        except subprocess.TimeoutExpired:
            problems.append("Savelink.exe did not end within %d s of Esc" % END_LIMIT)
        finally:
            if program.poll() is None:
                grab("root", os.path.join(shots, "savelink-transfer-screen.png"))
                program.kill()
                program.wait()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for problem in problems:
        print("FAIL %s" % problem)
    print("pictures in %s" % shots)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
