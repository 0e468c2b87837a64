#!/usr/bin/env bash
# Starts a pyftpdlib FTP server on 127.0.0.1 at a free port, with its default settings: its
# machine listing (MLSD) follows links, so a link to a folder is listed as "dir" there while
# LIST and STAT show it as a link. A second one on the same home follows links in every
# listing, as a server set to hide links does: a link to a folder is a "d" line in LIST and
# STAT too (PYFTPD_HIDDEN_LINKS_PORT). One virtual user with a random password, home
# "$1/pyftpd/home"; no system user is needed, so it runs as root (CI) or not. Appends PYFTPD_*
# settings to "$1/servers.env"; stop-all.sh stops them through their pid files.
#
# Debian's interpreter by its path: the first python3 on PATH may be another one (pyenv)
# that lacks the Debian module.
set -euo pipefail
. "$(dirname "$0")/common.sh"
state=$(realpath "${1:?state folder}")
python=/usr/bin/python3
if [ ! -x "$python" ] || ! "$python" -c 'import pyftpdlib' 2>/dev/null; then
  echo "start-pyftpd: $python cannot import pyftpdlib (package python3-pyftpdlib); its tests will skip" >&2
  exit 0
fi
dir="$state/pyftpd"
rm -rf "$dir"
mkdir -p "$dir/home"
chmod 700 "$dir"

user=norvane-pyftpd
password=$(random_password)
# The password reaches the server through a file only it reads, never its command line.
(umask 077 && printf '%s\n%s\n' "$user" "$password" > "$dir/login")

cat > "$dir/server.py" <<'PY'
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class LinksHidden(AbstractedFS):
    """Lists what a link points to, never the link: LIST and STAT lines as MLSD does."""

    def lstat(self, path):
        return self.stat(path)


port, home, login, log = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
hide_links = len(sys.argv) > 5 and sys.argv[5] == "hide-links"
with open(login) as f:
    user, password = f.read().splitlines()[:2]
logging.basicConfig(filename=log, level=logging.INFO)
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, home, perm="elradfmwMT")
FTPHandler.authorizer = authorizer
if hide_links:
    FTPHandler.abstracted_fs = LinksHidden
FTPServer(("127.0.0.1", port), FTPHandler).serve_forever()
PY

# $1 the pid file's name, $2 "hide-links" or nothing; prints the port.
start_one() {
  local port
  port=$(free_port)
  "$python" "$dir/server.py" "$port" "$dir/home" "$dir/login" "$dir/server.log" $2 >>"$dir/server.out" 2>&1 &
  echo $! > "$state/$1.pid"
  if ! wait_for_port "$port"; then
    echo "start-pyftpd: pyftpdlib did not start; see $dir/server.out" >&2
    exit 1
  fi
  echo "$port"
}
port=$(start_one pyftpd "")
hidden_port=$(start_one pyftpd-hidden-links hide-links)

{
  echo "PYFTPD_HOST=127.0.0.1"
  echo "PYFTPD_PORT=$port"
  echo "PYFTPD_HIDDEN_LINKS_PORT=$hidden_port"
  echo "PYFTPD_USER=$user"
  echo "PYFTPD_PASSWORD=$password"
  echo "PYFTPD_HOME=$dir/home"
  echo "PYFTPD_LOG=$dir/server.log"
} >> "$state/servers.env"
echo "pyftpdlib on 127.0.0.1:$port, and hiding links on 127.0.0.1:$hidden_port, for $user"
