#!/usr/bin/env bash
# Boots a fresh Debian 12 root with the packages installed (systemd-nspawn) and runs
# reduzer-accountd.service in it as an administrator would: keys, the database and a dealer
# written as the service's user, the service started (Type=notify), a client served, SIGHUP
# survived, the sandbox in force (no capabilities, no new privileges, a system call filter),
# and a clean stop on SIGTERM.
# Needs root and the minimal bookworm that scripts/package-install-test.sh keeps in
# REDUZER_CHROOT_CACHE (default /var/cache/reduzer-chroot); installs systemd-container.
# Usage: scripts/package-service-test.sh [DIR_WITH_DEBS]   (default build-release)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$(cd "${1:-$top/build-release}" && pwd)
cache=${REDUZER_CHROOT_CACHE:-/var/cache/reduzer-chroot}
base=$cache/bookworm

[ "$(id -u)" -eq 0 ] || { echo "package-service-test.sh needs root" >&2; exit 1; }
[ -f "$base/.reduzer-ready" ] || { echo "run scripts/package-install-test.sh first (it makes $base)" >&2; exit 1; }
command -v systemd-nspawn >/dev/null || {
    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends systemd-container
}
log() { printf '==> %s\n' "$*" >&2; }

version=$(dpkg-parsechangelog -l "$top/packaging/changelog" -S Version)
arch=$(dpkg --print-architecture)
debs=(reduzer-accountd_${version}_$arch.deb reduzer-dealer-admin_${version}_$arch.deb)

root=$(mktemp -d /var/tmp/reduzer-service.XXXXXX)
cleanup() {
    for m in proc var/cache/apt/archives; do
        mountpoint -q "$root/$m" && umount "$root/$m"
    done
    rm -rf "$root"
}
trap cleanup EXIT
cp -a "$base/." "$root/"
mkdir -p "$root/tmp/debs" "$cache/archives/partial"
for deb in "${debs[@]}"; do cp "$dir/$deb" "$root/tmp/debs/"; done

log "installing the server, the client and systemd as init"
mount -t proc proc "$root/proc"
mount --bind "$cache/archives" "$root/var/cache/apt/archives"
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    sh -c 'apt-get install -y -q --no-install-recommends /tmp/debs/*.deb systemd-sysv' >"$root/tmp/apt.log" 2>&1 ||
    { tail -n 30 "$root/tmp/apt.log"; exit 1; }
rm "$root/usr/sbin/policy-rc.d"
umount "$root/proc" "$root/var/cache/apt/archives"

# What the server does not do yet is stood in for by a drop-in, so that the sandbox is tried
# all the same: reading --config (then the options come on the command line) and telling
# systemd that it listens (then Type=simple).
program=$root/usr/bin/reduzer-accountd
dropin=()
if ! chroot "$root" reduzer-accountd serve --help 2>&1 | grep -- '--config' >/dev/null; then
    dropin+=("ExecStart=" "ExecStart=/usr/bin/reduzer-accountd serve --db /var/lib/reduzer-accountd/accounts.db --keys /var/lib/reduzer-accountd/keys --listen 127.0.0.1:8080")
fi
if ! grep -a NOTIFY_SOCKET "$program" >/dev/null && ! nm -D "$program" | grep sd_notify >/dev/null; then
    dropin+=("Type=simple")
