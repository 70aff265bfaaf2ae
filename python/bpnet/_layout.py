"""How the columns of a table become a network's inputs and targets, as
bpnet train maps a CSV file (app/bpnet/data/data_layout.h), and the notes of a
model file that keep it (app/bpnet/data/layout_notes.cpp): the second format,
"bpnet-csv 2", written and read, and the first read. This mirrors the
tool's own code so that bpnet.sklearn trains on the floats that the tool
trains on and writes the model that it writes; tests/python/test_sklearn*.py
compare the two through the built tool.

Every number is carried in double and rounded to float32 where the tool
stores a float: (value - mean) / deviation for an input, 2 * 0.9 * (value -
least) / (greatest - least) - 0.9 for a number target.
"""

import re

import numpy as np

from bpnet import _bpnet

TARGET_BOUND = 0.9  # number targets are scaled into -0.9 ... 0.9
SCALINGS = ("standard", "minmax", "none")
ROLES = ("input", "class", "number", "ignored")
FIRST_TITLE, TITLE = "bpnet-csv 1", "bpnet-csv 2"
SAMPLE_TITLES = ("bpnet-samples 1", "bpnet-samples 2")
FIRST_NOTE_LINE = 11  # of a network file: the line of its first note

# The settings of the notes, with the formats that give them.
SETTINGS = {"delimiter": (1, 2), "header": (1, 2), "scale-inputs": (1, 1), "scale": (2, 2),
            "bias": (2, 2), "class-targets": (2, 2), "members": (2, 2)}

_NUMBER = re.compile(r"\+?-?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?\Z")
_WHOLE = re.compile(r"-?[0-9]+\Z")


def number_text(value, float32=False):
    """A number as the tool's notes write it: the shortest text that reads
    back to it (std::to_chars), of the double or of its float32."""
    return _bpnet._shortest_text(float(value), float32=float32)


def encoded(name):
    """A name or class as a single word: its UTF-8 bytes up to blank, '%' and
    the control characters written as %XX."""
    word = bytearray()
    for byte in name.encode("utf-8", "surrogateescape"):
        if byte <= 0x20 or byte in (0x25, 0x7F):
            word += b"%%%02X" % byte
        else:
            word.append(byte)
    return word.decode("utf-8", "surrogateescape")


def decoded(word):
    """encoded() undone: %XX, of two hexadecimal digits, is the byte XX."""
    raw, data, i = bytearray(), word.encode("utf-8", "surrogateescape"), 0
    while i < len(data):
        pair = data[i + 1:i + 3]
        if data[i] == 0x25 and i + 2 < len(data) and re.fullmatch(rb"[0-9A-Fa-f]{2}", pair):
            raw.append(int(pair, 16))
            i += 3
        else:
            raw.append(data[i])
            i += 1
    return raw.decode("utf-8", "surrogateescape")


class Column:
    """A column of the data: its role, its name and what the training rows
    showed of it (inputs and number targets: the least and greatest value;
    inputs: also the mean and the population standard deviation; classes:
    every class, sorted as the tool sorts them, by their UTF-8 bytes)."""

    def __init__(self, name, role, least=0.0, greatest=0.0, mean=0.0, deviation=0.0,
                 classes=()):
        self.name, self.role = name, role
        self.least, self.greatest = float(least), float(greatest)
        self.mean, self.deviation = float(mean), float(deviation)
        self.classes = list(classes)

    def output_count(self):
        return len(self.classes) if self.role == "class" else int(self.role == "number")

    def note(self):
        words = [self.role, encoded(self.name)]
        if self.role in ("input", "number"):
            words += [number_text(self.least), number_text(self.greatest)]
        if self.role == "input":
            words += [number_text(self.mean), number_text(self.deviation)]
        words += [encoded(c) for c in self.classes]
        return " ".join(words)


