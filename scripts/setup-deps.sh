#!/bin/sh
# Installs every Debian package that building, running and testing Tarnwick needs.
# Idempotent and non-interactive; run as root or with sudo available.
set -eu

PACKAGES="
build-essential cmake ninja-build ccache pkg-config
qt6-base-dev qt6-base-dev-tools qt6-pdf-dev qt6-image-formats-plugins
qt6-svg-dev libqscintilla2-qt6-dev libgl-dev
libsqlite3-dev sqlite3 sqlcipher
libssl-dev openssl
libpugixml-dev libmagick++-dev libssh-dev
cron python3 xauth fonts-dejavu-core
dpkg-dev file desktop-file-utils appstream lintian man-db xvfb xdotool x11-utils
openssh-server openssh-client
unrtf
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    # The SSH tunnel tests start their own sshd; the package must not leave a
    # system one running or starting at boot. The flag file stops Debian's
    # init script and unit, the policy stops the start during installation.
    policy=""
    case " $missing " in
    *" openssh-server "*)
        $SUDO mkdir -p /etc/ssh
        $SUDO touch /etc/ssh/sshd_not_to_be_run
        if [ ! -e /usr/sbin/policy-rc.d ]; then
            printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
            $SUDO chmod 755 /usr/sbin/policy-rc.d
            policy=1
        fi ;;
    esac
    # shellcheck disable=SC2086
    $SUDO apt-get install -y -q --no-install-recommends $missing
    if [ -n "$policy" ]; then $SUDO rm -f /usr/sbin/policy-rc.d; fi
    case " $missing " in
    *" openssh-server "*)
        $SUDO systemctl disable ssh.service >/dev/null 2>&1 || true
        $SUDO update-rc.d ssh disable >/dev/null 2>&1 || true ;;
    esac
fi
