#!/usr/bin/env bash
# Makes the README's picture of the editor, docs/editor.png: the CLAP plug-in's editor as the test host
# embeds it on an X server of its own (Xvfb), its pixels read back right after a click on Reverse. Run it
# after changing what the editor shows. Usage: docs/update-editor-picture.sh BUILD-FOLDER (a Linux build
# with the tests).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
VORNELIO_EDITOR_PICTURE="$here/editor.png" "$build/tests/editor/clap_editor_tests" \
    --gtest_filter='Scales/ClapEditorAtScale.AClickOnReverseReversesTheLoopAtTheNextBlock/0'
ls -l "$here/editor.png"
