"""The exceptions of vek_profile."""


class ProfileError(ValueError):
    """A profile the reader refused: unreadable, malformed, or breaking a rule of the format.

    ``str(error)`` is the one line ``vek-profile`` prints for it (without the program name):
    ``FILE: LOCATION: WHAT``, with ``(line L, column C)`` for malformed JSON.

    Attributes:
        file: the name of the input (a path, ``"standard input"``, or the name given to
            :func:`vek_profile.loads`).
        location: where in the document, as a JSON pointer (``"/tiles/0/samples/17/end_cycle"``,
            ``"/"`` for the document itself), or ``None`` when the input could not be read.
        line, column: the 1-based place in the text for malformed JSON, else ``None``.
    """

    def __init__(self, message, file=None, location=None, line=None, column=None):
        super().__init__(message)
        self.file = file
        self.location = location
        self.line = line
        self.column = column


class CalibrationError(ValueError):
    """A calibration that could not be made: no profiles, or profiles of different clocks.

    ``str(error)`` is the line ``vek-profile calibrate`` prints, e.g.
    ``calibration failed: profile clock frequencies differ: a.json has 1000 Hz, b.json has 2000 Hz``.
    """
