#!/usr/bin/env bash
# Installs KARVELON from the unpacked portable archive this script sits in: the VST3 and LV2
# plug-ins, their factory presets, karvelon-render with its report script, its manual page and
# documents.
#
# Every file installed and every folder the installation had to create is listed in
# <datadir>/karvelon/install-manifest; a later run replaces exactly that, and --uninstall removes
# exactly that (folders only when empty), so nothing else in the user's folders is ever touched.
# Bundles are assembled in a hidden sibling folder and renamed into place, so a host never sees
# one half-copied.

# Started as "sh install.sh": what follows needs bash.
if [ -z "${BASH_VERSION:-}" ]; then exec bash "$0" "$@"; fi

set -euo pipefail
umask 022
# ldd's "not found" and the sort order of the manifest must not depend on the user's locale.
export LC_ALL=C

usage() {
  cat <<'EOF'
usage: install.sh [--system | --prefix DIR] [--uninstall]

Installs KARVELON for the current user (the default):
  ~/.vst3/KARVELON.vst3           VST3 plug-in
  ~/.lv2/KARVELON.lv2             LV2 plug-in
  ~/.lv2/KARVELON-presets.lv2     its factory presets
  ~/.vst3/presets/Dravo Audio/KARVELON
                                  the VST3's factory presets
  ~/.local/bin/karvelon-render    command-line renderer
  ~/.local/share/karvelon         its report script
  ~/.local/share/man/man1         its manual page
  ~/.local/share/doc/karvelon     documents

options:
  --system       install for all users under /usr/local (needs root): lib/vst3, lib/lv2,
                 share/vst3/presets, bin, share/karvelon, share/man/man1, share/doc/karvelon
  --prefix DIR   as --system, under DIR instead of /usr/local
  --uninstall    remove what this script installed there, and nothing else
  -h, --help     show this help
EOF
}

say() { printf '%s\n' "$*"; }
warn() { printf 'install.sh: warning: %s\n' "$*" >&2; }
die() { printf 'install.sh: %s\n' "$*" >&2; exit 1; }
usage_error() { printf 'install.sh: %s\n' "$*" >&2; usage >&2; exit 2; }

# ---------------------------------------------------------------------------------------------
# Options

mode=user prefix="" uninstall=0
while [ $# -gt 0 ]; do
  case $1 in
    -h|--help) usage; exit 0 ;;
    --system) [ "$mode" = user ] || usage_error "--system and --prefix exclude each other"; mode=system ;;
    --prefix|--prefix=*)
      [ "$mode" = user ] || usage_error "--system and --prefix exclude each other"
      if [ "$1" = --prefix ]; then
        [ $# -ge 2 ] || usage_error "--prefix needs a folder"
        shift
        prefix=$1
      else
        prefix=${1#--prefix=}
      fi
      [ -n "$prefix" ] || usage_error "--prefix needs a folder"
      mode=prefix ;;
    --uninstall) uninstall=1 ;;
    *) usage_error "unknown option: $1" ;;
  esac
  shift
done

# ---------------------------------------------------------------------------------------------
# Paths

