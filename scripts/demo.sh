#!/usr/bin/env bash
# The demo: a fresh reference account server and a simulated TARN Box on loopback, and the
# desktop client pointed at them (or, without a display, a tour of the command-line front end).
# Usage: scripts/demo.sh BUILD_DIR [--keep]
# The demo's folder (keys, database, logs) is removed when the demo ends, unless --keep.
set -euo pipefail
usage() { echo "usage: demo.sh BUILD_DIR [--keep]" >&2; exit 2; }
[ $# -ge 1 ] || usage
build=$(cd "$1" && pwd)
shift
keep=0
for arg in "$@"; do
    case "$arg" in
        --keep) keep=1 ;;
        *) usage ;;
    esac
done
accountd=$build/peers/accountd/reduzer-accountd
boxsim=$build/peers/boxsim/tarn-box-sim
gui=$build/src/app/reduzer-dealer-admin
cli=$build/src/cli/reduzer-dealer

demo=$(mktemp -d /tmp/reduzer-demo.XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ "$keep" -eq 1 ]; then
        echo "Demo folder kept: $demo"
    else
        rm -rf "$demo"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

say() { printf '\033[1m%s\033[0m\n' "$*"; }

# Waits for the first line a background program prints (its address or device).
first_line() { # file
    for _ in $(seq 1 100); do
        [ -s "$1" ] && { head -n 1 "$1"; return 0; }
        sleep 0.1
    done
    echo "timed out waiting for $1" >&2
    return 1
}

if [ "$keep" -eq 1 ]; then
    say "Demo folder: $demo (kept at the end)"
else
    say "Demo folder: $demo (removed at the end; ./run demo --keep keeps it)"
fi
"$accountd" keygen "$demo/keys" >/dev/null
export REDUZER_ACCOUNTD_DB=$demo/accounts.db
"$accountd" init >/dev/null
password=$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 12)
REDUZER_NEW_PASSWORD=$password "$accountd" add-dealer demo --credits 1000 --permissions both >/dev/null
for shop in corner-shop city-repairs north-branch; do
    REDUZER_NEW_PASSWORD=$(head -c 12 /dev/urandom | base64) \
        "$accountd" add-dealer "$shop" --credits 25 --permissions resell --parent demo >/dev/null
done
"$accountd" add-box 01.0000:0000-0000:0001 >/dev/null
"$accountd" add-box 01.0000:0000-0000:0002 >/dev/null
"$accountd" add-box 01.0000:0000-0000:0003 --expired >/dev/null
"$accountd" set-price 5 >/dev/null

"$accountd" serve --db "$demo/accounts.db" --keys "$demo/keys" --listen 127.0.0.1:0 \
    >"$demo/accountd.out" 2>"$demo/accountd.log" &
pids+=($!)
address=$(first_line "$demo/accountd.out")
address=${address#listening on }

"$boxsim" --serial 01.0000:0000-0000:0002 --info "TARN Firmware 1.23" \
    >"$demo/boxsim.out" 2>"$demo/boxsim.log" &
pids+=($!)
box=$(first_line "$demo/boxsim.out")

export REDUZER_SERVER=$address
export REDUZER_SERVER_KEYS=$demo/keys/client-keys.pem
export REDUZER_DATA_DIR=$demo/data
export REDUZER_BOX_PORT=$box

say "Account server:  $address   (log: $demo/accountd.log)"
say "Simulated box:   $box"
say "Dealer login:    demo"
say "Dealer password: $password"
echo "Box serials: 01.0000:0000-0000:0001 and ...0002 (support running), ...0003 (expired)."
echo "Sub-accounts of demo: corner-shop, city-repairs, north-branch."
echo "Log, serial list and Accounts.txt go to $demo/data."

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    say "Opening the REDUZER Dealer Admin Client; close its window to end the demo."
    "$gui"
    exit 0
fi

say "No display (DISPLAY is not set): a tour of the same commands on the command line instead."
export REDUZER_LOGIN=demo REDUZER_PASSWORD=$password
run() {
    printf '\n\033[1m$ reduzer-dealer %s\033[0m\n' "$*"
    "$cli" "$@" || echo "(exit status $?)"
}
run credits
REDUZER_NEW_PASSWORD=shop-password run create-account new-shop 40 --permissions both
run recharge new-shop 10
run own-status
run extend-support 01.0000:0000-0000:0003 --yes
run extend-support 01.0000:0000-0000:0001 --yes
run add-credits 01.0000:0000-0000:0002 15
run read-box
run own-status --format json
say "Files written:"
ls -l "$demo/data"
echo "Run it with a display (for example: xvfb-run ./run demo, or on a desktop) to see the window."
