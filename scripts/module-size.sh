#!/usr/bin/env bash
# The module's size, from its linker map: bytes per PE section (as stored in the file),
# bytes per layer library (the input sections each library put into the image), the room
# left under the limit within which a translation table appended after the module is
# found, and the largest functions. The last line is the summary that the test log keeps.
#   scripts/module-size.sh [MODULE.exe [MAP]]   (default: build/win32/vuksfx.exe and its map)
set -euo pipefail
cd "$(dirname "$0")/.."
exe=${1:-build/win32/vuksfx.exe}
map=${2:-$(dirname "$exe")/vuksfx.map}
limit=130816
for f in "$exe" "$map"; do
  [ -f "$f" ] || { echo "module-size: $f is missing (build the win32 preset first)" >&2; exit 2; }
done
size=$(stat -c %s "$exe")
objdump=$(command -v i686-w64-mingw32-objdump || command -v objdump)
# (section names carry no leading underscore: the native demangler reads them)
cxxfilt=$(command -v c++filt || echo cat)

echo "== sections (bytes in the file, padded to the file alignment)"
"$objdump" -h "$exe" | awk 'function hex(s,   i, c, n) { n = 0; s = tolower(s); sub(/^0x/, "", s)
      for (i = 1; i <= length(s); i++) { c = index("0123456789abcdef", substr(s, i, 1)); n = n * 16 + c - 1 }
      return n }
    $1 ~ /^[0-9]+$/ && $2 != ".bss" {
    printf "  %-10s %7d  (%d used)\n", $2, hex($3) + (512 - hex($3) % 512) % 512, hex($3) }'

# Map lines: " SECTION ADDR SIZE FILE", or a long section name on its own line and
# "ADDR SIZE FILE" on the next. Only input sections inside an output section of the image
# count (not the discarded ones listed before the memory map).
parse_map() {
  awk '
    function hex(s,   i, c, n) { n = 0; s = tolower(s); sub(/^0x/, "", s)
        for (i = 1; i <= length(s); i++) { c = index("0123456789abcdef", substr(s, i, 1)); n = n * 16 + c - 1 }
        return n }
    /^Linker script and memory map/ { inmap = 1; next }
    !inmap { next }
    /^\.(stab|debug|zdebug)/ { inmap = 0; next }
    /^ \.[^ ]+$/ { pending = $1; next }
    {
      sec = ""; addr = ""; sz = ""; file = ""
      if ($0 ~ /^ \.[^ ]+ +0x/ && NF >= 4) { sec = $1; addr = $2; sz = $3; file = $4 }
      else if (pending != "" && $1 ~ /^0x/ && NF >= 3 && $3 !~ /^0x/) { sec = pending; addr = $1; sz = $2; file = $3 }
      pending = ""
      if (sec == "" || hex(sz) == 0 || hex(addr) == 0) next
      print sec, hex(sz), file
    }' "$map"
}

# The module is compiled as one unit (cmake/module.cmake), so the map knows no layers: its
# functions are given the layer whose library (built beside it from the same sources)
# defines a function of the same name. Data, and code no library names, count apart.
layers=$(dirname "$exe")
nm=$(command -v i686-w64-mingw32-nm || command -v nm)
symbol_layers() {
  local lib layer name base file
  for lib in "$layers"/libvuk_*.a; do
    [ -f "$lib" ] || continue
    layer=${lib##*/libvuk_}
    layer=${layer%.a}
    "$nm" --defined-only "$lib" 2>/dev/null |
      awk -v layer="$layer" '$2 ~ /^[TtWw]$/ { n = $3; sub(/^_/, "", n); sub(/@[0-9]+$/, "", n); print "S", n, layer }'
  done
  # What the libraries inlined everywhere or keep under another name: the layer whose
  # folder defines a function of that name (a definition starts in the first column), or
  # "module" for the module's own top.
  parse_map | awk '$1 ~ /^\.text\$/ { n = substr($1, 7); sub(/\..*/, "", n); print n }' | sort -u |
    while read -r name; do
      base=$(echo "$name" | "$cxxfilt" | sed 's/(.*//; s/.*:://; s/<.*//; s/.* //')
      file=$({ grep -rlE "^[A-Za-z].*\b$base\(" src --include=*.cpp || true; } | grep -v '^src/\(tools\|pack\)/' | head -1 || true)
      [ -n "$file" ] || continue
      layer=${file#src/}
      layer=${layer%%/*}
      echo "F $name $layer"
    done
}
echo "== code and data per layer (bytes of input sections stored in the file)"
{ symbol_layers; parse_map | sed 's/^/M /'; } | awk '
  $1 == "S" { if (!($2 in layerOf)) layerOf[$2] = $3; next }
  $1 == "F" { if (!($2 in layerOf)) layerOf[$2] = $3; next }
  {
    sec = $2; bytes = $3; file = $4
    if (sec ~ /^\.bss/) next   # zero-filled at load: no bytes in the file
    if (sec ~ /^\.rsrc/) lib = "resources"
    else if (file ~ /libvuk_[a-z]+\.a\(/) { lib = file; sub(/.*libvuk_/, "", lib); sub(/\.a\(.*/, "", lib) }
    else if (file ~ /libgcc/) lib = "libgcc"
    else if (file ~ /libstdc\+\+/) lib = "libstdc++"
    else if (file ~ /objects\.a\(|CMakeFiles\/vuksfx/) {
      lib = "data"
      if (sec ~ /^\.text\$/) {
        fn = substr(sec, 7); sub(/\..*/, "", fn)
        lib = (fn in layerOf) ? layerOf[fn] : "other-code"
      } else if (sec ~ /^\.text/) lib = "other-code"
    }
    else lib = "system imports"
    kind = (sec ~ /^\.text/) ? "code" : (sec ~ /^\.idata/ ? "imports" : "data")
    total[lib] += bytes; byKind[lib, kind] += bytes
  }
  END {
    for (l in total)
      printf "  %-15s %7d  (code %d, data %d, imports %d)\n", l, total[l], byKind[l, "code"], byKind[l, "data"], byKind[l, "imports"]
  }' | sort -k2,2nr
echo "== largest functions"
parse_map | awk '$1 ~ /^\.text\$/ { name = substr($1, 7); print $2, name }' | sort -nr | sed -n 1,15p |
  while read -r bytes name; do printf '  %6d  %s\n' "$bytes" "$(echo "$name" | "$cxxfilt")"; done

room=$((limit - size))
echo "module-size: $exe $size bytes, $room bytes of room under $limit"
