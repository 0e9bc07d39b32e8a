#!/usr/bin/env bash
# tools/web-sources.sh against an apt configuration of the test's own
# (APT_CONFIG): the deb-src entries it derives, its reuse of what was
# fetched, and what it says when a source cannot be had. Every fetch goes to
# this machine: a proxy on a closed port, or an index served on loopback.
set -euo pipefail
script=$(cd "$(dirname "$0")/../.." && pwd)/tools/web-sources.sh
command -v apt-get >/dev/null && command -v dpkg-query >/dev/null || exit 77
devs=(libwebp-dev libimagequant-dev libgif-dev libpng-dev zlib1g-dev libdeflate-dev)
declare -A source_of version_of
for dev in "${devs[@]}"; do
  info=$(dpkg-query -W -f='${Status} ${source:Package} ${source:Version}' "$dev" 2>/dev/null) || exit 77
  [[ "$info" == "install ok installed "* ]] || exit 77
  read -r _ _ _ source version <<<"$info"
  source_of[$dev]=$source
  version_of[$dev]=$version
done

work=$(mktemp -d)
server=
cleanup() {
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# A machine of the test's own: its apt.conf, sources and lists in ROOT.
# PROXY "closed" sends every fetch to a port where nothing listens.
machine() {
  local root=$1 proxy=$2
  mkdir -p "$root/etc/sources.list.d" "$root/etc/apt.conf.d" "$root/lists"
  {
    echo "Dir::Etc \"$root/etc/\";"
    echo "Dir::State::lists \"$root/lists/\";"
    # A refused fetch fails at once rather than after apt's pauses.
    echo 'Acquire::Retries "0";'
    if [ "$proxy" = closed ]; then
      echo 'Acquire::http::Proxy "http://127.0.0.1:9/";'
    else
      echo 'Acquire::http::Proxy::127.0.0.1 "DIRECT";'
    fi
  } >"$root/apt.conf"
}
run() {
  local root=$1
  shift
  status=0
  APT_CONFIG=$root/apt.conf "$script" "$@" >"$root/out" 2>"$root/err" || status=$?
}
said() {
  grep -qF -- "$2" "$1/err" || fail "$1: no \"$2\" in: $(cat "$1/err")"
}

# Derivation: Debian's one-line entries (by the machine's index, or a
# debian.org host) and every stanza of debian.sources that is switched on,
# as deb-src entries with their options and fields; all else left out.
m=$work/derive
machine "$m" closed
cat >"$m/etc/sources.list" <<'EOF'
# the machine's own
deb [arch=amd64 signed-by=/k.gpg] http://ftp.example.net/debian/ bookworm main contrib
deb-src [arch=amd64 signed-by=/k.gpg] http://ftp.example.net/debian/ bookworm main contrib
deb http://deb.debian.org/debian-security bookworm-security main
deb http://apt.example.com/debian stable main
deb http://apt.example.com/tools tools main
EOF
printf 'Origin: Debian\nSuite: bookworm\n' >"$m/lists/ftp.example.net_debian_dists_bookworm_InRelease"
printf 'Origin: Example\nSuite: stable\n' >"$m/lists/apt.example.com_debian_dists_stable_InRelease"
cat >"$m/etc/sources.list.d/debian.sources" <<'EOF'
# the machine's own
Types: deb
URIs: http://mirror.example.net/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://mirror.example.net/off
Suites: bookworm
Components: main
Enabled: no

types: deb deb-src
URIs: http://mirror.example.net/debian-security
Suites: bookworm-security
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD3K87ZM18gzyQZJD+w
 -----END PGP PUBLIC KEY BLOCK-----
EOF
run "$m" "$m/out-dir"
[ "$status" -eq 1 ] || fail "an unreachable mirror: status $status"
expected='deb-src [arch=amd64 signed-by=/k.gpg] http://ftp.example.net/debian/ bookworm main contrib
deb-src http://deb.debian.org/debian-security bookworm-security main'
[ "$(cat "$m/out-dir/apt/sources.list")" = "$expected" ] ||
  fail "one-line entries: $(cat "$m/out-dir/apt/sources.list")"
expected='Types: deb-src
URIs: http://mirror.example.net/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://mirror.example.net/debian-security
Suites: bookworm-security
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD3K87ZM18gzyQZJD+w
 -----END PGP PUBLIC KEY BLOCK-----'
[ "$(cat "$m/out-dir/apt/sources.list.d/debian.sources")" = "$expected" ] ||
  fail "deb822 stanzas: $(cat "$m/out-dir/apt/sources.list.d/debian.sources")"
said "$m" "the source index of the machine's Debian mirror cannot be read"
said "$m" "connect to the mirror and build again, or build without the page (ZOETRA_BUILD_WEB=OFF)"
for dev in "${devs[@]}"; do
  [ ! -e "$m/out-dir/${source_of[$dev]}" ] || fail "a tree of ${source_of[$dev]} after a failed fetch"
done

# A machine without a Debian entry.
m=$work/none
machine "$m" closed
echo 'deb http://apt.example.com/tools tools main' >"$m/etc/sources.list"
run "$m" "$m/out-dir"
[ "$status" -eq 1 ] || fail "no Debian entry: status $status"
said "$m" "the machine has no Debian entry to derive source entries from"

# What was fetched at the installed versions is built again without the
# mirror; a library whose installed version changed is fetched again.
m=$work/reuse
machine "$m" closed
echo 'deb http://deb.debian.org/debian bookworm main' >"$m/etc/sources.list"
for dev in "${devs[@]}"; do
  mkdir -p "$m/out-dir/${source_of[$dev]}/source"
  echo "${version_of[$dev]}" >"$m/out-dir/${source_of[$dev]}/version"
done
run "$m" "$m/out-dir"
[ "$status" -eq 0 ] || fail "fetched sources are not reused: $(cat "$m/err")"
[ ! -e "$m/out-dir/apt" ] || fail "the mirror was asked although every source was there"
run "$m" --stale "$m/out-dir"
[ "$status" -eq 0 ] || fail "--stale with every source there: status $status"
[ ! -s "$m/out" ] || fail "--stale with every source there named: $(cat "$m/out")"
echo 0.1-1 >"$m/out-dir/zlib/version"
run "$m" "$m/out-dir"
[ "$status" -eq 1 ] || fail "a changed version is not fetched again"
said "$m" "the source index of the machine's Debian mirror cannot be read"
[ -d "$m/out-dir/libwebp/source" ] || fail "a failed fetch took away a fetched tree"

# A mirror that no longer has the installed versions: each library named with
# the versions it has, and what to do; --stale names the -dev packages.
command -v python3 >/dev/null || exit 77
m=$work/gone
machine "$m" direct
mirror=$m/mirror
mkdir -p "$mirror/dists/bookworm/main/source"
for dev in "${devs[@]}"; do
  printf 'Package: %s\nBinary: %s\nVersion: 0.1-1\nMaintainer: nobody <nobody@localhost>\nFormat: 3.0 (quilt)\nDirectory: pool/main/%s\n\n' \
    "${source_of[$dev]}" "$dev" "${source_of[$dev]}"
done >"$mirror/dists/bookworm/main/source/Sources"
{
  printf 'Origin: Debian\nSuite: bookworm\nCodename: bookworm\nComponents: main\nArchitectures: source\nSHA256:\n'
  printf ' %s %s main/source/Sources\n' "$(sha256sum <"$mirror/dists/bookworm/main/source/Sources" | cut -d' ' -f1)" \
    "$(stat -c %s "$mirror/dists/bookworm/main/source/Sources")"
} >"$mirror/dists/bookworm/Release"
# The log exists before the server starts, so that the loop below can read
# it at once; unbuffered, so that the port shows as soon as it is chosen.
: >"$m/server.log"
python3 -u -m http.server --bind 127.0.0.1 --directory "$mirror" 0 >>"$m/server.log" 2>&1 &
server=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$m/server.log" | head -n 1)
  [ -z "$port" ] || break
  sleep 0.1
done
[ -n "$port" ] || fail "the test's mirror did not start: $(cat "$m/server.log")"
echo "deb [trusted=yes] http://127.0.0.1:$port/ bookworm main" >"$m/etc/sources.list"
printf 'Origin: Debian\n' >"$m/lists/127.0.0.1:${port}_dists_bookworm_InRelease"
run "$m" "$m/out-dir"
[ "$status" -eq 1 ] || fail "versions gone from the mirror: status $status; $(cat "$m/err")"
said "$m" "a source package at the installed version is not on the mirror:"
for dev in "${devs[@]}"; do
  said "$m" "${source_of[$dev]} ${version_of[$dev]}, the source of the installed $dev: the mirror has 0.1-1."
done
said "$m" "sudo apt-get update && sudo apt-get install --only-upgrade ${devs[*]}"
run "$m" --stale "$m/out-dir"
[ "$status" -eq 0 ] || fail "--stale: status $status; $(cat "$m/err")"
[ "$(cat "$m/out")" = "$(printf '%s\n' "${devs[@]}")" ] || fail "--stale named: $(cat "$m/out")"
echo "web-sources: derived entries, reuse and the messages of a source that cannot be had"