class Layout:
    """The columns and settings of a model: what its notes keep."""

    def __init__(self, columns, scale="standard", bias=True, class_targets=(0.9, -0.9),
                 delimiter=",", header=True):
        self.columns = list(columns)
        self.scale, self.bias = scale, bool(bias)
        self.class_on = float(np.float32(class_targets[0]))
        self.class_off = float(np.float32(class_targets[1]))
        self.delimiter, self.header = delimiter, bool(header)

    def inputs(self):
        return [c for c in self.columns if c.role == "input"]

    def targets(self):
        return [c for c in self.columns if c.role in ("class", "number")]

    def input_count(self):
        """The network's inputs: a column's each, and the bias."""
        return len(self.inputs()) + int(self.bias)

    def output_count(self):
        return sum(c.output_count() for c in self.columns)

    def notes(self, members):
        notes = [TITLE, "delimiter %d" % ord(self.delimiter), "header %d" % self.header,
                 "scale " + self.scale, "bias %d" % self.bias,
                 "class-targets %s %s" % (number_text(self.class_on, True),
                                          number_text(self.class_off, True)),
                 "members %d" % members]
        return notes + [c.note() for c in self.columns]

    def scaled_inputs(self, X):
        """The float32 inputs of rows of the input columns (float64, one column
        each), the bias last, as the tool's sampleOf makes them."""
        columns = self.inputs()
        least = np.array([c.least for c in columns])
        greatest = np.array([c.greatest for c in columns])
        with np.errstate(divide="ignore", invalid="ignore"):
            if self.scale == "standard":
                mean = np.array([c.mean for c in columns])
                deviation = np.array([c.deviation for c in columns])
                scaled = np.where(deviation > 0, (X - mean) / deviation, 0.0)
            elif self.scale == "minmax":
                scaled = np.where(greatest > least, 2 * (X - least) / (greatest - least) - 1, 0.0)
            else:
                scaled = X
        inputs = np.empty((X.shape[0], self.input_count()), dtype=np.float32)
        inputs[:, :len(columns)] = scaled
        if self.bias:
            inputs[:, -1] = 1.0
        return inputs


def scaled_targets(column_least, column_greatest, y):
    """Number targets (float64, a column each) in -0.9 ... 0.9 as float32."""
    with np.errstate(divide="ignore", invalid="ignore"):
        scaled = np.where(column_greatest > column_least,
                          2 * TARGET_BOUND * (y - column_least) / (column_greatest - column_least)
                          - TARGET_BOUND, 0.0)
    return scaled.astype(np.float32)


def targets_of_outputs(column_least, column_greatest, outputs):
    """scaled_targets undone, from the float32 outputs, in double."""
    outputs = np.asarray(outputs, dtype=np.float64)
    return np.where(column_greatest > column_least,
                    (outputs + TARGET_BOUND) / (2 * TARGET_BOUND) * (column_greatest - column_least)
                    + column_least, column_least)


class NoteError(ValueError):
    """Notes that do not describe a model of CSV data, or are broken."""


class _Note:
    """One note of a model file, in words, refused with the file and its line."""

    def __init__(self, model, notes, index):
        self.model, self.text, self.index = model, notes[index], index
        self.words = notes[index].split(" ")
        self.kind = self.words[0]

    def refuse(self, what):
        raise NoteError("%s:%d: note %s: %s" % (self.model, FIRST_NOTE_LINE + self.index,
                                                _quoted(self.text), what))

    def expect_words(self, count, what):
        if len(self.words) != count:
            self.refuse("expected %s after %s" % (what, _quoted(self.kind)))

    def whole(self, i, least, greatest, what):
        word = self.words[i]
        if not _WHOLE.match(word) or not least <= int(word) <= greatest:
            self.refuse("%s is not %s" % (_quoted(word), what))
        return int(word)

    def number(self, i):
        word = self.words[i]
        value = float(word) if _NUMBER.match(word) else float("nan")
        if not np.isfinite(value):
            self.refuse("%s is not a number" % _quoted(word))
        return value


def _quoted(text):
    """Text as the library's messages quote it (bpnet::quoted): in double
    quotes, its first 60 bytes and then "..." (a UTF-8 character whole or not
    at all), a quote or a backslash escaped and a control character \\xNN."""
    data = text.encode("utf-8", "surrogateescape")
    length = min(len(data), 60)
    while 0 < length < len(data) and data[length] & 0xC0 == 0x80:
        length -= 1
    quoted = bytearray(b'"')
    for byte in data[:length]:
        if byte in b'"\\':
            quoted += b"\\" + bytes([byte])
        elif byte < 0x20 or byte == 0x7F:
            quoted += b"\\x%02x" % byte
        else:
            quoted.append(byte)
    quoted += b'..."' if length < len(data) else b'"'
    return quoted.decode("utf-8", "surrogateescape")


