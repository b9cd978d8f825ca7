"""The writer of the reference-value fixtures that the tests read with VoTest::NamedValues.

Each line is a name followed by numbers: arrays flattened column-major (first index fastest),
complex values as real and imaginary pairs, every number printed so that it reads back
exactly. The fixture scripts import it from here:

    sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
    from named_values import NamedValues
"""
import os
import tempfile

import numpy as np


class NamedValues:
    """The lines of one fixture file, collected in order and written at the end."""

    def __init__(self):
        self.lines = []

    def put(self, name, values):
        values = np.asarray(values)
        if np.iscomplexobj(values):
            flat = np.column_stack([values.real.ravel(order="F"), values.imag.ravel(order="F")]).ravel()
        else:
            flat = values.ravel(order="F")
        self.lines.append(name + " " + " ".join(repr(float(v)) for v in flat))

    def write(self, path):
        """Writes the file whole or not at all: a failed run leaves the previous file."""
        directory = os.path.dirname(os.path.abspath(path))
        handle, temporary = tempfile.mkstemp(dir=directory, prefix=".", suffix=".tmp")
        try:
            with os.fdopen(handle, "w") as out:
                out.write("\n".join(self.lines) + "\n")
            mask = os.umask(0)
            os.umask(mask)
            os.chmod(temporary, 0o666 & ~mask)
            os.replace(temporary, path)
        except BaseException:
            os.unlink(temporary)
            raise
