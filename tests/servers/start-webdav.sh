#!/usr/bin/env bash
# Starts Apache httpd with mod_dav on 127.0.0.1 for the WebDAV tests: one folder served over
# http and https (a throw-away self-signed certificate for 127.0.0.1 made now), Basic auth
# for the user "norvane-dav" with a fresh random password. Besides the folder it serves
# "/notxml" (a 207 reply that is not XML) and redirects: "/moved" to "/" on the same server
# and "/away" to the other port (https to http). Appends WEBDAV_* settings to
# "$1/servers.env"; stop-all.sh stops it through its pid file.
set -euo pipefail
. "$(dirname "$0")/common.sh"
state=$(realpath "${1:?state folder}")
httpd=/usr/sbin/apache2
modules=/usr/lib/apache2/modules
if [ ! -x "$httpd" ]; then
  echo "start-webdav: $httpd is missing (package apache2); WebDAV tests will skip" >&2
  exit 0
fi
dir="$state/webdav"
rm -rf "$dir"
mkdir -p "$dir/root" "$dir/run" "$dir/cgi"
user=norvane-dav
password=$(random_password)
htpasswd -cbB "$dir/htpasswd" "$user" "$password" 2>/dev/null
make_certificate "$dir/server.key" "$dir/server.crt"
cat > "$dir/cgi/notxml" <<'CGI'
#!/bin/sh
printf 'Status: 207 Multi-Status\r\nContent-Type: text/html\r\n\r\n<html><body>not a multistatus'
CGI
chmod 755 "$dir/cgi/notxml"

run_as=""
if [ "$(id -u)" -eq 0 ]; then
  # Children drop root; they must own the served folder and the lock database.
  run_as="User www-data
Group www-data"
  chown -R www-data: "$dir/root" "$dir/run"
  chmod 711 "$dir"
fi

http_port=$(free_port)
https_port=$(free_port)
while [ "$https_port" = "$http_port" ]; do https_port=$(free_port); done
# A server that serves WebDAV only under /dav and refuses its root (403).
sub_port=$(free_port)
while [ "$sub_port" = "$http_port" ] || [ "$sub_port" = "$https_port" ]; do sub_port=$(free_port); done

cat > "$dir/httpd.conf" <<CONF
ServerRoot "$dir"
ServerName 127.0.0.1
PidFile $state/httpd.pid
Mutex file:$dir/run default
DefaultRuntimeDir $dir/run
ErrorLog $dir/error.log
LogLevel warn
# Who asked for what: tests check that nobody logged in before a question was answered.
CustomLog $dir/access.log "%h %u %>s %m %U %{Host}i"
$run_as
LoadModule mpm_prefork_module $modules/mod_mpm_prefork.so
LoadModule authz_core_module $modules/mod_authz_core.so
LoadModule authn_core_module $modules/mod_authn_core.so
LoadModule authn_file_module $modules/mod_authn_file.so
LoadModule authz_user_module $modules/mod_authz_user.so
LoadModule auth_basic_module $modules/mod_auth_basic.so
LoadModule mime_module $modules/mod_mime.so
LoadModule alias_module $modules/mod_alias.so
LoadModule cgi_module $modules/mod_cgi.so
LoadModule dav_module $modules/mod_dav.so
LoadModule dav_fs_module $modules/mod_dav_fs.so
LoadModule ssl_module $modules/mod_ssl.so
LoadModule socache_shmcb_module $modules/mod_socache_shmcb.so
StartServers 4
MinSpareServers 4
MaxSpareServers 16
MaxRequestWorkers 64
KeepAlive On
MaxKeepAliveRequests 0
Timeout 120
TypesConfig /etc/mime.types
DavLockDB $dir/run/davlock
SSLSessionCache shmcb:$dir/run/ssl_scache(512000)
Listen 127.0.0.1:$http_port
Listen 127.0.0.1:$https_port
Listen 127.0.0.1:$sub_port
DocumentRoot "$dir/root"
LimitRequestBody 0
<Directory "$dir/root">
  Dav On
  Options None
  AllowOverride None
  AuthType Basic
  AuthName "norvane-test"
  AuthUserFile $dir/htpasswd
  Require valid-user
</Directory>
ScriptAlias /notxml $dir/cgi/notxml
<Directory "$dir/cgi">
  Options +ExecCGI
  Require all granted
</Directory>
RedirectMatch 302 ^/moved(/.*)?\$ /\$1
<VirtualHost 127.0.0.1:$https_port>
  SSLEngine on
  SSLCertificateFile $dir/server.crt
  SSLCertificateKeyFile $dir/server.key
  RedirectMatch 302 ^/away(/.*)?\$ http://127.0.0.1:$http_port/\$1
</VirtualHost>
<VirtualHost 127.0.0.1:$http_port>
  RedirectMatch 302 ^/away(/.*)?\$ http://localhost:$http_port/\$1
</VirtualHost>
<VirtualHost 127.0.0.1:$sub_port>
  Alias /dav "$dir/root"
  <Location "/">
    Require all denied
  </Location>
  <Location "/dav">
    Dav On
    AuthType Basic
    AuthName "norvane-test"
    AuthUserFile $dir/htpasswd
    Require valid-user
  </Location>
</VirtualHost>
CONF

if ! "$httpd" -f "$dir/httpd.conf" -k start 2>>"$dir/error.log"; then
  echo "start-webdav: httpd did not start; see $dir/error.log" >&2
  exit 1
fi
wait_for_port "$https_port" || true

{
  echo "WEBDAV_HOST=127.0.0.1"
  echo "WEBDAV_PORT=$http_port"
  echo "WEBDAV_TLS_PORT=$https_port"
  echo "WEBDAV_SUBPATH_PORT=$sub_port"
  echo "WEBDAV_USER=$user"
  echo "WEBDAV_PASSWORD=$password"
  echo "WEBDAV_ROOT=$dir/root"
  echo "WEBDAV_CERT=$dir/server.crt"
  echo "WEBDAV_LOG=$dir/access.log"
} >> "$state/servers.env"
echo "httpd on 127.0.0.1:$http_port (http) and :$https_port (https) for $user"
