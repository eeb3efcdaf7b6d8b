#!/usr/bin/env bash
# Sets up, builds the plug-in, installs it into ~/.vst3 and renders a demo signal through it the
# way a host loads it. The rendered files land in out/demo.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$root/scripts/build.sh" --target KARVELON_VST3 karvelon-render

bundle="$root/build/processor/KARVELON_artefacts/Release/VST3/KARVELON.vst3"
installed="$HOME/.vst3/KARVELON.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$installed"
cp -r "$bundle" "$installed"
echo "installed $installed"

render="$root/build/tools/karvelon-render"
"$render" --plugin "$installed" --describe
"$render" --plugin "$installed" --demo "$root/out/demo"
