# cpack -G DEB: the package's files, dependencies and version, the drivers
# loading their private libraries from the package's own directory, and its
# maintainer scripts run against a private odbcinst.ini, for every state a
# machine may be in before the package comes.
. "$(dirname "$0")/lib.sh"
need cpack dpkg-deb dpkg-shlibdeps odbcinst isql python3
cpack -G DEB --config "$B/CPackConfig.cmake" -B "$TMP/pkg" >"$TMP/cpack.log" 2>&1 || { cat "$TMP/cpack.log"; fail "cpack"; }
deb=$(ls "$TMP"/pkg/*.deb)
dpkg-deb -c "$deb" | awk '{print $NF}' >"$TMP/contents"
for f in ./usr/lib/kvd7r22xw.so ./usr/lib/kvd7r22x.so ./usr/lib/kvd7r22/libocilite.so ./usr/lib/kvd7r22/libvqlogin8.so \
         ./usr/lib/kvd7r22/libtxcoord.so ./usr/bin/ocilite-admin ./usr/share/kvd7r22/odbcinst.ini \
         ./usr/share/doc/kvd7r22/copyright; do
  grep -qx "$f" "$TMP/contents" || fail "$f missing from the package: $(cat "$TMP/contents")"
done
# Nothing private on the loader's default path, no build-tree paths, and
# neither the list nor the removal script of a `cmake --install`.
if grep -E '^\./usr/lib/lib[^/]*$' "$TMP/contents"; then fail "private libraries straight in /usr/lib"; fi
if grep -q "$B" "$TMP/contents"; then fail "package holds build-tree paths"; fi
if grep -E 'install_manifest|uninstall' "$TMP/contents"; then fail "package holds the install's removal list"; fi
dpkg-deb -f "$deb" Package | grep -qx kvd7r22 || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
for d in odbcinst unixodbc libc6 libstdc++6 libgcc-s1 libsqlite3-0; do
  echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -Fqx "$d" || fail "Depends lacks $d: $depends"
done

dpkg-deb -x "$deb" "$TMP/root"
dpkg-deb -e "$deb" "$TMP/ctl"
for s in postinst prerm; do [ -x "$TMP/ctl/$s" ] || fail "no executable $s"; done
grep -qx 'Driver = /usr/lib/kvd7r22xw.so' "$TMP/root/usr/share/kvd7r22/odbcinst.ini" || fail "template paths"

# The unpacked drivers and admin tool find their libraries in the package's
# directory; the Unicode driver reports the package's version.
R=$TMP/root/usr
export ODBCSYSINI=$TMP/unpacked ODBCINI=$TMP/unpacked/odbc.ini
mkdir -p "$ODBCSYSINI"
sed "s#/usr/lib/#$R/lib/#" "$R/share/kvd7r22/odbcinst.ini" >"$ODBCSYSINI/odbcinst.ini"
make_db "$R/bin/ocilite-admin" "$TMP/db"
write_odbc_ini "$ODBCINI" "$TMP/db"
for dsn in inst_w inst_a; do
  out=$(echo "select n from t" | with_drivers isql -b -v "$dsn" scott tiger 2>&1) || fail "$dsn: unpacked driver: $out"
  grep -q 42 <<<"$out" || fail "$dsn: unpacked driver selected nothing: $out"
done
reported=$(with_drivers python3 - <<'PY'
import ctypes
odbc = ctypes.CDLL("libodbc.so.2")
env, dbc = ctypes.c_void_p(), ctypes.c_void_p()
odbc.SQLAllocHandle(1, None, ctypes.byref(env))
odbc.SQLSetEnvAttr(env, 200, ctypes.c_void_p(3), 0)
odbc.SQLAllocHandle(2, env, ctypes.byref(dbc))
rc = odbc.SQLDriverConnect(dbc, None, b"DSN=inst_a;UID=scott;PWD=tiger", -3, None, 0, None, 0)
buf, n = ctypes.create_string_buffer(64), ctypes.c_short()
if rc in (0, 1):
    odbc.SQLGetInfo(dbc, 7, buf, 64, ctypes.byref(n))  # SQL_DRIVER_VER
print(buf.value.decode())
PY
)
version=$(dpkg-deb -f "$deb" Version)
[ -n "$reported" ] && [ "$version" = "$reported" ] || fail "package version $version, the driver reports '$reported'"

# The maintainer scripts as dpkg runs them, with the template where
# dpkg-deb -x put it, on a private odbcinst.ini prepared for each case.
sed "s#/usr/share/kvd7r22/odbcinst.ini#$R/share/kvd7r22/odbcinst.ini#" "$TMP/ctl/postinst" >"$TMP/postinst"
export ODBCSYSINI=$TMP/etc
mkdir -p "$ODBCSYSINI"
U="Zezuzeru Oracle Unicode" A="Zezuzeru Oracle ANSI"
# "name|Driver|UsageCount" for every driver section, sorted.
state() {
  odbcinst -q -d | sed -n 's/^\[\(.*\)\]$/\1/p' | while IFS= read -r n; do
    q=$(odbcinst -q -d -n "$n")
    echo "$n|$(echo "$q" | sed -n 's/^Driver=//p')|$(echo "$q" | sed -n 's/^UsageCount=//p')"
  done | LC_ALL=C sort
}
section() { printf '[%s]\nDriver = %s\nUsageCount = 1\n\n' "$1" "$2"; }
ours="$A|/usr/lib/kvd7r22x.so|1
$U|/usr/lib/kvd7r22xw.so|1"
local_copy="Local copy|/usr/local/lib/kvd7r22xw.so|1"
# Case | odbcinst.ini before | after configure | after remove
run_case() {
  local name=$1 before=$2 installed=$3 removed=$4
  printf '%s' "$before" >"$ODBCSYSINI/odbcinst.ini"
  sh "$TMP/postinst" configure >"$TMP/postinst.out" 2>&1 || fail "$name: postinst configure: $(cat "$TMP/postinst.out")"
  [ "$(state)" = "$installed" ] || fail "$name: after configure:
$(state)
wanted:
$installed"
  # An upgrade: configured again, its prerm told it is an upgrade.
  sh "$TMP/postinst" configure "$version" >/dev/null 2>&1 || fail "$name: postinst configure on upgrade"
  sh "$TMP/ctl/prerm" upgrade "$version" || fail "$name: prerm upgrade"
  [ "$(state)" = "$installed" ] || fail "$name: an upgrade changed the registration: $(state)"
  sh "$TMP/ctl/prerm" remove || fail "$name: prerm remove"
  [ "$(state)" = "$removed" ] || fail "$name: after remove:
$(state)
wanted:
$removed"
}
run_case "nothing registered" "" "$ours" ""
run_case "the names registered for another copy" \
  "$(section "$U" /usr/local/lib/kvd7r22xw.so; section "$A" /usr/local/lib/kvd7r22x.so; section "Local copy" /usr/local/lib/kvd7r22xw.so)" \
  "$local_copy
$ours" "$local_copy"
grep -q "named /usr/local/lib/kvd7r22xw.so; it now names /usr/lib/kvd7r22xw.so" "$TMP/postinst.out" ||
  fail "the takeover of another copy's registration went unsaid: $(cat "$TMP/postinst.out")"
run_case "only the ANSI driver registered" "$(section "$A" /usr/lib/kvd7r22x.so)" "$ours" ""
[ ! -s "$TMP/postinst.out" ] || fail "postinst said something with nothing to take over: $(cat "$TMP/postinst.out")"
echo "deb package: ok"
