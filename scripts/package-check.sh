#!/usr/bin/env bash
# Checks the three Debian packages that cpack wrote into a folder, as a Debian administrator
# would: lintian, what each package holds, the hardening of every program, the completions, the
# desktop entry, the AppStream data and the systemd unit.
# Usage: scripts/package-check.sh DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$(cd "${1:?usage: package-check.sh DIR}" && pwd)
work=$(mktemp -d /tmp/reduzer-package-check.XXXXXX)
trap 'rm -rf "$work"' EXIT

failures=0
passed=0
ok() { passed=$((passed + 1)); printf 'ok    %s\n' "$*"; }
fail() { failures=$((failures + 1)); printf 'FAIL  %s\n' "$*"; }
check() { # description, command...
    local what=$1; shift
    if "$@" >"$work/out" 2>&1; then ok "$what"; else fail "$what"; sed 's/^/      /' "$work/out"; fi
}

version=$(dpkg-parsechangelog -l "$top/packaging/changelog" -S Version)
declare -A deb
for package in reduzer-dealer-admin reduzer-accountd tarn-box-sim; do
    deb[$package]=$dir/${package}_${version}_$(dpkg --print-architecture).deb
    if [ ! -f "${deb[$package]}" ]; then
        echo "no ${deb[$package]} (is packaging/changelog's version the project's?)" >&2
        exit 1
    fi
    dpkg-deb -x "${deb[$package]}" "$work/$package"
done

# --- lintian on every package at once: an error or a warning fails (packaging/README.md says
# why the remaining notes are right as they are).
lint() {
    local status=0
    lintian --fail-on error,warning --display-info --tag-display-limit 0 "${deb[@]}" \
        >"$work/lintian" 2>&1 || status=$?
    grep -v 'running with root privileges' "$work/lintian" || true
    return $status
}
check "lintian: no errors, no warnings" lint
sed 's/^/      /' "$work/out"

# --- what each package holds
holds() { # package, path...
    local package=$1; shift
    for path in "$@"; do
        [ -e "$work/$package/$path" ] || { echo "missing $path"; return 1; }
    done
}
gz_only() { # package: man pages and changelog compressed with gzip -9n (no name, no time)
    local f bad=0
    while IFS= read -r f; do
        case "$f" in *.gz) ;; *) echo "not compressed: $f"; bad=1; continue ;; esac
        gzip -lv "$f" >/dev/null && [ "$(od -An -tu1 -j4 -N4 "$f" | tr -d ' ')" = 0000 ] ||
            { echo "time stamp in $f"; bad=1; }
    done < <(find "$work/$1/usr/share/man" "$work/$1/usr/share/doc" -type f ! -name copyright)
    return $bad
}
for package in reduzer-dealer-admin reduzer-accountd tarn-box-sim; do
    check "$package: copyright, changelog.gz" holds "$package" \
        "usr/share/doc/$package/copyright" "usr/share/doc/$package/changelog.gz"
    check "$package: man pages and changelog gzip'd without time stamp" gz_only "$package"
    check "$package: Depends from dpkg-shlibdeps (libc6)" \
        grep -q 'libc6 (>=' <(dpkg-deb -f "${deb[$package]}" Depends)
done
check "changelog: newest entry is the package version ($version)" \
    test "$version" = "$(dpkg-deb -f "${deb[reduzer-accountd]}" Version)"

check "reduzer-dealer-admin: programs, desktop entry, icons, metainfo, udev rule, completions" \
    holds reduzer-dealer-admin usr/bin/reduzer-dealer-admin usr/bin/reduzer-dealer \
    usr/share/applications/reduzer-dealer-admin.desktop \
    usr/share/metainfo/example.reduzer.DealerAdmin.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/reduzer-dealer-admin.svg \
    usr/lib/udev/rules.d/60-tarn-box.rules \
    usr/share/man/man1/reduzer-dealer-admin.1.gz usr/share/man/man1/reduzer-dealer.1.gz \
    usr/share/bash-completion/completions/reduzer-dealer \
    usr/share/zsh/vendor-completions/_reduzer-dealer
icon_sizes() {
    local size
    for size in 16 22 24 32 48 64 128 256; do
        file "$work/reduzer-dealer-admin/usr/share/icons/hicolor/${size}x$size/apps/reduzer-dealer-admin.png" |
            grep "PNG image data, $size x $size," >/dev/null || { echo "no ${size}x$size PNG"; return 1; }
    done
}
check "reduzer-dealer-admin: hicolor PNGs of their sizes" icon_sizes
check "reduzer-accountd: program, unit, sysusers.d, conffile, completions" \
    holds reduzer-accountd usr/bin/reduzer-accountd lib/systemd/system/reduzer-accountd.service \
    usr/lib/sysusers.d/reduzer-accountd.conf etc/reduzer-accountd/accountd.conf \
    usr/share/man/man1/reduzer-accountd.1.gz \
    usr/share/bash-completion/completions/reduzer-accountd \
    usr/share/zsh/vendor-completions/_reduzer-accountd
