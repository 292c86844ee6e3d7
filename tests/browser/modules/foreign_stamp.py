#!/usr/bin/env python3
"""The HTTP module as another build of the program makes it: the same code under another stamp.

Usage: foreign_stamp.py MODULE OUTPUT

Copies MODULE to OUTPUT with every build stamp in it replaced by one no build gives (all zeros),
so that the copy differs from this build's module in nothing but the stamp.
"""

import os
import re
import sys

module, output = sys.argv[1:]
data = open(module, "rb").read()
stamp = re.compile(rb"zantro-build-stamp:[0-9a-f]{64}")
foreign, count = stamp.subn(b"zantro-build-stamp:" + b"0" * 64, data)
if count == 0 or foreign == data:
    sys.exit(f"foreign_stamp: no build stamp to replace in {module}")
os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
open(output, "wb").write(foreign)
