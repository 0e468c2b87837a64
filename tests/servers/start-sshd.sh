#!/usr/bin/env bash
# Starts OpenSSH's sshd on 127.0.0.1 at a free port for the SFTP and remote-command tests:
# throw-away host and user keys, internal-sftp, no PAM. As root it makes a test user of its
# own, "norvane-sftp-<random>", with a random password (one per run, so that two runs on one
# machine never change each other's password); as another user it serves that user with key
# log-in only. Appends SFTP_* settings to "$1/servers.env"; stop-all.sh stops the server
# through "$1/sshd.pid" and removes the user named in "$1/sshd.user".
set -euo pipefail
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
  # Users of earlier runs whose folders are gone (a run that was never stopped).
  while IFS=: read -r name _ _ _ _ home _; do
    case "$name" in norvane-sftp-*) [ -d "$home" ] || userdel "$name" 2>/dev/null || true ;; esac
  done < /etc/passwd
  user=norvane-sftp-$(head -c 4 /dev/urandom | od -An -tx1 | tr -d ' \n')
  useradd --system --no-create-home --home-dir "$dir/home" --shell /bin/sh "$user"
  echo "$user" > "$state/sshd.user"
  password=$(head -c 18 /dev/urandom | base64 | tr '+/' 'xy')
  echo "$user:$password" | chpasswd
  chown "$user:" "$dir/home"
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
for _ in $(seq 1 50); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  sleep 0.1
done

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
