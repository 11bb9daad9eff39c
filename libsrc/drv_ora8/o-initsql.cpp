// The initial SQL file of a data source: read whole, translated like any
// SQL the driver prepares, and executed once right after logon. A file that
// cannot be read refuses the connect (a data source that names one relies
// on it having run); a statement that fails is logged and goes up with the
// connect as a warning naming the file.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drv_ora8/db-private.h"
#include "util/errcodes.h"
#include "util/log.h"
#include "util/strutil.h"
#include "util/utalloc.h"

namespace {

// ~ and ~/... are the home directory, as in SQLNETConnect: a data source
// written for several accounts names each one's own file.
std::string HomeExpanded(const char *name) {
  const char *home = getenv("HOME");
  if (name[0] != '~' || (name[1] != '\0' && name[1] != '/') || !home || !*home) return name;
  std::string out = home;
  if (name[1] == '/') {
    if (out.back() != '/') out += '/';
    out += name + 2;
  }
  return out;
}

}  // namespace

int32_t InitialSQL_Run(DB_Conn *dbc, const char *fileName) {
  if (!dbc || !fileName) return -1;
  const std::string path = path_set_ext(HomeExpanded(fileName).c_str(), "sql", PATH_EXT_ADD);
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) {
    const int err = errno;
    LOG(LOG_ERR, "unable to read from initial SQL file %s (%m)", path.c_str());
    char text[kAgentMsgSize];
    snprintf(text, sizeof text, "INITSQL names the initial SQL file %s, which cannot be read: %s", path.c_str(),
             strerror(err));
    ErrList_PushOwn(&dbc->conn->errs, E_08001, text);
    return kInitialSqlUnreadable;
  }
  int32_t result = -1;
  char *text = nullptr;
  SqlRequest req{};
  struct stat st;
  if (fstat(fileno(f), &st) != 0) {
    LOG(LOG_ERR, "stat failed on %s (%m)", path.c_str());
  } else {
    size_t size = static_cast<size_t>(st.st_size);
    text = static_cast<char *>(s_alloc(size + 1, 1));
    if (fread(text, 1, size, f) < size) {
      LOG(LOG_ERR, "read error on %s (%m)", path.c_str());
    } else if (Request(&req, text, dbc->conn->opts.emptyStringIsntNull != 0) != 0) {
      LOG(LOG_ERR, "preparation of %s failed", path.c_str());
    } else if (DB_Conn_ExecSQL(dbc, req.translated) != 0) {
      LOG(LOG_ERR, "execution of %s failed", path.c_str());
      // The server's text alone does not say which statement it was about.
      for (AgentErrRec *r = dbc->conn->errs.first; r; r = r->next) {
        const size_t used = strlen(r->message);
        snprintf(r->message + used, sizeof r->message - used, " (in the initial SQL file %s, INITSQL)", path.c_str());
      }
    } else {
      result = 0;
    }
  }
  SqlRequest_Free(&req);
  free(text);
  fclose(f);
  return result;
}
