# The README's recipe in a private prefix: cmake --install, the drivers
# registered from the installed odbcinst.ini template with odbcinst, and
# isql selecting through the installed copy with both drivers; then cpack
# in the same build tree, and the removal script. The dynamic loader's trace
# proves that nothing is loaded from the build tree; where a user namespace
# can be made, isql also runs with the build tree hidden behind an empty
# directory.
. "$(dirname "$0")/lib.sh"
need isql odbcinst cpack dpkg-shlibdeps
P=$TMP/prefix
touch "$TMP/before-install"
cmake --install "$B" --prefix "$P" >"$TMP/install.log" || { cat "$TMP/install.log"; fail "cmake --install"; }
# What the install wrote into the build tree (root's after a sudo install).
# (CTest's own files under Testing/ change while other tests run.)
find "$B" -maxdepth 3 -type f -newer "$TMP/before-install" -not -path "$B/Testing/*" >"$TMP/install-wrote"
libdir=$(dirname "$(find "$P" -name kvd7r22xw.so)")
for f in kvd7r22xw.so kvd7r22x.so kvd7r22/libocilite.so kvd7r22/libvqlogin8.so kvd7r22/libtxcoord.so; do
  [ -f "$libdir/$f" ] || fail "$f not installed in $libdir"
done
if ls "$libdir"/lib*.so 2>/dev/null; then fail "private libraries on the loader's path in $libdir"; fi
for f in txcoord.h xa.h; do
  [ -f "$P/include/kvd7r22/$f" ] || fail "$f not installed in $P/include/kvd7r22"
done
[ -x "$P/bin/ocilite-admin" ] || fail "ocilite-admin not installed"
template=$P/share/kvd7r22/odbcinst.ini
[ -f "$template" ] || fail "no odbcinst.ini template"
grep -qx "Driver = $libdir/kvd7r22xw.so" "$template" || fail "template does not name the installed driver: $(cat "$template")"
for f in "$libdir"/*.so "$libdir"/kvd7r22/*.so "$P/bin/ocilite-admin"; do
  if readelf -d "$f" | grep -E 'R(UN)?PATH' | grep -q "$B"; then fail "$f keeps a path into the build tree"; fi
done

export ODBCSYSINI=$TMP/etc ODBCINI=$TMP/etc/odbc.ini
mkdir -p "$ODBCSYSINI"
: >"$ODBCSYSINI/odbcinst.ini"
odbcinst -i -d -f "$template" >/dev/null || fail "odbcinst -i -d -f $template"
odbcinst -q -d | grep -qx '\[Zezuzeru Oracle Unicode\]' || fail "Unicode driver not registered"
odbcinst -q -d | grep -qx '\[Zezuzeru Oracle ANSI\]' || fail "ANSI driver not registered"
make_db "$P/bin/ocilite-admin" "$TMP/db"
write_odbc_ini "$ODBCINI" "$TMP/db"

for dsn in inst_w inst_a; do
  out=$(echo "select n from t" | LD_DEBUG=libs with_drivers isql -b -v "$dsn" scott tiger 2>"$TMP/ld.$dsn")
  grep -q '42' <<<"$out" || fail "$dsn: isql did not select through the installed copy: $out"
  grep 'calling init:' "$TMP/ld.$dsn" | grep -q "$libdir/kvd7r22" || fail "$dsn: the installed driver was not loaded"
  if grep 'calling init:' "$TMP/ld.$dsn" | grep -q "$B/"; then
    fail "$dsn: loaded from the build tree: $(grep 'calling init:' "$TMP/ld.$dsn" | grep "$B/")"
  fi
done
if unshare -rm true 2>/dev/null; then
  mkdir -p "$TMP/empty"
  for dsn in inst_w inst_a; do
    out=$(echo "select n from t" | unshare -rm sh -c 'mount --bind "$1" "$2" && shift 2 && "$@"' sh \
            "$TMP/empty" "$B" env "${DRIVER_ENV[@]}" isql -b -v "$dsn" scott tiger 2>&1) ||
      fail "$dsn: isql with the build tree hidden: $out"
    grep -q '42' <<<"$out" || fail "$dsn: nothing selected with the build tree hidden: $out"
  done
fi
# Whatever runs between install and removal: another install elsewhere and
# the package step (as the user who built: it writes nothing the install
# wrote into the build tree).
# The build tree's own list of the first install is left unwritable, as an
# install as root (sudo) leaves it to the user who built.
P2=$TMP/prefix2
if [ "$(id -u)" != 0 ]; then chmod a-w "$B/install_manifest.txt"; fi
cmake --install "$B" --prefix "$P2" >"$TMP/install2.log" 2>&1 || { cat "$TMP/install2.log"; fail "cmake --install (second prefix)"; }
[ -w "$B/install_manifest.txt" ] || fail "the build tree's install list stays unwritable"
touch "$TMP/before-cpack"
if [ "$(id -u)" != 0 ]; then xargs -d '\n' chmod a-w <"$TMP/install-wrote"; fi
cpack -G DEB --config "$B/CPackConfig.cmake" -B "$TMP/pkg" >"$TMP/cpack.log" 2>&1 || { cat "$TMP/cpack.log"; fail "cpack after the install"; }
if [ "$(id -u)" != 0 ]; then xargs -d '\n' chmod u+w <"$TMP/install-wrote"; fi
rewritten=$(find $(cat "$TMP/install-wrote") -newer "$TMP/before-cpack")
[ -z "$rewritten" ] || fail "cpack wrote again what the install wrote: $rewritten"

# The removal script unregisters the entries naming the drivers it installed
# (another copy's stays) and removes exactly what the install put in place.
odbcinst -i -d -r >/dev/null <<INI
[Second copy]
Driver = $P2/lib/kvd7r22xw.so
INI
sh "$P/share/kvd7r22/uninstall.sh" || fail "uninstall.sh"
left=$(find "$P" -type f)
[ -z "$left" ] || fail "files left after the removal script: $left"
registered=$(odbcinst -q -d)
[ "$registered" = "[Second copy]" ] || fail "registered after the removal script: $registered"
(cd "$P2" && find . -type f | sort) >"$TMP/p2-files"
(cd "$B" && sed "s#^$P2/#./#" install_manifest.txt | sort) | diff - "$TMP/p2-files" >/dev/null ||
  fail "the second prefix lost files: $(cat "$TMP/p2-files")"
echo "install copy: ok"
