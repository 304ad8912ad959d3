#!/usr/bin/env bash
# A classification server of the user's own, running beside the tests, is left alone: two
# test sessions started at once, each running the server suite's start-up clean-up (which
# ends every orvne-server of the user and frees ports 3000 to 3010), both pass, and the
# user's server is still running and listening on port 3000 after both.
#
# It runs inside a test session of its own, as the suites do, entering one first when
# started outside (by plain ctest): port 3000 of the machine may be taken, by the user's
# real server among others. What it starts there is, to the two sessions it starts in turn,
# a process of the user outside them.
# Usage: test_session_isolation.sh <source folder> <tst_servermanager>
set -euo pipefail
root=$1
suite=$2
if [ "${ORVNE_IN_TEST_SESSION:-}" != "1" ]; then
    exec "$root/scripts/with-test-session" "$(realpath "$0")" "$@"
fi
functions=(launchesWithPortAndKeyThenStopsOnSigterm)

work=$(mktemp -d)
server=""
finish() {
    if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap finish EXIT

# The user's server: a program named orvne-server listening on port 3000 (which an earlier
# suite of this session may have left in TIME_WAIT).
ln -s /usr/bin/python3 "$work/orvne-server"
"$work/orvne-server" -c '
import signal, socket
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 3000))
s.listen()
print("listening", flush=True)
signal.pause()
' >"$work/server.out" 2>&1 &
server=$!
for _ in $(seq 600); do
    grep -q listening "$work/server.out" 2>/dev/null && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
done
if ! grep -q listening "$work/server.out"; then
    echo "the stand-in for the user's server did not start:" >&2
    cat "$work/server.out" >&2
    exit 1
fi

# Two sessions at once, each in its own namespaces, started as the test command starts one.
pids=()
for run in 1 2; do
    env -u ORVNE_IN_TEST_SESSION "$root/scripts/with-test-session" "$suite" "${functions[@]}" \
        >"$work/run$run.log" 2>&1 &
    pids+=($!)
done
failed=0
for run in 1 2; do
    if ! wait "${pids[$((run - 1))]}"; then
        echo "session $run failed:" >&2
        cat "$work/run$run.log" >&2
        failed=1
    fi
done

if ! kill -0 "$server" 2>/dev/null || [ "$(cat "/proc/$server/comm")" != orvne-server ]; then
    echo "the user's orvne-server was ended by a test session" >&2
    failed=1
elif ! (exec 3<>/dev/tcp/127.0.0.1/3000) 2>/dev/null; then
    echo "the user's orvne-server no longer listens on port 3000" >&2
    failed=1
fi
exit $failed
