#!/usr/bin/env bash
# The same bytes from every build: the packaging stage's build is the first; a second one, which
# differs in folder, user, time, time zone, locale, umask and jobs, must give the same source
# package, .deb and -dbgsym package. Neither runs the tests, which the test command ran already.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
bash tools/reproducible.sh build-package
echo "reproducible: stage took $((SECONDS - start)) s"