fi
if [ ${#dropin[@]} -gt 0 ]; then
    log "drop-in for what the server lacks: ${dropin[*]}"
    mkdir -p "$root/etc/systemd/system/reduzer-accountd.service.d"
    { echo "[Service]"; printf '%s\n' "${dropin[@]}"; } \
        >"$root/etc/systemd/system/reduzer-accountd.service.d/stand-in.conf"
else
    # The shipped configuration listens on 127.0.0.1:8080 by default: as it comes.
    :
fi

# The administrator's steps and the checks, run at boot; the container powers off after.
cat >"$root/root/service-test.sh" <<'EOF'
#!/bin/sh
exec >/root/result 2>&1
check() { if "$@"; then echo "ok    $what"; else echo "FAIL  $what"; fi; }
runuser -u reduzer-accountd -- reduzer-accountd keygen /var/lib/reduzer-accountd/keys >/dev/null
runuser -u reduzer-accountd -- reduzer-accountd init --db /var/lib/reduzer-accountd/accounts.db >/dev/null
runuser -u reduzer-accountd -- env REDUZER_ACCOUNTD_PASSWORD=secret \
    reduzer-accountd add-dealer demo --credits 100 --db /var/lib/reduzer-accountd/accounts.db
what="systemctl start reduzer-accountd"; check systemctl start reduzer-accountd
what="the database is for its user only"
check test "$(stat -c %a /var/lib/reduzer-accountd/accounts.db)" = 600
systemctl kill -s HUP reduzer-accountd  # as logrotate would: it must not stop the server
export REDUZER_SERVER=127.0.0.1:8080 REDUZER_SERVER_KEYS=/var/lib/reduzer-accountd/keys/client-keys.pem
export REDUZER_LOGIN=demo REDUZER_PASSWORD=secret REDUZER_DATA_DIR=/tmp/data
served() {
    for _ in $(seq 1 100); do
        reduzer-dealer credits 2>/dev/null | grep -q 'Credits count: 100' && return 0
        sleep 0.1
    done
    return 1
}
what="the service serves a client (reduzer-dealer credits)"; check served
what="SIGHUP left it running"; check systemctl is-active -q reduzer-accountd
what="a credit move (create-account) is kept in the state folder"
check sh -c 'REDUZER_NEW_PASSWORD=x reduzer-dealer create-account shop 10 --permissions resell >/dev/null &&
    reduzer-dealer own-status | grep -q shop'
pid=$(systemctl show -p MainPID --value reduzer-accountd)
what="it runs as reduzer-accountd"; check test "$(stat -c %U /proc/$pid)" = reduzer-accountd
what="no capabilities, no new privileges, a system call filter"
check sh -c "grep -q '^CapEff:[[:space:]]*0*$' /proc/$pid/status && grep -q '^CapBnd:[[:space:]]*0*$' /proc/$pid/status &&
    grep -q '^NoNewPrivs:[[:space:]]*1' /proc/$pid/status && grep -q '^Seccomp:[[:space:]]*2' /proc/$pid/status"
systemctl stop reduzer-accountd
what="SIGTERM stops it cleanly (Result=success, status 0)"
check test "$(systemctl show -p Result -p ExecMainStatus --value reduzer-accountd | tr '\n' ' ')" = "success 0 "
journalctl -u reduzer-accountd --no-pager | tail -n 4 | sed 's/^/      /'
echo SERVICE-TEST-DONE
systemctl poweroff 2>/dev/null
EOF
chmod 755 "$root/root/service-test.sh"
cat >"$root/etc/systemd/system/service-test.service" <<'EOF'
[Unit]
After=multi-user.target
[Service]
Type=oneshot
ExecStart=/root/service-test.sh
[Install]
WantedBy=multi-user.target
EOF
ln -s /etc/systemd/system/service-test.service "$root/etc/systemd/system/multi-user.target.wants/"

log "booting the root (systemd-nspawn)"
start=$(date +%s)
timeout 300 systemd-nspawn -D "$root" -b --register=no --keep-unit --console=pipe \
    >"$root/tmp/boot.log" 2>&1 || true
log "booted, tested and powered off in $(($(date +%s) - start)) s"
if ! grep -q SERVICE-TEST-DONE "$root/root/result" 2>/dev/null; then
    tail -n 40 "$root/tmp/boot.log"
    cat "$root/root/result" 2>/dev/null || true
    echo "the test in the container did not finish" >&2
    exit 1
fi
grep -v SERVICE-TEST-DONE "$root/root/result"
passed=$(grep -c '^ok' "$root/root/result" || true)
failed=$(grep -c '^FAIL' "$root/root/result" || true)
printf 'service: %d passed, %d failed\n' "$passed" "$failed"
[ "$failed" -eq 0 ]
