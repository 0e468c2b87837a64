# Sourced by the start-*.sh scripts: what their set-up shares.

# A random password that needs no quoting.
random_password() {
  head -c 18 /dev/urandom | base64 | tr '+/' 'xy'
}

# A free port on 127.0.0.1 (none answers there); fails after 50 tries.
free_port() {
  local candidate
  for _ in $(seq 1 50); do
    candidate=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
      echo "$candidate"
      return
    fi
  done
  return 1
}

# Waits up to 5 s until something answers on 127.0.0.1:$1; fails when nothing did.
wait_for_port() {
  for _ in $(seq 1 50); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}

# A throw-away self-signed certificate for 127.0.0.1: $1 key file, $2 certificate file.
make_certificate() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1" \
    -keyout "$1" -out "$2" 2>/dev/null
}

# As root: a test user of its own for this run, "$1-<random>", with home $2 and a random
# password; $3 names it for stop-all.sh. Servers of several worktrees run side by side, and a
# shared user would get another run's password and home (and be removed by its stop-all.sh).
# Users of earlier runs whose homes are gone (a run that was never stopped) go first. Sets
# `user` and `password`.
make_run_user() {
  local prefix=$1 home=$2 namefile=$3 name existing
  while IFS=: read -r name _ _ _ _ existing _; do
    case "$name" in "$prefix"-*) [ -d "$existing" ] || userdel "$name" 2>/dev/null || true ;; esac
  done < /etc/passwd
  user=$prefix-$(head -c 4 /dev/urandom | od -An -tx1 | tr -d ' \n')
  useradd --system --no-create-home --home-dir "$home" --shell /bin/sh "$user"
  echo "$user" > "$namefile"
  password=$(random_password)
  echo "$user:$password" | chpasswd
  chown "$user:" "$home"
}
