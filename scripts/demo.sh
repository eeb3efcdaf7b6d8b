#!/usr/bin/env bash
# Sets up, builds the plug-in in both formats, installs the bundles and the factory presets into
# ~/.vst3 and ~/.lv2 (where Linux hosts look for them) and renders a demo signal through the VST3
# the way a host loads it.
# The rendered files land in out/demo.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$root/scripts/build.sh" --target KARVELON_VST3 KARVELON_LV2 karvelon-render karvelon_preset_files

artefacts="$root/build/processor/KARVELON_artefacts/Release"
install_bundle() {
  local bundle="$1" folder="$2"
  local installed="$folder/$(basename "$bundle")"
  mkdir -p "$folder"
  rm -rf "$installed"
  cp -r "$bundle" "$installed"
  echo "installed $installed"
}
install_bundle "$artefacts/VST3/KARVELON.vst3" "$HOME/.vst3"
install_bundle "$artefacts/LV2/KARVELON.lv2" "$HOME/.lv2"
presets="$root/build/presets/files"
install_bundle "$presets/lv2/KARVELON-presets.lv2" "$HOME/.lv2"
# Preset files one by one: the folder also holds the presets a host saved for the user.
preset_folder="$HOME/.vst3/presets/Dravo Audio/KARVELON"
mkdir -p "$preset_folder"
cp "$presets"/vst3/*.vstpreset "$preset_folder/"
echo "installed the VST3 presets in $preset_folder"
installed="$HOME/.vst3/KARVELON.vst3"

render="$root/build/tools/karvelon-render"
"$render" --plugin "$installed" --describe
"$render" --plugin "$installed" --demo "$root/out/demo"