check "reduzer-accountd: the configuration file is a conffile" \
    grep -qx /etc/reduzer-accountd/accountd.conf <(dpkg-deb -I "${deb[reduzer-accountd]}" conffiles)
no_qt() { ! dpkg-deb -f "${deb[reduzer-accountd]}" Depends | grep -i qt; }
check "reduzer-accountd: no Qt among its dependencies" no_qt
check "tarn-box-sim: program" holds tarn-box-sim usr/bin/tarn-box-sim usr/share/man/man1/tarn-box-sim.1.gz
completions_work() { # package, program, one of its commands
    local package=$1 program=$2 command=$3
    local root=$work/$package/usr/share
    # bash: the script's function, asked for the first three letters of the command.
    COMPLETE_PROGRAM=$program COMPLETE_WORD=${command:0:3} bash -c '
        source "$1" || exit 1
        function=$(complete -p "$COMPLETE_PROGRAM" | sed "s/.*-F \([^ ]*\).*/\1/")
        COMP_WORDS=("$COMPLETE_PROGRAM" "$COMPLETE_WORD"); COMP_CWORD=1
        "$function" && printf "%s\n" "${COMPREPLY[@]}"' _ "$root/bash-completion/completions/$program" |
        grep -x -- "$command" >/dev/null || { echo "bash does not complete $command"; return 1; }
    # zsh: compinit finds the script in vendor-completions and binds it to the program.
    zsh -fc "fpath=('$root/zsh/vendor-completions' \$fpath); autoload -Uz compinit
        compinit -u -d '$work/zcompdump-$program'; [[ \$_comps[$program] == _$program ]]" ||
        { echo "zsh's compinit does not bind _$program"; return 1; }
}
check "reduzer-dealer: bash completes its commands, zsh binds its script" \
    completions_work reduzer-dealer-admin reduzer-dealer extend-support
check "reduzer-accountd: bash completes its commands, zsh binds its script" \
    completions_work reduzer-accountd reduzer-accountd add-dealer

# --- Debian's hardening flags on every program: PIE, full RELRO, stack protector, fortify.
hardened() { # elf
    local elf=$1
    readelf -h "$elf" | grep 'Type: *DYN' >/dev/null || { echo "not PIE"; return 1; }
    readelf -d "$elf" | grep 'FLAGS_1.*PIE' >/dev/null || { echo "not PIE"; return 1; }
    readelf -lW "$elf" | grep GNU_RELRO >/dev/null || { echo "no RELRO"; return 1; }
    readelf -d "$elf" | grep -E 'BIND_NOW|FLAGS.*\bNOW\b' >/dev/null || { echo "no BIND_NOW (partial RELRO)"; return 1; }
    readelf --dyn-syms -W "$elf" | grep __stack_chk_fail >/dev/null || { echo "no stack protector"; return 1; }
    readelf --dyn-syms -W "$elf" | grep -E '__[a-z_]+_chk(@|$| )' >/dev/null || { echo "no fortified calls"; return 1; }
}
for package in reduzer-dealer-admin reduzer-accountd tarn-box-sim; do
    for elf in "$work/$package"/usr/bin/*; do
        check "$(basename "$elf"): PIE, full RELRO, stack protector, fortify" hardened "$elf"
    done
done

# --- the desktop entry, the AppStream data, the unit
check "desktop-file-validate reduzer-dealer-admin.desktop" desktop-file-validate \
    "$work/reduzer-dealer-admin/usr/share/applications/reduzer-dealer-admin.desktop"
check "appstreamcli validate (no network)" appstreamcli validate --no-net \
    "$work/reduzer-dealer-admin/usr/share/metainfo/example.reduzer.DealerAdmin.metainfo.xml"
# verify: in a root of this system's units and the package's files, so that it finds
# ExecStart's program, the Documentation man page and the targets the unit is ordered after.
# It reports some faults (an unknown value) only as a message, so any output fails.
verify_unit() {
    local root=$work/unit-root
    mkdir -p "$root/lib/systemd"
    cp -a /lib/systemd/system "$root/lib/systemd/"
    dpkg-deb -x "${deb[reduzer-accountd]}" "$root"
    MANPATH=$root/usr/share/man systemd-analyze verify --root="$root" \
        "$root/lib/systemd/system/reduzer-accountd.service" >"$work/verify" 2>&1 || true
    cat "$work/verify"
    [ ! -s "$work/verify" ]
}
check "systemd-analyze verify reduzer-accountd.service" verify_unit
systemd-analyze security --offline=yes \
    "$work/reduzer-accountd/lib/systemd/system/reduzer-accountd.service" >"$work/security" 2>&1 || true
exposure=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' "$work/security")
check "systemd-analyze security: exposure ${exposure:-?} at most 2.5" \
    awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 2.5) }'

printf 'packages: %d passed, %d failed\n' "$passed" "$failures"
[ "$failures" -eq 0 ]
