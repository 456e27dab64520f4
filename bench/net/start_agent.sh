# Sourced by run_wrk.sh and run_idle.sh (which set $root): start_agent
# starts an agent binary on a free loopback port, with the model and policy
# of the source tree and its home and ProgramData folders in a scratch
# folder, and waits until it answers /healthz. Sets agent_pid and
# agent_port.
start_agent() {  # scratch-folder agent-binary log-file
  [ -x "$2" ] || { echo "missing $2" >&2; exit 1; }
  agent_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
  mkdir -p "$1/home" "$1/programdata"
  HOME=$1/home ProgramData=$1/programdata "$2" -addr "127.0.0.1:$agent_port" \
    -model "$root/model/model.bin" -policy "$root/config/policy.json" > "$3" 2>&1 &
  agent_pid=$!
  for _ in $(seq 1 100); do
    curl -fsS "http://127.0.0.1:$agent_port/healthz" > /dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "the agent $2 did not answer" >&2
  exit 1
}
