#!/usr/bin/env bash
# run.sh started from another directory, on a copy of it in a tree of stand-ins: the install
# script and the build (cmake, found first on PATH) run in the checkout; the program starts in the
# directory the command was typed in, with its arguments as they were given.
#   run_sh_test.sh RUN_SH WORK_DIR
set -euo pipefail
run_sh=$1
work=$2
rm -rf "$work"
checkout="$work/checkout"
user="$work/user's dir"
mkdir -p "$checkout/scripts" "$checkout/build/release/bin" "$work/bin" "$user"
cp "$run_sh" "$checkout/run.sh"
log="$work/calls"
: >"$log"

# A stand-in that writes one line to the log: its name, its working directory and each argument
# in <>.
standin() {
  local file=$1 name=$2
  printf '#!/usr/bin/env bash\n{ printf "%%s|%%s" %q "$PWD"; for a in "$@"; do printf "|<%%s>" "$a"; done; echo; } >>%q\n' \
    "$name" "$log" >"$file"
  chmod +x "$file"
}
standin "$checkout/scripts/deps.sh" deps
standin "$checkout/build/release/bin/navsim" navsim
standin "$work/bin/cmake" cmake

checkout_pwd=$(cd "$checkout" && pwd)
user_pwd=$(cd "$user" && pwd)
(cd "$user" && DISPLAY=:7 PATH="$work/bin:$PATH" ../checkout/run.sh --drive mydrive --profile "my settings.ini" \
  --database ../db.bin --device NavComm=pty0)

expected="$work/expected"
cat >"$expected" <<END
deps|$checkout_pwd
cmake|$checkout_pwd|<--preset>|<release>
cmake|$checkout_pwd|<--build>|<--preset>|<release>|<--target>|<navsim>|<navsim_artwork>
navsim|$user_pwd|<--drive>|<mydrive>|<--profile>|<my settings.ini>|<--database>|<../db.bin>|<--device>|<NavComm=pty0>
END
if ! diff -u "$expected" "$log"; then
  echo "FAILED: run.sh ran these (above: expected, then what ran)" >&2
  exit 1
fi

# Without a display the window cannot start: one line, exit status 1, before anything is installed
# or built. The console needs none.
: >"$log"
if (cd "$user" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$work/bin:$PATH" \
      ../checkout/run.sh --drive mydrive 2>"$work/stderr"); then
  echo "FAILED: run.sh without a display went on" >&2
  exit 1
fi
if [ -s "$log" ] || [ "$(cat "$work/stderr")" != "run.sh: no display: set DISPLAY (or WAYLAND_DISPLAY) or use --console" ]; then
  echo "FAILED: run.sh without a display: ran $(wc -l <"$log") commands, said: $(cat "$work/stderr")" >&2
  exit 1
fi
(cd "$user" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$work/bin:$PATH" ../checkout/run.sh --console)
if [ "$(tail -n 1 "$log")" != "navsim|$user_pwd|<--console>" ]; then
  echo "FAILED: run.sh --console without a display did not start the program" >&2
  exit 1
fi
echo "run.sh installed and built in the checkout and started the program in the user's directory"
