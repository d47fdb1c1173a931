#!/bin/sh
# The README's recipe for archives beyond one machine, over two real hosts:
# two network namespaces, each with an sshd of its own on its own address,
# the archive at the same path on both (one file system). GNU parallel hands
# the files out by ssh; one host is killed in the middle of the run, and the
# same command run again completes the output tree, identical to the one
# asc import -r gives on one machine. Traffic goes only to the namespaces'
# addresses. Needs root (for the namespaces); skipped (status 77) otherwise.
#   parallel_hosts.sh ASC SAMPLES_DIR
set -eu
asc=$1
samples=$2
skip() {
  echo "skipped: $*"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "network namespaces need root"
for tool in ip /usr/sbin/sshd ssh ssh-keygen parallel timeout; do
  command -v "$tool" > /dev/null || skip "no $tool"
done

tag=asc$$
work=$(mktemp -d /tmp/asc-hosts.XXXXXX)
cleanup() {
  for h in 1 2; do
    pids=$(ip netns pids "$tag-h$h" 2> /dev/null || true)
    [ -z "$pids" ] || kill -9 $pids 2> /dev/null || true
    ip netns delete "$tag-h$h" 2> /dev/null || true
    ip link delete "$tag-v$h" 2> /dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
ip netns add "$tag-h1" 2> /dev/null || skip "cannot make a network namespace here"

# Host h gets $net.(4h+2), this side of its link $net.(4h+1): a network of
# this run's own, so that runs at once (builds side by side) do not meet.
net=
for try in $(seq 0 50); do
  candidate=10.213.$((($$ + try) % 250 + 1))
  ip -o addr | grep -qF " $candidate." || { net=$candidate; break; }
done
[ -n "$net" ] || skip "no free test network"
address() { echo "$net.$((4 * $1 + $2))"; }
# The sshd of host h, on its address only. Its logins find an empty home
# (a file system of the host's own over it), so that no start-up file of this
# machine's user runs on the hosts.
home=$(getent passwd root | cut -d: -f6)
start_sshd() {
  ip netns exec "$tag-h$1" sh -c 'mount -t tmpfs asc-home "$0" && exec "$@"' "$home" /usr/sbin/sshd -f /dev/null \
    -h "$work/hostkey" -o "ListenAddress=$(address "$1" 2)" -o "AuthorizedKeysFile=$work/authorized_keys" \
    -o PermitRootLogin=prohibit-password -o StrictModes=no -o UsePAM=no -o "PidFile=$work/sshd$1.pid" \
    -o MaxStartups=100 -o MaxSessions=100 -E "$work/sshd$1.log"
}
ssh-keygen -q -t ed25519 -N '' -f "$work/hostkey"
ssh-keygen -q -t ed25519 -N '' -f "$work/userkey"
cp "$work/userkey.pub" "$work/authorized_keys"
mkdir -p /run/sshd
: > "$work/ssh_config"
for h in 1 2; do
  [ "$h" -eq 1 ] || ip netns add "$tag-h$h"
  ip link add "$tag-v$h" type veth peer name eth0 netns "$tag-h$h"
  ip addr add "$(address "$h" 1)/30" dev "$tag-v$h"
  ip link set "$tag-v$h" up
  ip -n "$tag-h$h" addr add "$(address "$h" 2)/30" dev eth0
  ip -n "$tag-h$h" link set eth0 up
  ip -n "$tag-h$h" link set lo up
  start_sshd "$h"
  cat >> "$work/ssh_config" << EOF
Host host$h
  HostName $(address "$h" 2)
  User root
  IdentityFile $work/userkey
  IdentitiesOnly yes
  StrictHostKeyChecking no
  UserKnownHostsFile /dev/null
  LogLevel ERROR
  BatchMode yes
  ConnectTimeout 5
EOF
done
printf 'host1\nhost2\n' > "$work/hosts"
for h in 1 2; do
  timeout 20 sh -c "until ssh -F '$work/ssh_config' host$h true; do sleep 0.2; done" ||
    { echo "FAIL: sshd of host$h does not answer"; cat "$work/sshd$h.log"; ssh -v -F "$work/ssh_config" host$h true; exit 1; }
done

# 30 directories of 20 sheets; a job is 10 files, two jobs at a time a host,
# so that the run lasts long enough to be cut.
cd "$work"
for d in $(seq 1 30); do
  mkdir -p "archive/area$d"
  for s in $(seq 1 20); do cp "$samples/SHEET1.PTA" "archive/area$d/SHEET$s.PTA"; done
done
"$asc" import -q -r -o single archive > /dev/null

# The recipe, as the README gives it (with these hosts, jobs of 10 files, and
# one ssh connection a host for all its jobs).
recipe() {
  find archive -iname '*.PTA' -o -iname '*.LNA' | timeout 120 parallel --will-cite --ssh "ssh -F $work/ssh_config" \
    --sshloginfile hosts -M -j 2 -n 10 --workdir . "$asc" import -q -o converted >> "$work/parallel.log" 2>&1
}
recipe &
run=$!
# Once the first outputs stand, host 2 goes down: every process in it, its
# sshd and the conversions it was running, killed at once.
tries=0
until [ "$(find converted -name '*.PTB' 2> /dev/null | wc -l)" -ge 60 ]; do
  tries=$((tries + 1))
  [ "$tries" -lt 1200 ] && kill -0 $run 2> /dev/null || { echo "FAIL: the run made no outputs"; exit 1; }
  sleep 0.05
done
# A short-lived process may end between the listing and the kill: kill what
# is listed until nothing is left.
for _ in $(seq 1 50); do
  pids=$(ip netns pids "$tag-h2")
  [ -n "$pids" ] || break
  kill -9 $pids 2> /dev/null || true
  sleep 0.02
done
if wait $run; then first=0; else first=$?; fi
done_first=$(find converted -name '*.PTB' | wc -l)
[ "$first" -ne 0 ] || { echo "FAIL: the run with a host killed reported success"; exit 1; }
[ "$done_first" -lt 600 ] || { echo "FAIL: the run ended before the host was killed; the test shows nothing"; exit 1; }

# The host comes back; the same command completes the tree.
start_sshd 2
timeout 20 sh -c "until ssh -F '$work/ssh_config' host2 true; do sleep 0.2; done"
recipe || { echo "FAIL: the run again failed"; exit 1; }
diff -r converted single || { echo "FAIL: the output tree differs from one machine's"; exit 1; }
leftover=$(find converted -name '.asc-*' | wc -l)
[ "$leftover" -eq 0 ] || { echo "FAIL: $leftover temporaries left"; exit 1; }
echo "two hosts: $done_first of 600 sheets before host 2 was killed; the run again completed the tree as one machine"
