"""Whether a screen shows a picture where a program was to draw it: for the tests that check a
program draws the pictures it was given (updater's "meta" folder, installed or unpacked)."""


def share_shown(screen, screen_width, channels, picture, width, left, top, rows):
    """The share of the opaque pixels in the first `rows` rows of `picture` (`width` pixels of
    red, green, blue and alpha a row) that `screen` (`screen_width` pixels of `channels` bytes a
    row, red, green and blue first) shows in their place, the picture's top left corner at
    (`left`, `top`); every second pixel of every second row is looked at. Returns the number of
    opaque pixels looked at, and the share."""
    opaque = matching = 0
    for y in range(0, rows, 2):
        for x in range(0, width, 2):
            i = (y * width + x) * 4
            if picture[i + 3] != 255:
                continue
            opaque += 1
            j = ((top + y) * screen_width + left + x) * channels
            shown = screen[j:j + 3]
            if len(shown) == 3 and all(abs(a - b) <= 8 for a, b in zip(shown, picture[i:i + 3])):
                matching += 1
    return opaque, matching / max(opaque, 1)
