# Sourced by the scripts that need a display of their own.
#
# start_xvfb NAME SCREEN LOG starts Xvfb with the screen geometry SCREEN
# (e.g. 1280x1024x24), its output in LOG, sets xvfb_pid and exports DISPLAY
# once the server accepts clients. NAME prefixes the error lines.
#
# The server picks a free display itself (-displayfd). Probing for a free
# number and then starting a server there races with another run doing the
# same at the same moment: the loser's server fails, its tests run on the
# winner's display and lose it when the winner's run ends.
#
# -noreset: by default the server resets when its last client leaves, and a
# client connecting during the reset is refused (about one in 700 when each
# client is the only one, as a test that runs alone is). SDL then falls back
# on no window at all, and the test fails at random.
start_xvfb() {
  local name=$1 screen=$2 log=$3 number_file display=""
  number_file=$(mktemp /tmp/vardelix-display-XXXXXX)
  Xvfb -displayfd 3 -noreset -screen 0 "$screen" -nolisten tcp 3>"$number_file" >"$log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 300); do
    display=$(tr -dc 0-9 <"$number_file")
    [ -n "$display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$number_file"
  if [ -z "$display" ]; then
    cat "$log" >&2
    echo "$name: Xvfb failed to start" >&2
    return 1
  fi
  export DISPLAY=":$display"
}