# $1 made absolute, with ".", ".." and repeated or trailing slashes resolved without following
# links, so that the paths recorded in the manifest have a single spelling.
normalize() {
  local path=$1 part out=""
  local -a parts
  [[ $path == /* ]] || path="$PWD/$path"
  IFS=/ read -r -a parts <<< "$path"
  for part in "${parts[@]}"; do
    case $part in
      ''|.) ;;
      ..) out=${out%/*} ;;
      *) out="$out/$part" ;;
    esac
  done
  printf '%s\n' "${out:-/}"
}

# A line break would split a manifest entry in two.
plain_path() {
  [[ $2 != *[[:cntrl:]]* ]] || die "$1 contains a control character; choose another folder"
}

case $mode in
  user)
    [[ ${HOME:-} == /* ]] || die "HOME is not set to an absolute path; cannot install for the current user"
    plain_path HOME "$HOME"
    base=$(normalize "$HOME")
    where=$base
    [ "$base" != / ] || base=""
    vst3_dir=$base/.vst3 lv2_dir=$base/.lv2 bin_dir=$base/.local/bin data_dir=$base/.local/share
    vst3_presets_dir=$base/.vst3/presets ;;
  system|prefix)
    [ "$mode" = system ] && prefix=/usr/local
    plain_path "the prefix" "$prefix"
    base=$(normalize "$prefix")
    where=$base
    [ "$base" != / ] || base=""
    vst3_dir=$base/lib/vst3 lv2_dir=$base/lib/lv2 bin_dir=$base/bin data_dir=$base/share
    vst3_presets_dir=$base/share/vst3/presets ;;
esac
share_dir=$data_dir/karvelon
man_dir=$data_dir/man/man1
doc_dir=$data_dir/doc/karvelon
manifest=$share_dir/install-manifest
# Where VST3 hosts on Linux look for a plug-in's presets: a folder per maker and plug-in.
preset_dir="$vst3_presets_dir/Dravo Audio/KARVELON"

# What is installed: archive path -> installed path. A folder is installed whole, as a bundle.
item_names=("VST3 plug-in" "LV2 plug-in" "LV2 presets" "karvelon-render" "report script" "manual page" "documents")
item_src=(KARVELON.vst3 KARVELON.lv2 KARVELON-presets.lv2 bin/karvelon-render share/karvelon/analysis_report.py
          share/man/man1/karvelon-render.1 share/doc/karvelon)
item_dst=("$vst3_dir/KARVELON.vst3" "$lv2_dir/KARVELON.lv2" "$lv2_dir/KARVELON-presets.lv2" "$bin_dir/karvelon-render"
          "$share_dir/analysis_report.py" "$man_dir/karvelon-render.1" "$doc_dir")
# The VST3 presets go one file at a time, not as a folder replaced whole: hosts save the user's
# own presets for KARVELON in the same folder, and those are never touched.
here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
for preset in "$here"/vst3-presets/*.vstpreset; do
  [ -f "$preset" ] || continue
  item_names+=("") # shown once, as the folder
  item_src+=("vst3-presets/${preset##*/}")
  item_dst+=("$preset_dir/${preset##*/}")
done
# The folders the items go in; those of them (and of their parents) that do not exist yet are
# created and recorded, so that uninstalling can remove them again once empty.
containers=("$vst3_dir" "$lv2_dir" "$preset_dir" "$bin_dir" "$share_dir" "$man_dir" "${doc_dir%/*}")

# Whether the manifest may name $1 as kind $2 (d: folder, f: file): only paths inside what this
# layout installs, and folders on the way to it. Anything else in a manifest means it was not
# written by this script for this place, and nothing is removed on its word.
owned() {
  local path=$1 kind=$2 root
  [[ $path != *[[:cntrl:]]* ]] && [ "$(normalize "$path")" = "$path" ] || return 1
  for root in "${item_dst[@]}" "$share_dir"; do
    [[ $path == "$root" || $path == "$root"/* ]] && return 0
  done
  # Factory presets of any version, so that an update or an uninstall by a later archive with
  # other presets can still take away an earlier one's.
  [[ $kind == f && $path == "$preset_dir"/*.vstpreset && $path != "$preset_dir"/*/* ]] && return 0
  if [ "$kind" = d ]; then
    for root in "${containers[@]}"; do
      [[ $root == "$path" || $root == "$path"/* ]] && return 0
    done
  fi
  return 1
}

exists() { [ -e "$1" ] || [ -L "$1" ]; }

# ---------------------------------------------------------------------------------------------
# The manifest of an earlier installation

declare -A old_kind=()
old_version=""

# Reads the manifest into old_kind; fails when there is none.
read_manifest() {
  local line path n=0
  exists "$manifest" || return 1
  if [ ! -f "$manifest" ] || [ -L "$manifest" ]; then
    die "$manifest is not a regular file; not touching anything"
  fi
  while IFS= read -r line || [ -n "$line" ]; do
    n=$((n + 1))
    case $line in
      '#'*|'') continue ;;
      'version '*) old_version=${line#version }; continue ;;
      'd '*|'f '*) path=${line#? } ;;
      *) die "$manifest, line $n, is not a manifest entry; not touching anything" ;;
    esac
    owned "$path" "${line%% *}" ||
      die "$manifest, line $n, names $path, which this script does not install here; not touching anything"
    old_kind[$path]=${line%% *}
  done < "$manifest"
}

# Version $2 and entries one a line, "d PATH" or "f PATH", sorted, from the associative array named $1.
manifest_text() {
  local -n kinds=$1
  local path
  say "# KARVELON install manifest: the files install.sh installed here and the folders it created."
  say "version $2"
  if [ ${#kinds[@]} -gt 0 ]; then
    while IFS= read -r -d '' path; do
      say "${kinds[$path]} $path"
    done < <(printf '%s\0' "${!kinds[@]}" | sort -z)
  fi
}

# ---------------------------------------------------------------------------------------------
# Temporary files, and putting back a bundle moved aside if the run stops half-way

tmp_paths=()
restore_from="" restore_to="" changing=0
cleanup() {
  local status=$? path
  if [ -n "$restore_from" ] && ! exists "$restore_to"; then
    mv -T -- "$restore_from" "$restore_to" || warn "the earlier $restore_to is kept in $restore_from"
  fi
  for path in "${tmp_paths[@]}"; do
    [ -n "$restore_from" ] && [[ $restore_from == "$path"/* ]] && exists "$restore_from" && continue
    rm -rf -- "$path"
  done
  if [ "$status" -ne 0 ] && [ "$changing" = 1 ]; then
    printf 'install.sh: stopped half-way; every bundle is either the earlier one or the new one, whole.\n' >&2
    printf 'Run install.sh again once the cause above is dealt with, or remove it with --uninstall.\n' >&2
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Fails with a clear message unless the nearest existing folder at or above $1 is writable.
need_writable() {
  local path=$1
  while ! exists "$path"; do path=$(dirname -- "$path"); done
  [ -d "$path" ] || die "$path is in the way: it is not a folder"
  if [ ! -w "$path" ]; then
    if [ "$mode" = user ]; then
      die "cannot write to $path; nothing was changed"
    else
      die "cannot write to $path: installing in $where needs root (run it with sudo); nothing was changed"
    fi
  fi
}

# ---------------------------------------------------------------------------------------------
# Uninstalling

if [ "$uninstall" = 1 ]; then
  if ! read_manifest; then
    say "KARVELON is not installed in $where."
    exit 0
  fi
  need_writable "$share_dir"
  for path in "${!old_kind[@]}"; do
    if exists "$path"; then need_writable "$(dirname -- "$path")"; fi
  done
  for path in "${!old_kind[@]}"; do
    [ "${old_kind[$path]}" = f ] || continue
    if [ -L "$path" ] || [ -f "$path" ]; then
      rm -f -- "$path"
    elif exists "$path"; then
      warn "kept $path: it is no longer the file that was installed"
    fi
  done
  rm -f -- "$manifest"
  [ ${#old_kind[@]} -gt 0 ] || { say "Removed KARVELON${old_version:+ $old_version} from $where."; exit 0; }
  # Children sort after their parents, so in reverse order each folder comes before its parent.
  while IFS= read -r -d '' path; do
    if [ "${old_kind[$path]}" != d ] || [ ! -d "$path" ] || [ -L "$path" ]; then continue; fi
    if ! rmdir -- "$path" 2>/dev/null; then
      owned "$path" f && say "Kept $path: it holds files that KARVELON did not install."
    fi
  done < <(printf '%s\0' "${!old_kind[@]}" | sort -rz)
  say "Removed KARVELON${old_version:+ $old_version} from $where."
  exit 0
fi

# ---------------------------------------------------------------------------------------------
# Installing: what the archive holds

[ -f "$here/VERSION" ] || die "$here/VERSION is missing: run the install.sh of an unpacked KARVELON archive"
IFS= read -r version < "$here/VERSION" || [ -n "$version" ] || die "$here/VERSION is empty"
[[ $version =~ ^[A-Za-z0-9][A-Za-z0-9.+~-]*$ ]] || die "$here/VERSION does not hold a version"
for i in "${!item_src[@]}"; do
  src=$here/${item_src[$i]}
  if [ -L "$src" ] || { [ ! -f "$src" ] && [ ! -d "$src" ]; }; then
    die "the archive is incomplete: $src is missing"
  fi
done

# The mode an installed copy of $1 gets: executables 0755, everything else 0644.
file_mode() {
  local bits
  bits=$(stat -c %a -- "$1")
  if (( 8#$bits & 8#100 )); then echo 755; else echo 644; fi
}

# Whether $2 is already what installing $1 would make it.
same_entry() {
  local src=$1 dst=$2
  if [ -L "$src" ]; then
    [ -L "$dst" ] && [ "$(readlink -- "$src")" = "$(readlink -- "$dst")" ]
    return
  fi
  [ ! -L "$dst" ] || return 1
  if [ -d "$src" ]; then
    [ -d "$dst" ] && [ "$(stat -c %a -- "$dst")" = 755 ]
  else
    [ -f "$dst" ] && [ "$(stat -c %a -- "$dst")" = "$(file_mode "$src")" ] && cmp -s -- "$src" "$dst"
  fi
}

count_entries() {
  local n=0 _
  while IFS= read -r -d '' _; do n=$((n + 1)); done < <(find "$1" -print0)
  echo "$n"
}

# ---------------------------------------------------------------------------------------------
# Installing: the plan, made before anything is changed

read_manifest || true
declare -A new_kind=()
changed=()          # indices of the items to (re)install
conflicts=()

for i in "${!item_src[@]}"; do
  src=$here/${item_src[$i]} dst=${item_dst[$i]} same=1
  if [ -d "$src" ]; then
    while IFS= read -r -d '' entry; do
      [[ $entry != *[[:cntrl:]]* ]] || die "the archive is damaged: $entry"
      target=$dst${entry#"$src"}
      if [ -d "$entry" ] && [ ! -L "$entry" ]; then new_kind[$target]=d; else new_kind[$target]=f; fi
      if [ "$same" = 1 ] && ! same_entry "$entry" "$target"; then same=0; fi
    done < <(find "$src" -print0)
    if exists "$dst"; then
      if [ "${old_kind[$dst]:-}" != d ] || [ -L "$dst" ] || [ ! -d "$dst" ]; then
        conflicts+=("$dst")
      else
        # A bundle is replaced whole, so it may hold nothing the manifest does not know of.
        while IFS= read -r -d '' entry; do
          if [ -d "$entry" ] && [ ! -L "$entry" ]; then kind=d; else kind=f; fi
          if [ "${old_kind[$entry]:-}" != "$kind" ]; then conflicts+=("$entry"); fi
        done < <(find "$dst" -print0)
        if [ "$same" = 1 ] && [ "$(count_entries "$src")" != "$(count_entries "$dst")" ]; then same=0; fi
      fi
    fi
  else
    new_kind[$dst]=f
    same_entry "$src" "$dst" || same=0
    if exists "$dst" && { [ "${old_kind[$dst]:-}" != f ] || { [ -d "$dst" ] && [ ! -L "$dst" ]; }; }; then
      conflicts+=("$dst")
    fi
  fi
  [ "$same" = 1 ] || changed+=("$i")
done

if [ ${#conflicts[@]} -gt 0 ]; then
  printf 'install.sh: not installed, nothing was changed: these are in the way and were not installed by this script:\n' >&2
  printf '  %s\n' "${conflicts[@]}" >&2
  printf 'Move them away (or uninstall the KARVELON they belong to) and run install.sh again.\n' >&2
  exit 1
fi

# Folders to create, and those created by an earlier run, which stay recorded as ours.
create=()
for dir in "${containers[@]}"; do
  path=$dir
  while ! exists "$path"; do create+=("$path"); path=$(dirname -- "$path"); done
  [ -d "$path" ] || die "$path is in the way: it is not a folder"
done
for path in "${create[@]}"; do new_kind[$path]=d; done
for path in "${!old_kind[@]}"; do
  [ "${old_kind[$path]}" = d ] || continue
  for dir in "${containers[@]}"; do
    if [[ $dir == "$path" || $dir == "$path"/* ]]; then new_kind[$path]=d; break; fi
  done
done

# What the earlier version installed and this one does not.
stale=()
for path in "${!old_kind[@]}"; do
  [ -n "${new_kind[$path]:-}" ] || stale+=("$path")
done

show_places() {
  local i
  for i in "${!item_names[@]}"; do
    [ -z "${item_names[$i]}" ] || printf '  %-16s %s\n' "${item_names[$i]}" "${item_dst[$i]}"
  done
  printf '  %-16s %s\n' "VST3 presets" "$preset_dir"
}

# Tells which installed binaries lack shared libraries on this system; the archive does not carry
# the libraries every distribution has its own package of.
check_libraries() {
  command -v ldd >/dev/null 2>&1 || return 0
  local file lib arrow rest missing
  for file in "$bin_dir/karvelon-render" "$vst3_dir/KARVELON.vst3/Contents/x86_64-linux/KARVELON.so" \
              "$lv2_dir/KARVELON.lv2/libKARVELON.so"; do
    [ -f "$file" ] || continue
    missing=()
    while read -r lib arrow rest; do
      if [ "$arrow" = "=>" ] && [[ $rest == "not found"* ]]; then missing+=("$lib"); fi
    done < <(ldd "$file" 2>/dev/null || true)
    if [ ${#missing[@]} -gt 0 ]; then
      warn "$file cannot find these shared libraries: ${missing[*]}." \
           "Install them with your distribution's package manager (libebur128.so.1, for example," \
           "comes with the package named libebur128)."
    fi
  done
}

path_hint() {
  [ "$mode" = user ] || return 0
  case ":${PATH:-}:" in
    *":$bin_dir:"*|*":$bin_dir/:"*) ;;
    *) say "Note: $bin_dir is not on your PATH; to run karvelon-render by name, add it, for example"
       say "      with this line in ~/.profile:  PATH=\"\$HOME/.local/bin:\$PATH\"" ;;
  esac
}

if [ ${#changed[@]} -eq 0 ] && [ ${#stale[@]} -eq 0 ] &&
   [ -f "$manifest" ] && cmp -s -- "$manifest" <(manifest_text new_kind "$version"); then
  say "KARVELON $version is already installed in $where; nothing was changed:"
  show_places
  path_hint
  check_libraries
  exit 0
fi

# ---------------------------------------------------------------------------------------------
# Installing: the changes

for dir in "${containers[@]}"; do need_writable "$dir"; done
for path in "${stale[@]}"; do
  if exists "$path"; then need_writable "$(dirname -- "$path")"; fi
done

write_manifest() {
  local tmp
  tmp=$(mktemp -- "$share_dir/.install-manifest.XXXXXX")
  tmp_paths+=("$tmp")
  manifest_text "$1" "$2" > "$tmp"
  chmod 0644 -- "$tmp"
  mv -fT -- "$tmp" "$manifest"
}

# A bundle is copied next to where it goes and renamed into place; the one it replaces is moved
# aside first and deleted only once the new one is there.
install_folder() {
  local src=$1 dst=$2 parent name stage aside=""
  parent=$(dirname -- "$dst") name=$(basename -- "$dst")
  stage=$(mktemp -d -- "$parent/.$name.new.XXXXXX")
  tmp_paths+=("$stage")
  cp -R -- "$src" "$stage/$name"
  find "$stage/$name" -type d -exec chmod 0755 {} +
  find "$stage/$name" -type f -perm -u=x -exec chmod 0755 {} +
  find "$stage/$name" -type f ! -perm -u=x -exec chmod 0644 {} +
  if exists "$dst"; then
    aside=$(mktemp -d -- "$parent/.$name.old.XXXXXX")
    tmp_paths+=("$aside")
    mv -T -- "$dst" "$aside/$name"
    restore_from=$aside/$name restore_to=$dst
  fi
  mv -T -- "$stage/$name" "$dst"
  restore_from="" restore_to=""
  rm -rf -- "$stage" ${aside:+"$aside"}
}

install_file() {
  local src=$1 dst=$2 stage
  stage=$(mktemp -- "$(dirname -- "$dst")/.$(basename -- "$dst").new.XXXXXX")
  tmp_paths+=("$stage")
  cp -- "$src" "$stage"
  chmod "$(file_mode "$src")" -- "$stage"
  mv -fT -- "$stage" "$dst"
}

for path in "${create[@]}"; do mkdir -p -- "$path"; done

# Until the run completes, the manifest names both the old and the new files, so that whatever
# an interrupted run leaves behind is still ours to replace or remove.
declare -A both_kind=()
for path in "${!old_kind[@]}"; do both_kind[$path]=${old_kind[$path]}; done
# shellcheck disable=SC2034  # read through the name given to write_manifest
for path in "${!new_kind[@]}"; do both_kind[$path]=${new_kind[$path]}; done
write_manifest both_kind "${old_version:-$version}"
changing=1

for i in "${changed[@]}"; do
  if [ -d "$here/${item_src[$i]}" ]; then
    install_folder "$here/${item_src[$i]}" "${item_dst[$i]}"
  else
    install_file "$here/${item_src[$i]}" "${item_dst[$i]}"
  fi
done

for path in "${stale[@]}"; do
  if [ "${old_kind[$path]}" = f ] && { [ -L "$path" ] || [ -f "$path" ]; }; then rm -f -- "$path"; fi
done
if [ ${#stale[@]} -gt 0 ]; then
  while IFS= read -r -d '' path; do
    if [ "${old_kind[$path]}" = d ] && [ -d "$path" ] && [ ! -L "$path" ]; then rmdir -- "$path" 2>/dev/null || true; fi
  done < <(printf '%s\0' "${stale[@]}" | sort -rz)
fi

write_manifest new_kind "$version"
changing=0

if [ -n "$old_version" ] && [ "$old_version" != "$version" ]; then
  say "Updated KARVELON $old_version to $version in $where:"
else
  say "Installed KARVELON $version in $where:"
fi
show_places
case $mode in
  user) place="" ;;
  system) place=" --system" ;;
  prefix) place=" --prefix $(printf '%q' "$where")" ;;
esac
say "To remove it: $(printf '%q' "$here/install.sh") --uninstall$place"
path_hint
check_libraries
