#!/usr/bin/env bash
# Installs the three packages in fresh Debian 12 roots, together and each alone, with apt from
# this machine's apt sources, and checks what an administrator would: each installs with its
# dependencies and runs, the server pulls in no Qt, its user and state folder are there, the
# client talks to the server and the simulated box, and a purge leaves no conffile behind.
# Needs root (debootstrap, chroot, mount). A minimal bookworm made by debootstrap is kept in
# REDUZER_CHROOT_CACHE (default /var/cache/reduzer-chroot) and copied for each case.
# Usage: scripts/package-install-test.sh [DIR_WITH_DEBS]   (default build-release)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$(cd "${1:-$top/build-release}" && pwd)
cache=${REDUZER_CHROOT_CACHE:-/var/cache/reduzer-chroot}
base=$cache/bookworm

[ "$(id -u)" -eq 0 ] || { echo "package-install-test.sh needs root" >&2; exit 1; }
command -v debootstrap >/dev/null || {
    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends debootstrap
}

log() { printf '==> %s\n' "$*" >&2; }
version=$(dpkg-parsechangelog -l "$top/packaging/changelog" -S Version)
arch=$(dpkg --print-architecture)
client=reduzer-dealer-admin_${version}_$arch.deb
server=reduzer-accountd_${version}_$arch.deb
sim=tarn-box-sim_${version}_$arch.deb
for f in $client $server $sim; do
    [ -f "$dir/$f" ] || { echo "no $dir/$f: run ./run package first" >&2; exit 1; }
done

# The first Debian mirror of this machine's apt sources (deb822 or one-line form).
mirror() {
    local uri
    uri=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null |
        grep -v -- '-security' | head -n 1 || true)
    [ -n "$uri" ] || uri=$(awk '$1 == "deb" && $2 !~ /security/ { print $2; exit }' \
        /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true)
    echo "${uri:-http://deb.debian.org/debian}"
}

