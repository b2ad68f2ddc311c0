# Sourced by the test scripts: waiting for an event, never for a fixed time.

# wait_for SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds; fails after SECONDS.
wait_for() {
  local deadline=$((SECONDS + $1)); shift
  until "$@"; do
    [ $SECONDS -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# quietly COMMAND...: COMMAND with its output dropped, for polling.
quietly() {
  "$@" >/dev/null 2>&1
}

# gone PID: the process has exited (a zombie counts: its parent may be slow to reap it).
gone() {
  [ ! -e "/proc/$1" ] || grep -q ') Z' "/proc/$1/stat" 2>/dev/null
}
