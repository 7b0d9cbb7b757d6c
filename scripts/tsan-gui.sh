#!/usr/bin/env bash
# The window's run control under ThreadSanitizer: builds the run-control GUI test with
# -fsanitize=thread and runs it offscreen. Qt itself is not instrumented; tests/gui/tsan.supp
# keeps its internals out of the report, so what remains is the program's own code.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset tsan >/dev/null
cmake --build --preset tsan --parallel "$(nproc)" --target gui_test_run_control
ctest --test-dir build-tsan -R '^gui_test_run_control$' --output-on-failure
