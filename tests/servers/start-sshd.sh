#!/usr/bin/env bash
# Starts OpenSSH's sshd on 127.0.0.1 at a free port for the SFTP and remote-command tests:
# throw-away host and user keys, internal-sftp, no PAM. As root it makes a test user of its
# own, "norvane-sftp-<random>", with a random password (one per run, so that two runs on one
# machine never change each other's password); as another user it serves that user with key
# log-in only. Appends SFTP_* settings to "$1/servers.env"; stop-all.sh stops the server
# through "$1/sshd.pid" and removes the user named in "$1/sshd.user".
set -euo pipefail
. "$(dirname "$0")/common.sh"
state=$(realpath "${1:?state folder}")
sshd=/usr/sbin/sshd
if [ ! -x "$sshd" ]; then
  echo "start-sshd: $sshd is missing (package openssh-server); SFTP tests will skip" >&2
  exit 0
fi
dir="$state/sshd"
rm -rf "$dir"
mkdir -p "$dir/home"
chmod 700 "$dir"
ssh-keygen -q -t ed25519 -N '' -f "$dir/host_ed25519" -C norvane-test-host
ssh-keygen -q -t ed25519 -N '' -f "$dir/user_ed25519" -C norvane-test-user
cp "$dir/user_ed25519.pub" "$dir/authorized_keys"

password=
if [ "$(id -u)" -eq 0 ]; then
  make_run_user norvane-sftp "$dir/home" "$state/sshd.user"
  # The user must reach its home through the state folder.
  chmod 711 "$dir"
  mkdir -p /run/sshd
  chmod 755 /run/sshd
else
  user=$(id -un)
fi
chmod 755 "$dir/home"

cat > "$dir/sshd_config" <<CONF
ListenAddress 127.0.0.1
HostKey $dir/host_ed25519
PidFile $state/sshd.pid
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication yes
AuthorizedKeysFile $dir/authorized_keys
StrictModes no
PermitRootLogin no
AllowUsers $user
Subsystem sftp internal-sftp
MaxStartups 200
MaxSessions 100
LogLevel ERROR
CONF

port=
for _ in $(seq 1 20); do
  candidate=$((20000 + RANDOM % 40000))
  if "$sshd" -f "$dir/sshd_config" -p "$candidate" -E "$dir/sshd.log" 2>>"$dir/sshd.log"; then
    port=$candidate
    break
  fi
done
if [ -z "$port" ]; then
  echo "start-sshd: sshd did not start; see $dir/sshd.log" >&2
  exit 1
fi
wait_for_port "$port" || true

{
  echo "SFTP_HOST=127.0.0.1"
  echo "SFTP_PORT=$port"
  echo "SFTP_USER=$user"
  echo "SFTP_PASSWORD=$password"
  echo "SFTP_KEY=$dir/user_ed25519"
  echo "SFTP_HOME=$dir/home"
  echo "SFTP_UID=$(id -u "$user")"
  echo "SFTP_GID=$(id -g "$user")"
} >> "$state/servers.env"
echo "sshd on 127.0.0.1:$port for $user"
