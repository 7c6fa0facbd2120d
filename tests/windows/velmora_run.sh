#!/usr/bin/env bash
# VelMora.exe under wine, end to end: it starts on a fresh data root, prints its one-time address
# (its opener cannot start, as on a machine without a browser), hands the page its cookie and
# secret once, serves the page's files with the cookie and the bridge with the secret and
# refuses without them or from another host or origin, and stops on the page's Quit
# with exit code 0. Its output is read from a file, never a pipe, since wine's services would
# hold a pipe open.
#   velmora_run.sh STAGE WORK
set -uo pipefail
stage=$1
work=$2
rm -rf "$work" && mkdir -p "$work/root"
failures=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAILED: $1: expected $2, got $3"; failures=$((failures + 1)); fi
}

VELMORA_ROOT="Z:$work/root" VELMORA_OPENER="Z:$work/no-opener.exe" \
  "${WINE:-wine}" "$stage/VelMora.exe" </dev/null >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
stop() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
address=""
for _ in $(seq 1 300); do  # at most 60 s for the start, looked at every 0.2 s
  address=$(grep -o 'http://127\.0\.0\.1:[0-9]*/?token=[0-9a-f]*' "$work/out.txt" 2>/dev/null | head -n 1)
  [ -n "$address" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.2
done
if [ -z "$address" ]; then
  echo "FAILED: no address printed"; cat "$work/out.txt" "$work/err.txt"; stop; exit 1
fi
echo "ok: address printed"
base=${address%%/?token=*}
curl_() { curl -s --max-time 20 -o "$work/body" -D "$work/head" -w '%{http_code}' "$@"; }

check "the page without the cookie is refused" 401 "$(curl_ "$base/")"
check "the one-time address is answered" 200 "$(curl_ "$address")"
cookie=$(sed -n 's/^[Ss]et-[Cc]ookie: \([^;]*\).*/\1/p' "$work/head" | tr -d '\r')
secret=$(grep -o 'url=/#session=[0-9a-f]*' "$work/body" | sed 's/.*=//')
check "the cookie is handed out" yes "$([ -n "$cookie" ] && echo yes || echo no)"
check "the page secret is handed out" yes "$([ -n "$secret" ] && echo yes || echo no)"
check "the one-time address works once" 401 "$(curl_ "$address")"
check "the page's file with the cookie" 200 "$(curl_ -H "Cookie: $cookie" "$base/")"
bridge() { curl_ -X POST -H 'Content-Type: application/json' --data '{}' "$@" "$base/bridge/Version"; }
check "the bridge with the cookie and the secret" 200 \
  "$(bridge -H "Cookie: $cookie" -H "X-Velmora-Session: $secret")"
check "the answer is the core's" yes "$(grep -q '"statuscode":200' "$work/body" && echo yes || echo no)"
check "the bridge without the secret is refused" 401 "$(bridge -H "Cookie: $cookie")"
check "another host name is refused" 403 \
  "$(bridge -H "Cookie: $cookie" -H "X-Velmora-Session: $secret" -H 'Host: example.invalid')"
check "the bridge from another origin is refused" 403 \
  "$(bridge -H "Cookie: $cookie" -H "X-Velmora-Session: $secret" -H 'Origin: http://example.invalid')"
check "Quit is answered" 204 "$(curl_ -X POST -H "Cookie: $cookie" -H "X-Velmora-Session: $secret" \
  --data '' "$base/quit")"
code=timeout
for _ in $(seq 1 150); do  # at most 30 s for the stop
  if ! kill -0 "$pid" 2>/dev/null; then wait "$pid"; code=$?; break; fi
  sleep 0.2
done
[ "$code" = timeout ] && stop
check "VelMora.exe ends with exit code 0 after Quit" 0 "$code"
[ "$failures" -eq 0 ] || { cat "$work/err.txt"; exit 1; }