def _read_setting(note, layout, members):
    two = note.kind == "class-targets"
    note.expect_words(3 if two else 2, "two values" if two else "one value")
    if note.kind == "delimiter":
        code = note.whole(1, 1, 255, "the character code of a delimiter")
        if code in (ord('"'), ord("\n"), ord("\r")):
            note.refuse("a delimiter is no quote or line break")
        layout.delimiter = chr(code)
    elif note.kind == "header":
        layout.header = note.whole(1, 0, 1, "0 or 1") == 1
    elif note.kind == "scale-inputs":
        layout.scale = "minmax" if note.whole(1, 0, 1, "0 or 1") == 1 else "none"
    elif note.kind == "scale":
        if note.words[1] not in SCALINGS:
            note.refuse("%s is not standard, minmax or none" % _quoted(note.words[1]))
        layout.scale = note.words[1]
    elif note.kind == "bias":
        layout.bias = note.whole(1, 0, 1, "0 or 1") == 1
    elif note.kind == "class-targets":
        layout.class_on = float(np.float32(note.number(1)))
        layout.class_off = float(np.float32(note.number(2)))
    else:
        members[0] = note.whole(1, 1, 1000, "a count of networks from 1 to 1000")


def _read_column(note, format_):
    if note.kind not in ROLES:
        note.refuse("%s is neither a setting nor a column's role" % _quoted(note.kind))
    column = Column("", note.kind)
    with_mean = column.role == "input" and format_ >= 2
    if column.role in ("input", "number"):
        note.expect_words(6 if with_mean else 4,
                          "a name, then the least, the greatest and the mean value and the "
                          "standard deviation" if with_mean
                          else "a name, then the least and the greatest value")
        column.least, column.greatest = note.number(2), note.number(3)
        if column.least > column.greatest:
            note.refuse("the least value is greater than the greatest")
        if with_mean:
            column.mean, column.deviation = note.number(4), note.number(5)
            if column.deviation < 0:
                note.refuse("the standard deviation is below 0")
    elif column.role == "ignored":
        note.expect_words(2, "a name alone")
    elif len(note.words) < 4:
        note.refuse("a class column needs a name and two classes or more")
    column.name = decoded(note.words[1]) if len(note.words) > 1 else ""
    if column.role == "class":
        column.classes = [decoded(w) for w in note.words[2:]]
        keys = [c.encode("utf-8", "surrogateescape") for c in column.classes]
        if any(a >= b for a, b in zip(keys, keys[1:])):
            note.refuse("the classes are not in sorted order, each once")
    return column


def layout_from_notes(notes, model):
    """The layout that a model's notes keep, and its members, as the tool's
    DataLayout::fromNotes reads them; NoteError where they are not the notes
    of a model of CSV data or are broken, naming the model and the line."""
    format_ = {FIRST_TITLE: 1, TITLE: 2}.get(notes[0] if notes else None, 0)
    if format_ == 0:
        if notes and notes[0] in SAMPLE_TITLES:
            raise NoteError("%s: is a model of a sample file, not of CSV data; "
                            "bpnet.Network.load reads its network" % model)
        raise NoteError("%s: is not a model of CSV data made by bpnet train (its notes do not "
                        "say how its columns map)" % model)
    layout = Layout([], scale="none", bias=False, class_targets=(1.0, 0.0))  # the first format's
    members, seen = [1], []
    for index in range(1, len(notes)):
        note = _Note(model, notes, index)
        formats = SETTINGS.get(note.kind)
        if formats and formats[0] <= format_ <= formats[1]:
            if note.kind in seen:
                note.refuse("gives the %s a second time" % note.kind)
            seen.append(note.kind)
            _read_setting(note, layout, members)
        else:
            layout.columns.append(_read_column(note, format_))
    for name, formats in SETTINGS.items():
        if formats[0] <= format_ <= formats[1] and name not in seen:
            raise NoteError("%s: its notes do not give the %s" % (model, name))
    if not layout.inputs() or layout.output_count() == 0:
        raise NoteError("%s: its notes name no %s column"
                        % (model, "input" if layout.output_count() else "target"))
    return layout, members[0]
