#pragma once
// What the benchmarks through the Driver Manager share: a failed call ends
// the run with its first diagnostic; the Driver Manager's ini files for
// this driver's two builds; a connection with one statement.
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace odbcbench {

[[noreturn]] inline void Die(SQLSMALLINT type, SQLHANDLE h, const char *what) {
  SQLCHAR state[6] = {}, text[512] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &len);
  std::fprintf(stderr, "%s failed: %s %s\n", what, state, text);
  std::exit(1);
}

inline void Ok(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char *what) {
  if (!SQL_SUCCEEDED(rc)) Die(type, h, what);
}

// The Driver Manager's ini files in folder top, made its own before its
// first call: odbcinst.ini names the Unicode build KVDW and the ANSI build
// KVDA (both from KVD_DRIVER_DIR, to compare with another build, else from
// buildLib), then any further driver sections; odbc.ini holds dsns.
inline void WriteDmIni(const std::string &top, const std::string &buildLib, const std::string &dsns,
                       const std::string &moreDrivers = "") {
  const char *dir = std::getenv("KVD_DRIVER_DIR");
  const std::string lib = dir ? std::string(dir) : buildLib;
  std::ofstream(top + "/odbcinst.ini") << "[KVDW]\nDriver = " << lib << "/kvd7r22xw.so\nThreading = 0\n"
                                       << "[KVDA]\nDriver = " << lib << "/kvd7r22x.so\nThreading = 0\n"
                                       << moreDrivers;
  std::ofstream(top + "/odbc.ini") << dsns;
  setenv("ODBCSYSINI", top.c_str(), 1);
  setenv("ODBCINI", (top + "/odbc.ini").c_str(), 1);
}

// An ODBC 3 environment, a connection to a DSN and one statement, freed in
// reverse order.
struct Session {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  explicit Session(const char *dsn, const char *uid = "bench", const char *pwd = "bench") {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    Connect(dsn, uid, pwd);
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  }
  void Connect(const char *dsn, const char *uid = "bench", const char *pwd = "bench") {
    Ok(SQLConnect(dbc, (SQLCHAR *)dsn, SQL_NTS, (SQLCHAR *)uid, SQL_NTS, (SQLCHAR *)pwd, SQL_NTS), SQL_HANDLE_DBC,
       dbc, "connect");
  }
  ~Session() {
    if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;
};

}  // namespace odbcbench
