#!/usr/bin/env bash
# Starts two vsftpd servers on 127.0.0.1 at free ports for the FTP tests: one that offers
# explicit TLS (AUTH TLS) with a throw-away self-signed certificate for 127.0.0.1 made now,
# and one that speaks plain FTP only (a "ftps" connection must refuse it). Both chroot the
# test user "norvane-ftp-<random>" (made for this run, with a random password) into one home.
# vsftpd needs root for local log-ins; as another user the FTP tests skip. Appends FTP_*
# settings to "$1/servers.env"; stop-all.sh stops both through their pid files.
set -euo pipefail
. "$(dirname "$0")/common.sh"
state=$(realpath "${1:?state folder}")
vsftpd=/usr/sbin/vsftpd
if [ ! -x "$vsftpd" ]; then
  echo "start-ftp: $vsftpd is missing (package vsftpd); FTP tests will skip" >&2
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "start-ftp: vsftpd needs root for local log-ins; FTP tests will skip" >&2
  exit 0
fi
dir="$state/ftp"
rm -rf "$dir"
mkdir -p "$dir/home" /var/run/vsftpd/empty
chmod 711 "$dir"

make_run_user norvane-ftp "$dir/home" "$state/ftp.user"
chmod 755 "$dir/home"

make_certificate "$dir/server.key" "$dir/server.crt"
chmod 600 "$dir/server.key"

# $1 name, $2 port, $3 extra settings
start_one() {
  local name=$1 port=$2
  cat > "$dir/$name.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
background=NO
seccomp_sandbox=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
chroot_local_user=YES
allow_writeable_chroot=YES
userlist_enable=NO
pam_service_name=vsftpd
use_localtime=NO
mdtm_write=YES
pasv_enable=YES
pasv_address=127.0.0.1
connect_from_port_20=NO
max_clients=200
max_per_ip=200
idle_session_timeout=600
data_connection_timeout=300
xferlog_enable=YES
xferlog_std_format=NO
log_ftp_protocol=YES
vsftpd_log_file=$dir/$name.log
dual_log_enable=NO
$3
CONF
  "$vsftpd" "$dir/$name.conf" >>"$dir/$name.out" 2>&1 &
  echo $! > "$state/vsftpd-$name.pid"
  wait_for_port "$port" && return 0
  echo "start-ftp: vsftpd ($name) did not start; see $dir/$name.out" >&2
  return 1
}

tls_port=$(free_port)
start_one tls "$tls_port" "ssl_enable=YES
rsa_cert_file=$dir/server.crt
rsa_private_key_file=$dir/server.key
allow_anon_ssl=NO
force_local_logins_ssl=NO
force_local_data_ssl=NO
ssl_ciphers=HIGH"
plain_port=$(free_port)
start_one plain "$plain_port" "ssl_enable=NO"

{
  echo "FTP_HOST=127.0.0.1"
  echo "FTP_PORT=$tls_port"
  echo "FTP_PLAIN_PORT=$plain_port"
  echo "FTP_USER=$user"
  echo "FTP_PASSWORD=$password"
  echo "FTP_HOME=$dir/home"
  echo "FTP_CERT=$dir/server.crt"
  echo "FTP_LOG=$dir/tls.log"
  echo "FTP_PLAIN_LOG=$dir/plain.log"
} >> "$state/servers.env"
echo "vsftpd on 127.0.0.1:$tls_port (TLS) and :$plain_port (plain) for $user"
