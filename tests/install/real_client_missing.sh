# Configuring for a real Oracle client that is not there fails naming the
# directory searched and the file wanted (and, for an Instant Client without
# its unversioned link, the link to make).
. "$(dirname "$0")/lib.sh"
need cmake
mkdir -p "$TMP/empty" "$TMP/instantclient"
: >"$TMP/instantclient/libclntsh.so.11.1"
# One build directory for every case: the compiler is looked at once.
check() {
  local home=$1; shift
  if cmake -S "$S" -B "$TMP/b" -DKVD_USE_REAL_OCI=ON "-DKVD_ORACLE_HOME=$home" -DKVD_BUILD_TESTS=OFF \
       -DKVD_BUILD_BENCHMARKS=OFF >"$TMP/out" 2>&1; then
    fail "configured without a client in $home"
  fi
  tr -s ' \n' ' ' <"$TMP/out" >"$TMP/flat"
  for want in "$@"; do
    grep -qF -- "$want" "$TMP/flat" || fail "the message lacks '$want': $(cat "$TMP/out")"
  done
}
check "$TMP/empty" "libclntsh.so was not found in $TMP/empty or $TMP/empty/lib (KVD_ORACLE_HOME)" "-DKVD_ORACLE_HOME=DIR"
check "$TMP/instantclient" "ln -s libclntsh.so.11.1 $TMP/instantclient/libclntsh.so"
check "" "KVD_ORACLE_HOME is not set"
echo "real client missing: ok"
