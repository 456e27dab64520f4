# The agent start that the wrk, idle-connection and memory benchmarks share; sourced by them
# (POSIX sh).
#
#   free_port                  prints a loopback port nothing listens on now
#   start_agent AGENT MODEL POLICY DIR [OUT [ARG...]]
#                              starts AGENT on a free loopback port with HOME
#                              and ProgramData in DIR (made if missing), its
#                              console output to OUT (default /dev/null) and
#                              the ARGs after its own options, in a session
#                              of its own (setsid) as a service runs and as
#                              nginx's daemon does: where the system groups a
#                              session's threads for its scheduler
#                              (autogroup), the agent then does not share its
#                              group with the load generator;
#                              sets agent_pid and agent_port and returns once
#                              /healthz answers (fails after 10 s)
#   own_session                "setsid" where that command exists (for a
#                              server a benchmark starts itself)
#   stop_agent                 ends the agent started last, if it runs
#   make_temp                  sets tmp to a new temporary folder; at exit
#                              the agent is stopped and the folder removed
#   resident_kib               prints the resident size of the agent started
#                              last and its children together, in KiB

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

own_session() { command -v setsid > /dev/null && echo setsid; }

agent_pid=
agent_port=
start_agent() {
  agent_port=$(free_port)
  mkdir -p "$4/home" "$4/programdata"
  agent_bin=$1 agent_model=$2 agent_policy=$3 agent_dir=$4 agent_out=${5:-/dev/null}
  shift $(( $# < 5 ? $# : 5 ))
  # setsid runs the agent in this process (a background job is no group
  # leader), so agent_pid is the agent's.
  HOME=$agent_dir/home ProgramData=$agent_dir/programdata $(own_session) "$agent_bin" \
    -addr "127.0.0.1:$agent_port" -model "$agent_model" -policy "$agent_policy" "$@" \
    > "$agent_out" 2>&1 &
  agent_pid=$!
  for _ in $(seq 1 100); do
    curl -fsS "http://127.0.0.1:$agent_port/healthz" > /dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "the agent at 127.0.0.1:$agent_port did not answer /healthz" >&2
  return 1
}

stop_agent() {
  if [ -n "$agent_pid" ]; then
    kill "$agent_pid" 2>/dev/null && wait "$agent_pid" 2>/dev/null
    agent_pid=
  fi
  return 0
}

make_temp() {
  tmp=$(mktemp -d)
  trap 'stop_agent; rm -rf "$tmp"' EXIT INT TERM
}

# The resident size of the agent and its children, in KiB.
resident_kib() {
  pids="$agent_pid $(ps -o pid= --ppid "$agent_pid" 2>/dev/null | tr '\n' ' ')"
  total=0
  for p in $pids; do
    kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$p/status" 2>/dev/null || true)
    total=$((total + ${kb:-0}))
  done
  echo "$total"
}
