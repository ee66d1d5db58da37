# What the crawl benchmarks share; sourced after setting `here` and `top`.

# Installs the packages given and the project's, builds the program, and
# runs the calling script again inside a loopback-only network namespace.
# Call it with the script's own arguments after "--".
enter_namespace() {
  local need=() p
  while [ "$1" != -- ]; do need+=("$1"); shift; done
  shift
  local missing=()
  for p in "${need[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if ((${#missing[@]})); then apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"; fi
  "$top/scripts/install-deps.sh"
  cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$top/build" --target vellumtrek >/dev/null
  exec unshare -n env VT_IN_NAMESPACE=1 bash -c 'ip link set lo up && exec "$0" "$@"' "$@"
}

# A scratch folder (work), a free port (port), and nginx stopped and the
# folder removed when the script ends.
prepare_work() {
  work=$(mktemp -d "/tmp/vt-$1-XXXXXX")
  chmod 755 "$work"  # nginx workers read the site as another user
  nginx_pid=
  trap 'stop_nginx; rm -rf "$work"' EXIT
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
}

# Serves the folder $1 on 127.0.0.1:$port ($2: more of the listen line, such
# as TLS) and waits until it answers.
start_nginx() {
  mkdir -p "$work/temp"
  cat > "$work/nginx.conf" <<CONF
worker_processes 1;
error_log $work/error.log;
pid $work/nginx.pid;
events { worker_connections 8192; }
http {
  access_log off;
  client_body_temp_path $work/temp/body; proxy_temp_path $work/temp/proxy;
  fastcgi_temp_path $work/temp/fastcgi; uwsgi_temp_path $work/temp/uwsgi; scgi_temp_path $work/temp/scgi;
  types { text/html htm; image/gif gif; }
  server { listen 127.0.0.1:$port${2:-}; root $1; }
}
CONF
  /usr/sbin/nginx -p "$work" -c "$work/nginx.conf" -g 'daemon off;' &
  nginx_pid=$!
  for _ in $(seq 100); do python3 -c "import socket; socket.create_connection(('127.0.0.1',$port),1)" 2>/dev/null && break; sleep 0.05; done
}

stop_nginx() {
  if [ -n "${nginx_pid:-}" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=
  fi
}
