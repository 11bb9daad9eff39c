// ocilite-admin: creates stand-in databases and their users, and runs SQL in
// them through OCI (for demos, scripts and tests).
//
//   ocilite-admin create   DIR
//   ocilite-admin adduser  DIR USER PASSWORD
//   ocilite-admin dropuser DIR USER
//   ocilite-admin passwd   DIR USER PASSWORD
//   ocilite-admin flags    DIR USER FLAGS     (none, or locked, expired, grace joined by ",")
//   ocilite-admin users    DIR
//   ocilite-admin grant    DIR USER PRIVILEGE   (FORCE ANY TRANSACTION,
//                                                 CREATE PUBLIC SYNONYM, DROP PUBLIC SYNONYM)
//   ocilite-admin revoke   DIR USER PRIVILEGE
//   ocilite-admin sql      DIR USER PASSWORD STATEMENT...
//   ocilite-admin --help
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "oci.h"
#include "ocilite.h"

namespace {

// Usage on standard output when asked for (--help, exit 0), on standard
// error after a wrong command line (exit 2).
int usage(bool asked = false) {
  std::fprintf(asked ? stdout : stderr,
               "usage: ocilite-admin create DIR\n"
               "       ocilite-admin adduser DIR USER PASSWORD\n"
               "       ocilite-admin dropuser DIR USER\n"
               "       ocilite-admin passwd DIR USER PASSWORD\n"
               "       ocilite-admin flags DIR USER none|locked,expired,grace\n"
               "       ocilite-admin users DIR\n"
               "       ocilite-admin grant|revoke DIR USER FORCE ANY TRANSACTION\n"
               "       ocilite-admin grant|revoke DIR USER CREATE|DROP PUBLIC SYNONYM\n"
               "       ocilite-admin sql DIR USER PASSWORD STATEMENT...\n"
               "       ocilite-admin --help\n"
               "\n"
               "A database is a directory: DIR holds the user catalog and one SQLite file per\n"
               "user. A data source names it with SQLNETConnect = DIR. create makes DIR (an\n"
               "existing database stays as it is); adduser creates a user and its schema;\n"
               "sql runs one statement as a user and commits it. grant lets the user's XA\n"
               "logons list and finish other users' prepared branches (FORCE ANY TRANSACTION),\n"
               "or make, replace and drop public synonyms, which no user may otherwise.\n"
               "\n"
               "The database directory is made mode 0700 and new files 0600 whatever the umask:\n"
               "only the account that runs the tool (and the applications it runs as) reads\n"
               "them. Directories above it are made as mkdir -p makes them. An existing\n"
               "directory others may reach into is tightened (a database already there keeps\n"
               "the read access its owner gave), or refused when it cannot be; the tool says\n"
               "which. DIR may begin with ~ for the home directory.\n"
               "User names MAIN, TEMP, SQLITE_..., PUBLIC, SYS, SYSTEM, DUAL, ORA$... and\n"
               "OCILITE_... are reserved.\n");
  // The value becomes the process exit status unchanged, because main returns it directly.
  return asked ? 0 : 2;
}

// Turns a library return code into an exit status. Any nonzero rc prints the message the call left
// in msg and gives 1. Zero gives 0 and prints nothing, so the create branch prints its own success
// note.
int report(int rc, const char* msg) {
  if (rc) std::fprintf(stderr, "%s\n", msg);
  return rc ? 1 : 0;
}

// Callback for ocilite_user_list_msg, called once per user. The context pointer is unused (main
// passes nullptr). Each set flag is printed with the same word parse_flags accepts.
void print_user(void*, const char* user, int flags) {
  std::printf("%s", user);
  if (flags & OCILITE_USER_LOCKED) std::printf(" locked");
  if (flags & OCILITE_USER_EXPIRED) std::printf(" expired");
  if (flags & OCILITE_USER_EXPIRE_GRACE) std::printf(" grace");
  std::printf("\n");
}

// The flags word of "none" or names joined by ","; false with the word that
// is no flag in *bad.
bool parse_flags(const std::string& s, int* flags, std::string* bad) {
  *flags = 0;
  // "none" counts only as the whole argument: "none,locked" fails with "none" as the bad word.
  if (s == "none") return true;
  size_t b = 0;
  // The test is <= rather than <, so the empty word after a trailing comma is still checked.
  // "locked," and an empty argument both fail with an empty bad word.
  while (b <= s.size()) {
    // Repeated names are harmless: "locked,locked" just ORs the same bit twice.
    size_t e = s.find(',', b);
    std::string w = s.substr(b, e == std::string::npos ? std::string::npos : e - b);
    if (w == "locked") *flags |= OCILITE_USER_LOCKED;
    else if (w == "expired") *flags |= OCILITE_USER_EXPIRED;
    else if (w == "grace") *flags |= OCILITE_USER_EXPIRE_GRACE;
    else {
      *bad = w;
      return false;
    }
    if (e == std::string::npos) break;
    b = e + 1;
  }
  return true;
}

// Owns the handles of one run_sql call. Only the environment is freed, and every other handle
// here, the statement included, is allocated from it.
struct Oci {
  OCIEnv* env = nullptr;
  OCIError* err = nullptr;
  OCIServer* srv = nullptr;
  OCISvcCtx* svc = nullptr;
  OCISession* ses = nullptr;
  ~Oci() {
    if (env) OCIHandleFree(env, OCI_HTYPE_ENV);
  }
  // OCI_NO_DATA counts as success. OCI_SUCCESS_WITH_INFO prints its warnings to stderr but still
  // succeeds. Every other code prints the error records and fails.
  bool check(sword rc) {
    if (rc == OCI_SUCCESS || rc == OCI_SUCCESS_WITH_INFO || rc == OCI_NO_DATA) {
      if (rc == OCI_SUCCESS_WITH_INFO) print_errors();
      return true;
    }
    print_errors();
    return false;
  }
  void print_errors() {
    OraText buf[2048];
    sb4 code = 0;
    // Records are numbered from 1 and read until OCIErrorGet stops returning OCI_SUCCESS. Each is
    // printed as given, with no newline added.
    for (ub4 i = 1; OCIErrorGet(err, i, nullptr, &code, buf, sizeof buf, OCI_HTYPE_ERROR) == OCI_SUCCESS; ++i)
      std::fprintf(stderr, "%s", reinterpret_cast<char*>(buf));
  }
};

// Attaches to DIR, begins a session as user, then prepares and executes the statement with commit
// on success. A non-query prints its row count; a query prints a header and then tab-separated
// rows. Returns 1 on the first failed step, 0 otherwise.
int run_sql(const char* dir, const char* user, const char* password, const std::string& sql) {
  Oci o;
  // A failed environment gives 1 with no message, since there is no error handle yet to read.
  if (OCIEnvCreate(&o.env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr)) return 1;
  OCIHandleAlloc(o.env, reinterpret_cast<void**>(&o.err), OCI_HTYPE_ERROR, 0, nullptr);
  OCIHandleAlloc(o.env, reinterpret_cast<void**>(&o.srv), OCI_HTYPE_SERVER, 0, nullptr);
  OCIHandleAlloc(o.env, reinterpret_cast<void**>(&o.svc), OCI_HTYPE_SVCCTX, 0, nullptr);
  OCIHandleAlloc(o.env, reinterpret_cast<void**>(&o.ses), OCI_HTYPE_SESSION, 0, nullptr);
  // The database directory itself is the attach string.
  if (!o.check(OCIServerAttach(o.srv, o.err, reinterpret_cast<const OraText*>(dir),
                               static_cast<sb4>(std::strlen(dir)), OCI_DEFAULT)))
    return 1;
  OCIAttrSet(o.svc, OCI_HTYPE_SVCCTX, o.srv, 0, OCI_ATTR_SERVER, o.err);
  OCIAttrSet(o.ses, OCI_HTYPE_SESSION, const_cast<char*>(user), static_cast<ub4>(std::strlen(user)),
             OCI_ATTR_USERNAME, o.err);
  OCIAttrSet(o.ses, OCI_HTYPE_SESSION, const_cast<char*>(password),
             static_cast<ub4>(std::strlen(password)), OCI_ATTR_PASSWORD, o.err);
  // OCI_CRED_RDBMS takes the user name and password set on the session handle just above.
  if (!o.check(OCISessionBegin(o.svc, o.err, o.ses, OCI_CRED_RDBMS, OCI_DEFAULT))) return 1;
  // The session is put on the service context only once it has begun, so the statement below runs
  // as that user.
  OCIAttrSet(o.svc, OCI_HTYPE_SVCCTX, o.ses, 0, OCI_ATTR_SESSION, o.err);
  OCIStmt* st = nullptr;
  OCIHandleAlloc(o.env, reinterpret_cast<void**>(&st), OCI_HTYPE_STMT, 0, nullptr);
  if (!o.check(OCIStmtPrepare(st, o.err, reinterpret_cast<const OraText*>(sql.c_str()),
                              static_cast<ub4>(sql.size()), OCI_NTV_SYNTAX, OCI_DEFAULT)))
    return 1;
  ub2 type = 0;
  OCIAttrGet(st, OCI_HTYPE_STMT, &type, nullptr, OCI_ATTR_STMT_TYPE, o.err);
  bool query = type == OCI_STMT_SELECT;
  // For a select, iters 0 only opens the cursor, and the fetch loop below reads the rows. Any
  // other statement runs once and is committed by OCI_COMMIT_ON_SUCCESS.
  if (!o.check(OCIStmtExecute(o.svc, st, o.err, query ? 0 : 1, 0, nullptr, nullptr,
                              OCI_COMMIT_ON_SUCCESS)))
    return 1;
  if (!query) {
    ub4 rows = 0;
    OCIAttrGet(st, OCI_HTYPE_STMT, &rows, nullptr, OCI_ATTR_ROW_COUNT, o.err);
    std::printf("%u row(s)\n", rows);
    return 0;
  }
  ub4 ncols = 0;
  OCIAttrGet(st, OCI_HTYPE_STMT, &ncols, nullptr, OCI_ATTR_PARAM_COUNT, o.err);
  // Each column is fetched as a null-terminated string into its own 4001-byte slot. With 3
  // columns, bufs holds 12003 bytes and column 2 (i = 1) starts at byte 4001.
  const sb4 width = 4001;
  std::vector<char> bufs(static_cast<size_t>(ncols) * width);
  std::vector<sb2> inds(ncols);
  for (ub4 i = 0; i < ncols; ++i) {
    OCIParam* p = nullptr;
    // OCI positions are 1-based, hence i + 1 here and in OCIDefineByPos.
    OCIParamGet(st, OCI_HTYPE_STMT, o.err, reinterpret_cast<void**>(&p), i + 1);
    OraText* name = nullptr;
    ub4 len = 0;
    OCIAttrGet(p, OCI_DTYPE_PARAM, &name, &len, OCI_ATTR_NAME, o.err);
    // The column name is not null-terminated, so it is printed with its length.
    std::printf("%s%.*s", i ? "\t" : "", static_cast<int>(len), reinterpret_cast<char*>(name));
    OCIDefine* d = nullptr;
    OCIDefineByPos(st, &d, o.err, i + 1, &bufs[static_cast<size_t>(i) * width], width, SQLT_STR,
                   &inds[i], nullptr, nullptr, OCI_DEFAULT);
  }
  std::printf("\n");
  for (;;) {
    sword rc = OCIStmtFetch(st, o.err, 1, OCI_FETCH_NEXT, OCI_DEFAULT);
    // OCI_NO_DATA must be tested before check, which would accept it and keep looping.
    if (rc == OCI_NO_DATA) break;
    if (!o.check(rc)) return 1;
    for (ub4 i = 0; i < ncols; ++i)
      std::printf("%s%s", i ? "\t" : "", inds[i] == -1 ? "" : &bufs[static_cast<size_t>(i) * width]);
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return usage(true);
  // Every command takes DIR, so fewer than three arguments is always a usage error.
  if (argc < 3) return usage();
  std::string cmd = argv[1];
  const char* dir = argv[2];
  char msg[600];
  // Each branch also checks its exact argument count. A known command with the wrong count falls
  // through to usage at the end.
  if (cmd == "create" && argc == 3) {
    const int rc = ocilite_db_create(dir, msg, sizeof msg);
    if (rc == 0) {
      // On success, msg may still carry a note from the library, which is printed before the mode
      // line.
      if (msg[0]) std::printf("%s\n", msg);
      // A database already there keeps the access its owner shared it with.
      // The directory as the library took it: ~ is the home directory.
      std::string path = dir;
      // Only "~" or "~/..." is expanded; "~name" and an unset or empty HOME leave the path
      // unchanged. For example, HOME=/home/u and "~/db" give "/home/u/db".
      if (const char* home = std::getenv("HOME");
          home && *home && path[0] == '~' && (path.size() == 1 || path[1] == '/'))
        path = home + path.substr(1);
      struct stat st{};
      if (stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "ocilite-admin: %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
      }
      // Keeps every permission bit, special bits included. A directory with st_mode 040700 shows
      // as 0700.
      const unsigned mode = static_cast<unsigned>(st.st_mode & 07777);
      std::printf("%s: database directory mode %04o, new files 0600%s\n", path.c_str(), mode,
                  mode == 0700 ? " (this account only)" : "");
    }
    // After a successful create, report adds nothing. After a failure, it prints the library's
    // message.
    return report(rc, msg);
  }
  if (cmd == "adduser" && argc == 5)
    return report(ocilite_user_create(dir, argv[3], argv[4], msg, sizeof msg), msg);
  if (cmd == "dropuser" && argc == 4) return report(ocilite_user_drop(dir, argv[3], msg, sizeof msg), msg);
  if (cmd == "passwd" && argc == 5)
    return report(ocilite_user_password(dir, argv[3], argv[4], msg, sizeof msg), msg);
  if (cmd == "flags" && argc == 5) {
    int flags = 0;
    std::string bad;
    // An unknown flag exits 2, like a usage error, and the library is never called.
    if (!parse_flags(argv[4], &flags, &bad)) {
      std::fprintf(stderr, "ocilite-admin: unknown flag '%s' (flags are none, or locked, expired, grace joined by \",\")\n",
                   bad.c_str());
      return 2;
    }
    return report(ocilite_user_flags(dir, argv[3], flags, msg, sizeof msg), msg);
  }
  if ((cmd == "grant" || cmd == "revoke") && argc >= 5) {
    std::string privilege;
    // Privilege words from argv[4] on are joined with single spaces. "FORCE ANY TRANSACTION" as
    // three arguments or as one quoted argument gives the same string.
    for (int i = 4; i < argc; ++i) privilege += std::string(i > 4 ? " " : "") + argv[i];
    return report(ocilite_user_grant(dir, argv[3], privilege.c_str(), cmd == "grant", msg, sizeof msg), msg);
  }
  if (cmd == "users" && argc == 3) {
    // A negative count from the listing is failure. The comparison turns it into 1 for report.
    return report(ocilite_user_list_msg(dir, print_user, nullptr, msg, sizeof msg) < 0, msg);
  }
  if (cmd == "sql" && argc >= 6) {
    std::string sql;
    // Statement words are joined with single spaces. Spacing inside a single quoted argument is
    // kept as given.
    for (int i = 5; i < argc; ++i) sql += std::string(i > 5 ? " " : "") + argv[i];
    return run_sql(dir, argv[3], argv[4], sql);
  }
  return usage();
}
