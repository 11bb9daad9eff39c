# Registration of the drivers with unixODBC, shared by the package's
# maintainer scripts and the removal script of `cmake --install`. An entry
# is ours when its Driver= names one of our files: the same names may be
# registered for another copy (a /usr/local install, say), and that one is
# not ours to remove. Needs odbcinst.

# The Driver= value of driver section $1, or nothing.
kvd_driver_of() {
  odbcinst -q -d -n "$1" 2>/dev/null |
    sed -n 's/^[Dd][Rr][Ii][Vv][Ee][Rr][[:space:]]*=[[:space:]]*//p' | sed 's/[[:space:]]*$//' | head -n 1
}

# Every driver section's name, one a line.
kvd_driver_names() {
  odbcinst -q -d 2>/dev/null | sed -n 's/^\[\(.*\)\]$/\1/p'
}

# Removes driver section $1 whatever its usage count (each odbcinst -u
# counts one use down).
kvd_unregister() {
  _n=0
  while kvd_driver_names | grep -Fqx -- "$1" && [ "$_n" -lt 64 ]; do
    odbcinst -u -d -n "$1" >/dev/null 2>&1 || return 0
    _n=$((_n + 1))
  done
}

# Registers section $1 of template $2 so that it names library $3, once:
# already so registered it stays as it is (usage count too); registered
# for another library it is taken over, and the takeover is said.
kvd_register() {
  _cur=$(kvd_driver_of "$1")
  [ "$_cur" = "$3" ] && return 0
  if kvd_driver_names | grep -Fqx -- "$1"; then
    echo "kvd7r22: \"$1\" named ${_cur:-no library}; it now names $3" >&2
    kvd_unregister "$1"
  fi
  awk -v s="[$1]" '/^\[/ { on = ($0 == s) } on' "$2" | odbcinst -i -d -r >/dev/null
}

# Unregisters every driver section naming one of the libraries given.
kvd_unregister_files() {
  kvd_driver_names | while IFS= read -r _name; do
    _cur=$(kvd_driver_of "$_name")
    for _f in "$@"; do
      if [ -n "$_cur" ] && [ "$_cur" = "$_f" ]; then kvd_unregister "$_name"; break; fi
    done
  done
}