if [ ! -f "$base/.reduzer-ready" ]; then
    log "debootstrap a minimal bookworm into $base (once)"
    rm -rf "$base.tmp"
    mkdir -p "$cache"
    debootstrap --variant=minbase bookworm "$base.tmp" "$(mirror)" >"$cache/debootstrap.log" 2>&1 ||
        { tail -n 20 "$cache/debootstrap.log"; exit 1; }
    # This machine's sources (updates and security too), and its package lists.
    rm -f "$base.tmp/etc/apt/sources.list"
    cp /etc/apt/sources.list.d/*.sources "$base.tmp/etc/apt/sources.list.d/" 2>/dev/null ||
        cp /etc/apt/sources.list "$base.tmp/etc/apt/sources.list"
    chroot "$base.tmp" apt-get update -q >/dev/null
    touch "$base.tmp/.reduzer-ready"
    rm -rf "$base"
    mv "$base.tmp" "$base"
fi
# Downloaded packages are shared between the cases.
mkdir -p "$cache/archives/partial"

root=
cleanup() {
    [ -n "$root" ] || return 0
    for m in dev/pts proc var/cache/apt/archives; do
        mountpoint -q "$root/$m" && umount "$root/$m"
    done
    rm -rf "$root"
    root=
}
trap cleanup EXIT

failures=0
passed=0
ok() { passed=$((passed + 1)); printf 'ok    %s\n' "$*"; }
fail() { failures=$((failures + 1)); printf 'FAIL  %s\n' "$*"; }
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
expect() { # description, command... (run in the root)
    local what=$1; shift
    if in_root "$@" >"$root/tmp/out" 2>&1; then ok "$what"; else
        fail "$what"; sed 's/^/      /' "$root/tmp/out"
    fi
}

# The server and the client installed: a dealer, the server on a free loopback port, the
# simulated box, and reduzer-dealer against both.
end_to_end() {
    cat >"$root/tmp/end-to-end.sh" <<'EOF'
set -eu
cd /tmp
reduzer-accountd keygen keys >/dev/null
export REDUZER_ACCOUNTD_DB=/tmp/accounts.db
reduzer-accountd init >/dev/null
REDUZER_NEW_PASSWORD=secret reduzer-accountd add-dealer demo --credits 100 >/dev/null
reduzer-accountd serve --db accounts.db --keys keys --listen 127.0.0.1:0 >serve.out 2>serve.log &
server=$!
tarn-box-sim --serial 01.0000:0000-0000:0002 >sim.out 2>sim.log &
sim=$!
trap 'kill $server $sim 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do [ -s serve.out ] && [ -s sim.out ] && break; sleep 0.1; done
export REDUZER_SERVER=$(sed 's/^listening on //' serve.out) REDUZER_SERVER_KEYS=keys/client-keys.pem
export REDUZER_LOGIN=demo REDUZER_PASSWORD=secret REDUZER_DATA_DIR=/tmp/data
reduzer-dealer credits >credits.out 2>&1 || true
grep -q 'Credits count: 100' credits.out || { cat credits.out; exit 1; }
reduzer-dealer --box-port "$(head -n 1 sim.out)" read-box >read-box.out 2>&1 || true
grep -q 'TARN Box S/N: 01.0000:0000-0000:0002' read-box.out || { cat read-box.out; exit 1; }
EOF
    in_root sh /tmp/end-to-end.sh
}

run_case() { # name, debs...
    local name=$1; shift
    log "case: $name"
    root=$(mktemp -d /var/tmp/reduzer-chroot.XXXXXX)
    cp -a "$base/." "$root/"
    mount -t proc proc "$root/proc"
    # The simulated box's pseudo-terminal: /dev/ptmx makes it in this devpts.
    mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
    rm -f "$root/dev/ptmx"
    ln -s pts/ptmx "$root/dev/ptmx"
    mount --bind "$cache/archives" "$root/var/cache/apt/archives"
    # No service starts inside the root.
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod 755 "$root/usr/sbin/policy-rc.d"
    mkdir -p "$root/tmp/debs"
    local debs=()
    for deb in "$@"; do
        cp "$dir/$deb" "$root/tmp/debs/"
        debs+=("/tmp/debs/$deb")
    done

    local start end
    start=$(date +%s)
    if in_root apt-get install -y -q --no-install-recommends "${debs[@]}" >"$root/tmp/apt.log" 2>&1; then
        end=$(date +%s)
        ok "$name: installs with its dependencies ($((end - start)) s; $(grep -o '[0-9]* newly installed' "$root/tmp/apt.log"))"
        # What came with it, for the record.
        sed -n '/^The following NEW packages will be installed:/,/^[^ ]/{/^ /p}' "$root/tmp/apt.log" |
            tr -s ' \n' ' ' | fold -s -w 96 | sed 's/^/      /' >&2
        echo >&2
    else
        fail "$name: apt-get install"
        tail -n 30 "$root/tmp/apt.log" | sed 's/^/      /'
        cleanup
        return
    fi

    local deb
    for deb in "$@"; do
        case $deb in
            reduzer-dealer-admin_*)
                expect "$name: reduzer-dealer --version" reduzer-dealer --version
                expect "$name: reduzer-dealer-admin --version (no display)" reduzer-dealer-admin --version
                expect "$name: reduzer-dealer-admin's libraries all found" \
                    sh -c '! ldd /usr/bin/reduzer-dealer-admin | grep "not found"'
                ;;
            reduzer-accountd_*)
                expect "$name: reduzer-accountd --version" reduzer-accountd --version
                expect "$name: system user reduzer-accountd" getent passwd reduzer-accountd
                expect "$name: /var/lib/reduzer-accountd is the user's, 0750" \
                    sh -c '[ "$(stat -c "%U %a" /var/lib/reduzer-accountd)" = "reduzer-accountd 750" ]'
                expect "$name: the user can write keys into its state folder" \
                    runuser -u reduzer-accountd -- reduzer-accountd keygen /var/lib/reduzer-accountd/keys
                ;;
            tarn-box-sim_*)
                expect "$name: tarn-box-sim --version" tarn-box-sim --version
                ;;
        esac
    done
    if [ "$*" = "$server" ]; then
        expect "$name: no Qt library installed" sh -c '! dpkg -l "libqt6*" 2>/dev/null | grep "^ii"'
        expect "$name: reduzer-accountd links no Qt (ldd)" \
            sh -c 'ldd /usr/bin/reduzer-accountd && ! ldd /usr/bin/reduzer-accountd | grep -i qt'
        expect "$name: dpkg -L lists only the server's files" \
            sh -c '! dpkg -L reduzer-accountd | grep -E "reduzer-dealer|tarn-box-sim"'
        expect "$name: purge removes the conffile, keeps the state folder" sh -c \
            'apt-get purge -y -q reduzer-accountd >/dev/null && [ ! -e /etc/reduzer-accountd/accountd.conf ] && [ -d /var/lib/reduzer-accountd/keys ]'
    fi
    if [ $# -eq 3 ]; then
        if end_to_end >"$root/tmp/out" 2>&1; then
            ok "$name: reduzer-dealer against the installed server and simulated box"
        else
            fail "$name: reduzer-dealer against the installed server and simulated box"
            sed 's/^/      /' "$root/tmp/out"
            tail -n 5 "$root/tmp/serve.log" "$root/tmp/sim.log" 2>/dev/null | sed 's/^/      /'
        fi
    fi
    log "$name: $(du -sm --exclude=proc --exclude=dev "$root" | cut -f1) MiB installed root"
    cleanup
}

log "packages:"
for f in $client $server $sim; do
    printf '    %-40s %6s KiB, Installed-Size %s KiB\n' "$f" "$(($(stat -c %s "$dir/$f") / 1024))" \
        "$(dpkg-deb -f "$dir/$f" Installed-Size)" >&2
done
begin=$(date +%s)
run_case "all three" "$client" "$server" "$sim"
run_case "reduzer-dealer-admin alone" "$client"
run_case "reduzer-accountd alone" "$server"
run_case "tarn-box-sim alone" "$sim"
log "$(($(date +%s) - begin)) s for the four cases"
printf 'install: %d passed, %d failed\n' "$passed" "$failures"
[ "$failures" -eq 0 ]
