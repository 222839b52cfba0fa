#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A private CUPS server with one PostScript queue that prints into a file, for the print tests.
#   cups-queue.sh start DIR    starts it; the socket is DIR/cups.sock, the queue "Protokolldrucker",
#                              and what reaches the printer lands in DIR/out/
#   cups-queue.sh stop DIR
# The server's filters run as the user lp, who may not reach the build folder (a checkout in a
# home folder of mode 0700): the server lives in a folder of its own under /tmp, and DIR is a
# link to it.
set -euo pipefail
action=$1
link=$2

remove() {
    if [[ -L $link ]]; then
        rm -rf --one-file-system "$(readlink "$link")"
        rm -f "$link"
    else
        rm -rf "$link"
    fi
}
case $action in
start)
    if ! command -v cupsd >/dev/null || [[ ! -x /usr/sbin/lpadmin ]]; then
        echo "CUPS is not installed: the print tests that need a queue will skip"
        exit 0
    fi
    remove
    dir=$(mktemp -d /tmp/sprechkladde-cups.XXXXXX)
    mkdir -p "$(dirname "$link")"
    ln -s "$dir" "$link"
    mkdir -p "$dir"/{conf/ppd,spool/tmp,cache,state,log,out}
    chmod 0755 "$dir" "$dir"/conf "$dir"/spool "$dir"/cache "$dir"/state
    chmod 1777 "$dir"/out "$dir"/spool/tmp
    cat >"$dir/conf/cupsd.conf" <<CONF
Listen $dir/cups.sock
LogLevel warn
PreserveJobFiles Yes
WebInterface No
Browsing No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
    cat >"$dir/conf/cups-files.conf" <<CONF
FileDevice Yes
ServerRoot $dir/conf
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
SystemGroup root
CONF
    # Detached, so that whoever started this script does not wait for the server.
    setsid /usr/sbin/cupsd -f -c "$dir/conf/cupsd.conf" -s "$dir/conf/cups-files.conf" \
        </dev/null >"$dir/log/cupsd.out" 2>&1 &
    echo $! >"$dir/pid"
    for _ in $(seq 1 200); do
        [[ -S $dir/cups.sock ]] && break
        sleep 0.05
    done
    /usr/sbin/lpadmin -h "$dir/cups.sock" -p Protokolldrucker -E -v "file://$dir/out/druck.ps" \
        -m drv:///sample.drv/generic.ppd
    /usr/sbin/lpadmin -h "$dir/cups.sock" -d Protokolldrucker
    echo "CUPS queue ready at $dir/cups.sock"
    ;;
stop)
    if [[ -f $link/pid ]]; then
        pid=$(cat "$link/pid")
        kill "$pid" 2>/dev/null || true
        # Gone before its folder is.
        for _ in $(seq 1 200); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
    fi
    remove
    ;;
esac
