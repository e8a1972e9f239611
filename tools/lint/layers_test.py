#!/usr/bin/env python3
"""The layering check on a small tree with one include per file: each case is a file, the
line it holds, and the finding expected (None: the include is allowed)."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layers  # noqa: E402

# Headers the cases include; each exists in the tree.
HEADERS = ["common/Error.h", "link/Tsigs.h", "link/posix/SerialPort.h", "engine/Prikazy.h", "app/LinkSettings.h",
           "app/window/Console.h", "station/Frame.h", "tests/support/PtyStation.h"]

CASES = [
    # The layers, one way down.
    ("common/A.cpp", '#include "common/Error.h"', None),
    ("common/B.cpp", '#include "link/Tsigs.h"', "common/ includes link/Tsigs.h"),
    ("link/A.cpp", '#include "common/Error.h"', None),
    ("link/B.cpp", '#include "engine/Prikazy.h"', "link/ includes engine/Prikazy.h"),
    ("link/posix/C.cpp", '#include "SerialPort.h"', None),
    ("engine/A.cpp", '#include "link/posix/SerialPort.h"', None),
    ("engine/B.cpp", '#include "../app/LinkSettings.h"', "engine/ includes app/LinkSettings.h"),
    ("engine/C.h", "  #  include <app/LinkSettings.h>", "engine/ includes app/LinkSettings.h"),
    ("station/A.cpp", '#include "common/Error.h"', None),
    ("station/B.cpp", '#include "link/Tsigs.h"', "station/ includes link/Tsigs.h"),
    ("app/A.cpp", '#include "engine/Prikazy.h"', None),
    ("app/B.cpp", '#include "tests/support/PtyStation.h"', "app/ includes tests/support/PtyStation.h"),
    ("app/cli/C.cpp", '#include "app/window/Console.h"',
     "the batch front end includes the window: app/window/Console.h"),
    ("tests/engine/A.cpp", '#include "app/window/Console.h"', None),
    ("fuzz/A.cpp", '#include "station/Frame.h"', None),
    ("common/C.cpp", "// #include \"app/LinkSettings.h\"", None),
    ("common/D.cpp", "#include <vector>", None),
    # Qt, in the window and its tests only; moc's output counts as Qt.
    ("app/window/Main.cpp", "#include <QTimer>", None),
    ("app/Main.cpp", "#include <QTimer>", "Qt include <QTimer> outside the window's files"),
    ("app/window/Console.cpp", "#include <QtWidgets/QPlainTextEdit>", None),
    ("tests/gui/A.cpp", '#include "A.moc"', None),
    ("tests/load/GuiLoadTest.cpp", "#include <QtTest>", None),
    ("bench/gui/A.cpp", "#include <QTextBlock>", None),
    ("app/LinkSettings.cpp", "#include <QString>", "Qt include <QString> outside the window's files"),
    ("app/cli/A.cpp", "#include <QtCore>", "Qt include <QtCore> outside the window's files"),
    ("engine/D.cpp", "#include <QtCore/QObject>", "Qt include <QtCore/QObject> outside the window's files"),
    ("tests/engine/B.cpp", '#include "B.moc"', "Qt include <B.moc> outside the window's files"),
]


class LayersTest(unittest.TestCase):
    def test_cases(self):
        with tempfile.TemporaryDirectory() as root:
            def write(path, text):
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                    f.write(text)

            for h in HEADERS:
                write(h, "#pragma once\n")
            for path, line, _ in CASES:
                write(path, "// first line\n" + line + "\n")

            expected = sorted(f"{path}:2: {what}" for path, _, what in CASES if what)
            self.assertEqual(sorted(layers.check(root)), expected)


if __name__ == "__main__":
    unittest.main()
