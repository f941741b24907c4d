#!/bin/bash
# shellcheck disable=SC2154  # the variables job.sh sets
# Runs in the guest, chrooted into the overlay of the host's root, with the host's bash:
# makes the user, starts udevd and the root helper, then runs the command. job.sh, written
# by run.sh, sets: cwd, as_user, udev_rule, udev_dir, helper, wait_limit, extra_env, cmd.
set -uo pipefail
vm=/run/myrk5-vm
job=$vm/job
# shellcheck source=/dev/null
source "$job/job.sh"
note() { echo "run.sh: $*" >>"$job/err"; }
finish() { echo "$1" >"$job/status"; exit 0; }

path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
root_env=("PATH=$path" HOME=/root USER=root LOGNAME=root SHELL=/bin/bash LANG=C.UTF-8 TMPDIR=/tmp)
run_env=("${root_env[@]}")
as=()

# first_free FILE FROM: the first id from FROM up that no line of FILE (passwd or group) uses.
first_free() { awk -F: -v u="$2" '{used[$3]=1} END {while (used[u]) u++; print u}' "$1"; }

# The unprivileged user is always there, so that a command run as root (a test that
# starts the program as a user) finds it too.
user=myrk5user
grep -q '^plugdev:' /etc/group || echo "plugdev:x:$(first_free /etc/group 46):" >>/etc/group
gid=$(first_free /etc/group 2000)
uid=$(first_free /etc/passwd 2000)
echo "$user:x:$gid:" >>/etc/group
echo "$user:x:$uid:$gid:kernel bench user:/home/$user:/bin/bash" >>/etc/passwd
sed -i "/^plugdev:/ { s/:\$/:$user/; t; s/\$/,$user/ }" /etc/group
mkdir -p /home/$user
chown "$uid:$gid" /home/$user
chmod 0700 /home/$user
if [ "$as_user" = 1 ]; then
  run_env=(PATH=$path HOME=/home/$user USER=$user LOGNAME=$user SHELL=/bin/bash LANG=C.UTF-8 TMPDIR=/tmp)
  as=(setpriv --reuid="$uid" --regid="$gid" --init-groups --reset-env --)
fi

if [ -n "$udev_rule" ]; then
  # Debian's udev package, unpacked into the overlay only; the host keeps none of it.
  tar -C "$udev_dir" --exclude=./usr/share -cf - . | tar -C / --keep-directory-symlink -xf - ||
    { note "could not unpack udev from $udev_dir"; finish 125; }
  mkdir -p /etc/udev/rules.d
  cp "$job/rules/$udev_rule" "/etc/udev/rules.d/$udev_rule"
  /lib/systemd/systemd-udevd --daemon 2>>"$job/udevd.log"
  # Wait for its control socket: events that come before it are lost (bounded: 10 s).
  for _ in $(seq 200); do [ -S /run/udev/control ] && break; sleep 0.05; done
  [ -S /run/udev/control ] || { note "systemd-udevd did not start within 10 s"; finish 125; }
fi

cd -- "$cwd" 2>/dev/null || { note "the folder $cwd is not in the guest (share it with --share)"; finish 125; }
helper_pid=""
if [ -n "$helper" ]; then
  ready=$vm/helper-ready
  (exec env -i "${root_env[@]}" MYRK5_READY="$ready" bash -c "$helper") \
    </dev/null >>"$job/helper.log" 2>&1 &
  helper_pid=$!
  # The helper's readiness wait, bounded by the job's time-out.
  end=$((SECONDS + wait_limit))
  until [ -e "$ready" ]; do
    kill -0 "$helper_pid" 2>/dev/null || { wait "$helper_pid"; note "--root-helper exited with $? before it was ready"; finish 125; }
    [ $SECONDS -lt $end ] || { note "--root-helper not ready within $wait_limit s"; finish 125; }
    sleep 0.02
  done
fi

"${as[@]}" env -i "${run_env[@]}" "${extra_env[@]}" "${cmd[@]}" </dev/null >>"$job/out" 2>>"$job/err"
status=$?

if [ -n "$helper_pid" ]; then
  if kill -0 "$helper_pid" 2>/dev/null; then
    kill -TERM "$helper_pid"
    # The helper's stop, bounded: 5 s, then it goes with the guest.
    for _ in $(seq 100); do kill -0 "$helper_pid" 2>/dev/null || break; sleep 0.05; done
  else
    wait "$helper_pid" || note "--root-helper exited with $? before the command ended"
  fi
fi
finish "$status"
