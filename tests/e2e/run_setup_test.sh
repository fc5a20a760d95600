#!/usr/bin/env bash
# `./run setup` installing a package that comes with a system service (nginx-light, which only the
# tests use, on ports of their own): no service may start while it installs, and none is left enabled
# or running afterwards. apt-get, dpkg-query and the service tools are stand-ins that record what they
# were asked; the policy file and init scripts live under a private root.
set -euo pipefail
src="${1:?usage: run_setup_test.sh SOURCE_DIR}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL ($case): $*"; failures=$((failures + 1)); }

# One case: $1 its name; the environment says how the machine and the package behave.
#   CONTAINER_POLICY=1  a policy-rc.d is there already (as in a container image)
#   SYSTEMD=1           systemd runs the machine
#   STARTS_ANYWAY=1     the package's scripts start the service whatever the policy says
run_case() {
  case="$1"
  local root="$work/$case/root" bin="$work/$case/bin" log="$work/$case/log"
  mkdir -p "$root/usr/sbin" "$root/etc/init.d" "$bin"
  : >"$log"
  [ "${SYSTEMD:-0}" = 1 ] && mkdir -p "$root/run/systemd/system"
  if [ "${CONTAINER_POLICY:-0}" = 1 ]; then printf '#!/bin/sh\n# the image\nexit 101\n' >"$root/usr/sbin/policy-rc.d"; fi
  chmod 755 "$root/usr/sbin/policy-rc.d" 2>/dev/null || true

  printf '#!/bin/sh\necho 0\n' >"$bin/id"
  # Every package is installed but nginx-light.
  cat >"$bin/dpkg-query" <<'EOF'
#!/bin/sh
for last; do :; done
[ "$last" = nginx-light ] && exit 1
echo "install ok installed"
EOF
  # The package's maintainer scripts: enable the service, then start it through invoke-rc.d, which
  # asks the policy first.
  cat >"$bin/apt-get" <<EOF
#!/bin/sh
[ "\$1" = update ] && exit 0
echo "apt-get \$*" >>"$log"
echo enabled >"$root/enabled"
if [ "${STARTS_ANYWAY:-0}" = 1 ]; then touch "$root/running"; exit 0; fi
if [ -x "$root/usr/sbin/policy-rc.d" ]; then "$root/usr/sbin/policy-rc.d" nginx start; rc=\$?; else rc=0; fi
echo "policy \$rc" >>"$log"
[ "\$rc" = 101 ] || touch "$root/running"
EOF
  for tool in systemctl deb-systemd-helper update-rc.d; do
    cat >"$bin/$tool" <<EOF
#!/bin/sh
echo "$tool \$*" >>"$log"
case "\$*" in *disable*) rm -f "$root/enabled" ;; esac
case "\$*" in *--now*) rm -f "$root/running" ;; esac
EOF
  done
  cat >"$root/etc/init.d/nginx" <<EOF
#!/bin/sh
case "\$1" in
  status) [ -e "$root/running" ] ;;
  stop) echo "init.d stop" >>"$log"; rm -f "$root/running" ;;
esac
EOF
  chmod 755 "$bin"/* "$root/etc/init.d/nginx"

  local before=""
  [ -e "$root/usr/sbin/policy-rc.d" ] && before="$(cat "$root/usr/sbin/policy-rc.d")"
  if ! (cd "$work" && LUAHOST_SETUP_ROOT="$root" PATH="$bin:$PATH" bash -c "source '$src/run'; cmd_setup" >"$work/$case/out" 2>&1); then
    fail "setup failed: $(cat "$work/$case/out")"
    return
  fi
  grep -q "apt-get install .*nginx-light" "$log" || fail "nginx-light was not installed"
  [ ! -e "$root/running" ] || fail "the service is running after the setup"
  [ ! -e "$root/enabled" ] || fail "the service is left enabled"
  if [ "${STARTS_ANYWAY:-0}" != 1 ]; then grep -q "policy 101" "$log" || fail "a service start was not refused during the install"; fi
  if [ "${CONTAINER_POLICY:-0}" = 1 ]; then
    [ "$(cat "$root/usr/sbin/policy-rc.d" 2>/dev/null)" = "$before" ] || fail "the machine's own policy-rc.d was changed"
  else
    [ ! -e "$root/usr/sbin/policy-rc.d" ] || fail "the setup's policy-rc.d was left behind"
  fi
}

SYSTEMD=0 run_case plain
SYSTEMD=1 run_case systemd
CONTAINER_POLICY=1 run_case container
STARTS_ANYWAY=1 run_case starts-anyway
SYSTEMD=1 STARTS_ANYWAY=1 run_case systemd-starts-anyway
[ "$failures" = 0 ] && echo "run setup: every case kept the service off"
exit $((failures > 0))
