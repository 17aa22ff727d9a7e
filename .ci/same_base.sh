# same_base.sh -- sourced by windows.sh and cross.sh: the same bases linked
# by the x86-64 Linux build and by another build end byte-identical. One
# generated JAM base, Squish base, *.MSG directory and Hudson base (boards
# 1 to 4 linked) of realistic threads are copied once per side and linked
# there by that side's program.
#
#   same_base_prepare ROOT BUILD   sets `linux` (the x86-64 programs:
#                                  build/release, or a small reference build)
#                                  and `same` (BUILD/same-base), and generates
#                                  the bases
#   same_base_link SIDE MAPPER PROGRAM...
#                                  links the side's copy; MAPPER names a
#                                  function that turns a path into the form
#                                  the program takes (same_base_path: as it
#                                  is); its report goes to $same/SIDE.out
#   same_base_compare WHO REFERENCE SIDE
#                                  fails (naming WHO) unless the reference
#                                  side linked something and both sides hold
#                                  the same bytes

same_base_prepare() {
  local root=$1 build=$2
  linux="$root/build/release"
  if [[ ! -x "$linux/quillmar" || ! -x "$linux/qmgen" ]]; then
    linux="$root/build/linux-reference"
    cmake -S "$root" -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMAR_TESTS=OFF \
      -DQUILLMAR_BENCHMARKS=OFF >/dev/null
    cmake --build "$linux" -j "${jobs:-$(nproc)}" --target quillmar qmgen catalogue
  fi
  same="$build/same-base"
  rm -rf "$same"
  mkdir -p "$same/generated"
  "$linux/qmgen" jam "$same/generated/echo" 5000 --days 20 --seed 11 >/dev/null
  "$linux/qmgen" squish "$same/generated/squish" 3000 --days 20 --seed 13 >/dev/null
  "$linux/qmgen" msg "$same/generated/netmail" 300 --seed 12 >/dev/null
  mkdir -p "$same/generated/hmb"
  "$linux/qmgen" hudson "$same/generated/hmb" 2000 --boards 4 --days 20 --seed 14 >/dev/null
}

same_base_path() { printf '%s' "$1"; }

same_base_link() {
  local side=$1 mapper=$2
  shift 2
  cp -r "$same/generated" "$same/$side"
  cp "$linux/quillmar.lng" "$same/$side/"
  local dir="$same/$side/"
  local hmb boards=()
  hmb=$("$mapper" "${dir}hmb/")
  for board in 1 2 3 4; do boards+=(/HB "$board,$hmb"); done
  "$@" /basedir "$("$mapper" "$dir")" /BN "$("$mapper" "${dir}echo")" \
    /SQ "$("$mapper" "${dir}squish")" /MP "$("$mapper" "${dir}netmail/")" "${boards[@]}" \
    >"$same/$side.out"
}

same_base_compare() {
  local who=$1 reference=$2 side=$3 file
  for file in echo.jhr squish.sqd hmb/MSGHDR.BBS; do
    if cmp -s "$same/generated/$file" "$same/$reference/$file"; then
      echo "$who: the $reference build linked nothing in the generated $file" >&2
      return 1
    fi
  done
  for file in echo.jhr echo.jdx echo.jdt echo.jlr squish.sqd squish.sqi netmail hmb; do
    if ! diff -r "$same/$reference/$file" "$same/$side/$file" >/dev/null; then
      echo "$who: $file differs between the $reference and the $side build" >&2
      return 1
    fi
  done
}
