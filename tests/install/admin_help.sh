# ocilite-admin --help: usage on standard output, exit 0; a wrong command
# line: usage on standard error, exit 2; a command on a database directory
# that does not exist names it and the command that makes it.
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
echo "admin help: ok"
