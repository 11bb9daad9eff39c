# ocilite-admin --help: usage on standard output, exit 0; a wrong command
# line: usage on standard error, exit 2; a command on a database directory
# that does not exist names it and the command that makes it; a flag or a
# revoke that cannot be is named; ~ is the home directory, quoted or not;
# an existing directory others may reach into is tightened, and said.
. "$(dirname "$0")/lib.sh"
A=$B/bin/ocilite-admin
for opt in --help -h; do
  "$A" $opt >"$TMP/out" 2>"$TMP/err" || fail "$opt exits $?"
  grep -q '^usage: ocilite-admin create DIR' "$TMP/out" || fail "$opt: no usage on standard output"
  [ ! -s "$TMP/err" ] || fail "$opt: standard error not empty"
done
rc=0
"$A" frobnicate >"$TMP/out" 2>"$TMP/err" || rc=$?
[ "$rc" = 2 ] || fail "a wrong command exits $rc"
[ ! -s "$TMP/out" ] && grep -q '^usage:' "$TMP/err" || fail "a wrong command: usage not on standard error"
rc=0
"$A" adduser "$TMP/missing" u p >"$TMP/out" 2>"$TMP/err" || rc=$?
[ "$rc" != 0 ] || fail "adduser on a missing directory succeeded"
grep -qF "database directory $TMP/missing does not exist (make it with: ocilite-admin create $TMP/missing)" "$TMP/err" ||
  fail "adduser on a missing directory: $(cat "$TMP/err")"
# Answers naming what is wrong.
"$A" create "$TMP/db" >/dev/null
"$A" adduser "$TMP/db" scott tiger >/dev/null
rc=0
"$A" flags "$TMP/db" scott bogus >"$TMP/out" 2>"$TMP/err" || rc=$?
[ "$rc" = 2 ] && grep -qF "unknown flag 'bogus'" "$TMP/err" || fail "flags bogus (exit $rc): $(cat "$TMP/err")"
rc=0
"$A" flags "$TMP/db" scott locked,bogus2 >"$TMP/out" 2>"$TMP/err" || rc=$?
[ "$rc" = 2 ] && grep -qF "unknown flag 'bogus2'" "$TMP/err" || fail "flags locked,bogus2 (exit $rc): $(cat "$TMP/err")"
rc=0
"$A" revoke "$TMP/db" scott FORCE ANY TRANSACTION >"$TMP/out" 2>"$TMP/err" || rc=$?
[ "$rc" = 1 ] && grep -qF "ORA-01952: system privileges not granted to 'SCOTT'" "$TMP/err" ||
  fail "revoke of a privilege never granted (exit $rc): $(cat "$TMP/err")"
"$A" grant "$TMP/db" scott FORCE ANY TRANSACTION >/dev/null || fail "grant"
"$A" revoke "$TMP/db" scott FORCE ANY TRANSACTION >/dev/null || fail "revoke of a granted privilege"
# ~ as the shell would expand it, also where the shell did not.
HOME=$TMP/home
mkdir -p "$HOME"
HOME=$HOME "$A" create '~/x' >"$TMP/out" 2>"$TMP/err" || fail "create '~/x': $(cat "$TMP/err")"
[ -f "$HOME/x/ocilite_catalog.db" ] && [ ! -e "./~" ] || fail "create '~/x' made no database in \$HOME/x"
HOME=$HOME "$A" adduser '~/x' amy pw >/dev/null || fail "adduser '~/x'"
# A loose directory: tightened, and said.
mkdir -m 0777 "$TMP/loose"
chmod 0777 "$TMP/loose"
"$A" create "$TMP/loose" >"$TMP/out" 2>"$TMP/err" || fail "create on a loose directory: $(cat "$TMP/err")"
grep -qF "existing directory $TMP/loose tightened from mode 0777 to 0700" "$TMP/out" ||
  fail "create on a loose directory says: $(cat "$TMP/out")"
[ "$(stat -c %a "$TMP/loose")" = 700 ] || fail "the loose directory stays $(stat -c %a "$TMP/loose")"
echo "admin help: ok"
