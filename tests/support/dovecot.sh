#!/bin/bash
# A throwaway Dovecot (POP3 and IMAP, TLS on a certificate made here), for
# the mailbox tests.
#   dovecot.sh start DIR   makes a CA and a server certificate, the mailboxes and starts the server
#   dovecot.sh stop DIR    stops it and removes it
# Ports: FPRZ_MAIL_PORT_BASE (default 24000) + 993 (IMAPS), + 995 (POP3S),
# + 143 (IMAP, STARTTLS), + 110 (POP3, STLS), all on 127.0.0.1 only.
# The server's folder lives under /tmp (the mail processes run as an
# unprivileged user and need to reach it); DIR/homedir names it, and it
# holds ca.pem (the CA the tests give the program), passwords (one
# mailbox a line: name and password) and mail/<name>/Maildir.
set -euo pipefail

BASE="${FPRZ_MAIL_PORT_BASE:-24000}"
cmd="${1:-}"
dir="${2:-}"
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"

stop_server() {
  [ -f "$dir/homedir" ] || return 0
  local home
  home="$(cat "$dir/homedir")"
  if [ -f "$home/run/master.pid" ]; then
    local pid
    pid="$(cat "$home/run/master.pid" 2>/dev/null || true)"
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
      done
      kill -9 "$pid" 2>/dev/null || true
    fi
  fi
  case "$home" in /tmp/fprz-mail.*) rm -rf "$home" ;; esac
  rm -f "$dir/homedir"
}

case "$cmd" in
  start)
    stop_server
    home="$(mktemp -d /tmp/fprz-mail.XXXXXX)"
    echo "$home" >"$dir/homedir"
    chmod 755 "$home"
    mkdir -p "$home/run" "$home/state" "$home/mail" "$home/tls"
    if [ "$(id -u)" = 0 ]; then
      mailuser=nobody
      loginuser=dovenull
      internaluser=dovecot
    else
      mailuser="$(id -un)"
      loginuser="$mailuser"
      internaluser="$mailuser"
    fi
    uid="$(id -u "$mailuser")"
    gid="$(id -g "$mailuser")"

    # A CA of the tests and the server's certificate for localhost and 127.0.0.1.
    (
      cd "$home/tls"
      openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 \
        -subj "/CN=fprz test mail CA" >/dev/null 2>&1
      openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr \
        -subj "/CN=localhost" >/dev/null 2>&1
      printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' >ext.cnf
      openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 30 \
        -extfile ext.cnf >/dev/null 2>&1
      # a certificate nobody vouches for: the tests' "wrong CA"
      openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other-ca.pem -days 30 \
        -subj "/CN=another CA" >/dev/null 2>&1
    )
    cp "$home/tls/ca.pem" "$home/ca.pem"
    cp "$home/tls/other-ca.pem" "$home/other-ca.pem"

    # The mailboxes: box01..box40, each with its own password and Maildir.
    : >"$home/passwd"
    : >"$home/passwords"
    for i in $(seq -w 1 40); do
      name="box$i"
      pass="Pw-$i-secret"
      echo "$name:{PLAIN}$pass:$uid:$gid::$home/mail/$name" >>"$home/passwd"
      echo "$name $pass" >>"$home/passwords"
      mkdir -p "$home/mail/$name/Maildir/new" "$home/mail/$name/Maildir/cur" "$home/mail/$name/Maildir/tmp"
    done
    chown -R "$uid:$gid" "$home/mail"
    # the tests write messages as themselves into new/
    chmod -R a+rwX "$home/mail"
    chmod 644 "$home/passwd"

    cat >"$home/dovecot.conf" <<CONF
base_dir = $home/run
state_dir = $home/state
instance_name = fprz-mail-$BASE
protocols = imap pop3
listen = 127.0.0.1
log_path = $home/dovecot.log
info_log_path = $home/dovecot.log
default_login_user = $loginuser
default_internal_user = $internaluser
first_valid_uid = 1
ssl = yes
ssl_cert = <$home/tls/server.pem
ssl_key = <$home/tls/server.key
disable_plaintext_auth = yes
auth_mechanisms = plain login
# the tests refuse logins on purpose; no waiting after them
auth_failure_delay = 0
passdb {
  driver = passwd-file
  args = scheme=PLAIN $home/passwd
}
userdb {
  driver = passwd-file
  args = $home/passwd
}
mail_location = maildir:~/Maildir
pop3_uidl_format = %08Xv%08Xu
service imap-login {
  inet_listener imap {
    address = 127.0.0.1
    port = $((BASE + 143))
  }
  inet_listener imaps {
    address = 127.0.0.1
    port = $((BASE + 993))
    ssl = yes
  }
}
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $((BASE + 110))
  }
  inet_listener pop3s {
    address = 127.0.0.1
    port = $((BASE + 995))
    ssl = yes
  }
}
service anvil {
  chroot =
}
service stats {
  chroot =
}
CONF
    # its own output closed: CTest waits for whatever holds its pipes
    /usr/sbin/dovecot -c "$home/dovecot.conf" </dev/null >/dev/null 2>&1 || { cat "$home/dovecot.log" >&2 || true; echo "dovecot: did not start" >&2; exit 1; }
    for _ in $(seq 1 100); do
      if (exec 3<>/dev/tcp/127.0.0.1/$((BASE + 995))) 2>/dev/null; then
        echo "dovecot: running in $home on 127.0.0.1:$((BASE + 993))/$((BASE + 995))/$((BASE + 143))/$((BASE + 110))"
        exit 0
      fi
      sleep 0.1
    done
    cat "$home/dovecot.log" >&2 || true
    echo "dovecot: does not answer" >&2
    exit 1
    ;;
  stop)
    stop_server
    echo "dovecot: stopped"
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
