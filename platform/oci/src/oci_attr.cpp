// OCIAttrGet / OCIAttrSet (the attribute ids overlap between handle types, so
// everything is dispatched on the target's type), OCIParamGet and
// OCIDescribeAny.
#include <memory>
#include <cstring>

#include "oci_int.h"
#include "plsql.h"

namespace ocl {

namespace {

template <class T>
sword put_attr(void* attributep, ub4* sizep, T v) {
  // Writes v's bytes into the caller's buffer, which must hold at least sizeof(T); sizep, when
  // given, receives that size, so a ub2 attribute always reports 2.
  if (!attributep) return OCI_ERROR;
  std::memcpy(attributep, &v, sizeof v);
  if (sizep) *sizep = sizeof v;
  return OCI_SUCCESS;
}

// Text attributes hand out a pointer into s, not a copy, so the caller's pointer stays valid only
// while that string lives unchanged; sizep gets the length in bytes, with no terminator counted.
sword put_text_attr(void* attributep, ub4* sizep, const std::string& s) {
  if (!attributep) return OCI_ERROR;
  const OraText* p = reinterpret_cast<const OraText*>(s.c_str());
  std::memcpy(attributep, &p, sizeof p);
  if (sizep) *sizep = static_cast<ub4>(s.size());
  return OCI_SUCCESS;
}

// A null attributep yields a value-initialized T, so a set with no value stores zero (for example
// PREFETCH_ROWS becomes 0) rather than failing.
template <class T>
T get_attr(const void* attributep) {
  T v{};
  if (attributep) std::memcpy(&v, attributep, sizeof v);
  return v;
}

// Exactly size bytes are taken, embedded NULs included; a null pointer gives an empty string
// whatever size says.
std::string text_of(const void* attributep, ub4 size) {
  if (!attributep) return {};
  return std::string(static_cast<const char*>(attributep), size);
}

// Types not listed give an empty name rather than an error, so TYPE_NAME never fails for an
// unknown type.
const char* type_name(ub2 t) {
  switch (t) {
    case DL_T_VARCHAR2: return "VARCHAR2";
    case DL_T_NUMBER: return "NUMBER";
    case DL_T_LONG: return "LONG";
    case DL_T_DATE: return "DATE";
    case DL_T_RAW: return "RAW";
    case DL_T_LONG_RAW: return "LONG RAW";
    case DL_T_CHAR: return "CHAR";
    case DL_T_BINARY_FLOAT: return "BINARY_FLOAT";
    case DL_T_BINARY_DOUBLE: return "BINARY_DOUBLE";
    case DL_T_ROWID: return "ROWID";
    case DL_T_CLOB: return "CLOB";
    case DL_T_BLOB: return "BLOB";
    case DL_T_TIMESTAMP: return "TIMESTAMP";
    default: return "";
  }
}

// Only these four types carry a character set; every charset or char-semantics answer below gives
// 0 for the rest.
bool is_char_type(ub2 t) {
  return t == DL_T_VARCHAR2 || t == DL_T_CHAR || t == DL_T_LONG || t == DL_T_CLOB;
}

// The national form picks the environment's NCHAR set, any other form its database set;
// non-character columns report 0.
ub2 column_charset(const Env* env, const DlColType& t) {
  if (!is_char_type(t.type)) return 0;
  return t.csform == SQLCS_NCHAR ? env->ncharset : env->charset;
}

// Attributes of a parameter descriptor, answered by its ptype: table or view roots, column lists,
// and column (or argument) entries.
sword param_get_attr(Param* p, void* attributep, ub4* sizep, ub4 attr, Error* e) {
  static const std::string kEmpty;
  bool stored_code = false;
  // The stored-unit layer gets the first say; when it sets stored_code its status is final, and
  // only otherwise are the generic cases below tried.
  sword pr = pl_param_attr(p, attributep, sizep, attr, e, &stored_code);
  if (stored_code) return pr;
  if (attr == OCI_ATTR_PTYPE) return put_attr<ub1>(attributep, sizep, p->ptype);
  if (p->ptype == OCI_PTYPE_TABLE || p->ptype == OCI_PTYPE_VIEW) {
    switch (attr) {
      case OCI_ATTR_NUM_COLS:
        // A root with no column list reports zero columns instead of dereferencing null.
        return put_attr<ub2>(attributep, sizep, static_cast<ub2>(p->columns ? p->columns->items.size() : 0));
      case OCI_ATTR_LIST_COLUMNS:
        // The list is handed out as a descriptor the caller then walks with OCIParamGet; it stays
        // owned by the root.
        return put_attr<OCIParam*>(attributep, sizep, reinterpret_cast<OCIParam*>(p->columns));
      case OCI_ATTR_OBJ_NAME:
      case OCI_ATTR_NAME:
        return put_text_attr(attributep, sizep, p->obj_name);
      case OCI_ATTR_OBJ_SCHEMA:
      case OCI_ATTR_SCHEMA_NAME:
        return put_text_attr(attributep, sizep, p->obj_schema);
      case OCI_ATTR_OBJID:
        // These answers are fixed: no object id and every flag 0, since the describe records none
        // of them.
        return put_attr<ub4>(attributep, sizep, 0);
      case OCI_ATTR_IS_TEMPORARY:
      case OCI_ATTR_IS_TYPED:
      case OCI_ATTR_CLUSTERED:
      case OCI_ATTR_PARTITIONED:
      case OCI_ATTR_INDEX_ONLY:
        return put_attr<ub1>(attributep, sizep, 0);
      default:
        return err_set(e, 24315);
    }
  }
  // A list descriptor answers only its item count; anything else uses the same error code as other
  // unhandled attributes.
  if (p->ptype == OCI_PTYPE_LIST) {
    if (attr == OCI_ATTR_NUM_PARAMS)
      return put_attr<ub2>(attributep, sizep, static_cast<ub2>(p->items.size()));
    return err_set(e, 24315);
  }
  // Whatever is left is treated as a column entry, so its type and name come from p->col.
  const DlColType& t = p->col.type;
  switch (attr) {
    case OCI_ATTR_DATA_SIZE:
      // Sizes beyond a ub2 are clamped: a 70000-byte column reports 65535.
      return put_attr<ub2>(attributep, sizep, static_cast<ub2>(t.size > 0xFFFF ? 0xFFFF : t.size));
    case OCI_ATTR_DATA_TYPE:
      return put_attr<ub2>(attributep, sizep, t.type);
    case OCI_ATTR_DISP_SIZE:
      return put_attr<ub2>(attributep, sizep, static_cast<ub2>(t.size > 0xFFFF ? 0xFFFF : t.size));
    case OCI_ATTR_NAME:
      return put_text_attr(attributep, sizep, p->col.name);
    case OCI_ATTR_PRECISION:
      return put_attr<sb2>(attributep, sizep, t.precision);
    case OCI_ATTR_SCALE:
      return put_attr<sb1>(attributep, sizep, t.scale);
    case OCI_ATTR_FSPRECISION:
      // Fractional-second precision is kept in the scale field for TIMESTAMP columns only; other
      // types report 0.
      return put_attr<ub1>(attributep, sizep, static_cast<ub1>(t.type == DL_T_TIMESTAMP ? t.scale : 0));
    case OCI_ATTR_IS_NULL:
      return put_attr<ub1>(attributep, sizep, t.nullable ? 1 : 0);
    case OCI_ATTR_TYPE_NAME: {
      // The name needs storage that outlives this call because only a pointer is handed out; one
      // string per thread means the pointer is valid until the same thread asks for another
      // TYPE_NAME.
      static thread_local std::string name;
      name = type_name(t.type);
      return put_text_attr(attributep, sizep, name);
    }
    case OCI_ATTR_SCHEMA_NAME:
      return put_text_attr(attributep, sizep, p->col.schema);
    case OCI_ATTR_SUB_NAME:
      // A static empty string, so the returned pointer never dangles.
      return put_text_attr(attributep, sizep, kEmpty);
    case OCI_ATTR_POSITION:
      return put_attr<ub2>(attributep, sizep, p->position);
    case OCI_ATTR_CHARSET_ID:
      // The charset depends on the column's form and on the environment the descriptor was made
      // in, so p->env must be set for column descriptors.
      return put_attr<ub2>(attributep, sizep, column_charset(p->env, t));
    case OCI_ATTR_CHARSET_FORM:
      return put_attr<ub1>(attributep, sizep, is_char_type(t.type) ? t.csform : 0);
    case OCI_ATTR_CHAR_USED: {
      // Character semantics: the national types always, CHAR(n CHAR) and
      // VARCHAR2(n CHAR) by a byte size that is not their length.
      const bool by_char =
          is_char_type(t.type) && (t.csform == SQLCS_NCHAR || (t.char_length != 0 && t.char_length != t.size));
      // Example: VARCHAR2 with size 40 and char_length 10 reports 1; size 10 with char_length 10
      // reports 0, as does char_length 0.
      return put_attr<ub1>(attributep, sizep, by_char ? 1 : 0);
    }
    case OCI_ATTR_CHAR_SIZE:
      return put_attr<ub2>(attributep, sizep,
                           static_cast<ub2>(t.char_length ? t.char_length : (is_char_type(t.type) ? t.size : 0)));
    case OCI_ATTR_IOMODE:
      return put_attr<ub4>(attributep, sizep, 0);
    case OCI_ATTR_LEVEL:
      return put_attr<ub2>(attributep, sizep, 0);
    case OCI_ATTR_HAS_DEFAULT:
      return put_attr<ub1>(attributep, sizep, 0);
    case OCI_ATTR_RADIX:
      // Only NUMBER has a radix, reported as decimal.
      return put_attr<ub1>(attributep, sizep, t.type == DL_T_NUMBER ? 10 : 0);
    default:
      return err_set(e, 24315);
  }
}

// Builds a column descriptor from a copy of the metadata; ownership passes to the caller, who must
// keep or free the returned pointer.
Param* make_col_param(Env* env, const ColMeta& m, ub2 pos) {
  auto p = std::make_unique<Param>();
  p->env = env;
  p->ptype = OCI_PTYPE_COL;
  p->col = m;
  p->position = pos;
  return p.release();
}

}  // namespace

}  // namespace ocl

using namespace ocl;

// Full attribute read, dispatched on the handle type because the same attribute id means different
// things on different handles.
__attribute__((noinline)) static sword attr_get_work(const void* trgthndlp, ub4 trghndltyp,
                                                     void* attributep, ub4* sizep, ub4 attrtype,
                                                     OCIError* errhp) {
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  // The handle must be live and of the type the caller named; a mismatch fails before any error
  // handle is touched.
  if (!is_live(trgthndlp) || static_cast<const HandleBase*>(trgthndlp)->htype != trghndltyp)
    return OCI_INVALID_HANDLE;
  // Only the environment may be read without an error handle, since every other branch can need
  // one for its error.
  if (!e && trghndltyp != OCI_HTYPE_ENV) return OCI_INVALID_HANDLE;
  err_clear(e);
  auto* h = static_cast<HandleBase*>(const_cast<void*>(trgthndlp));
  switch (trghndltyp) {
    case OCI_HTYPE_ENV: {
      auto* env = static_cast<Env*>(h);
      if (attrtype == OCI_ATTR_ENV_CHARSET_ID) return put_attr<ub2>(attributep, sizep, env->charset);
      if (attrtype == OCI_ATTR_ENV_NCHARSET_ID) return put_attr<ub2>(attributep, sizep, env->ncharset);
      // UTF-16 mode is never on, so this always reports 0.
      if (attrtype == OCI_ATTR_ENV_UTF16) return put_attr<ub1>(attributep, sizep, 0);
      return err_set(e, 24315);
    }
    case OCI_HTYPE_SVCCTX: {
      auto* svc = static_cast<SvcCtx*>(h);
      switch (attrtype) {
        case OCI_ATTR_SERVER: return put_attr<OCIServer*>(attributep, sizep, reinterpret_cast<OCIServer*>(svc->server));
        case OCI_ATTR_SESSION: return put_attr<OCISession*>(attributep, sizep, reinterpret_cast<OCISession*>(svc->session));
        case OCI_ATTR_TRANS: return put_attr<OCITrans*>(attributep, sizep, reinterpret_cast<OCITrans*>(svc->trans));
        case OCI_ATTR_ENV: return put_attr<OCIEnv*>(attributep, sizep, reinterpret_cast<OCIEnv*>(svc->env));
        case OCI_ATTR_STMTCACHESIZE: {
          Session* s = svc_session(svc);
          // With a session the answer follows the session's cache (0 while it is off); before one
          // is attached it is the size stored on the service context by OCIAttrSet.
          return put_attr<ub4>(attributep, sizep, s ? (s->cache_on ? s->cache_size : 0) : svc->cache_size);
        }
        default: return err_set(e, 24315);
      }
    }
    case OCI_HTYPE_SERVER: {
      auto* srv = static_cast<Server*>(h);
      switch (attrtype) {
        case OCI_ATTR_NONBLOCKING_MODE: return put_attr<ub1>(attributep, sizep, srv->nonblocking ? 1 : 0);
        // Status follows only the attached flag.
        case OCI_ATTR_SERVER_STATUS: return put_attr<ub4>(attributep, sizep, srv->attached ? OCI_SERVER_NORMAL : OCI_SERVER_NOT_CONNECTED);
        case OCI_ATTR_EXTERNAL_NAME: return put_text_attr(attributep, sizep, srv->external_name);
        case OCI_ATTR_INTERNAL_NAME: return put_text_attr(attributep, sizep, srv->internal_name);
        case OCI_ATTR_FOCBK: return put_attr<OCIFocbkStruct>(attributep, sizep, srv->focbk);
        case OCI_ATTR_ENV: return put_attr<OCIEnv*>(attributep, sizep, reinterpret_cast<OCIEnv*>(srv->env));
        default: return err_set(e, 24315);
      }
    }
    case OCI_HTYPE_ERROR:
      if (attrtype == OCI_ATTR_DML_ROW_OFFSET)
        return put_attr<ub4>(attributep, sizep, static_cast<Error*>(h)->dml_row_offset);
      return err_set(e, 24315);
    case OCI_HTYPE_SESSION: {
      auto* s = static_cast<Session*>(h);
      // Before the session begins the name set by OCIAttrSet is reported; once begun, the
      // session's own user.
      if (attrtype == OCI_ATTR_USERNAME) return put_text_attr(attributep, sizep, s->begun ? s->user : s->user_attr);
      return err_set(e, 24315);
    }
    case OCI_HTYPE_STMT: {
      auto* st = static_cast<Stmt*>(h);
      switch (attrtype) {
        case OCI_ATTR_ROW_COUNT: return put_attr<ub4>(attributep, sizep, st->row_count);
        case OCI_ATTR_ROWS_FETCHED: return put_attr<ub4>(attributep, sizep, st->rows_fetched);
        case OCI_ATTR_PARAM_COUNT: {
          ub4 n = 0;
          // Before a describe the column count is 0 rather than an error.
          if (st->described) n = static_cast<ub4>(st->cols.size());
          return put_attr<ub4>(attributep, sizep, n);
        }
        case OCI_ATTR_STMT_TYPE:
          return put_attr<ub2>(attributep, sizep,
                               static_cast<ub2>(st->translated && !st->dl_rc ? dl_oci_stmt_type(st->dl.kind) : 0));
        case OCI_ATTR_BIND_COUNT:
          // Binds count the positional placeholders plus the returning items.
          return put_attr<ub4>(attributep, sizep,
                               st->translated && !st->dl_rc
                                   ? static_cast<ub4>(st->dl.position_count + st->ret.items.size())
                                   : 0);
        case OCI_ATTR_PREFETCH_ROWS: return put_attr<ub4>(attributep, sizep, st->prefetch_rows);
        case OCI_ATTR_PREFETCH_MEMORY: return put_attr<ub4>(attributep, sizep, st->prefetch_mem);
        // Current position reports the same counter as the row count.
        case OCI_ATTR_CURRENT_POSITION: return put_attr<ub4>(attributep, sizep, st->row_count);
        case OCI_ATTR_STATEMENT: return put_text_attr(attributep, sizep, st->text);
        // The offset from the last translation error, truncated to ub2.
        case OCI_ATTR_PARSE_ERROR_OFFSET: return put_attr<ub2>(attributep, sizep, static_cast<ub2>(st->dl_err.offset));
        case OCI_ATTR_SQLFNCODE: return put_attr<ub2>(attributep, sizep, 0);
        case OCI_ATTR_ENV: return put_attr<OCIEnv*>(attributep, sizep, reinterpret_cast<OCIEnv*>(st->env));
        default: return err_set(e, 24315);
      }
    }
    case OCI_HTYPE_BIND: {
      auto* b = static_cast<Bind*>(h);
      switch (attrtype) {
        // A bind with no character set id reports its environment's database set.
        case OCI_ATTR_CHARSET_ID: return put_attr<ub2>(attributep, sizep, b->csid ? b->csid : b->env->charset);
        case OCI_ATTR_CHARSET_FORM: return put_attr<ub1>(attributep, sizep, b->csform);
        case OCI_ATTR_MAXDATA_SIZE: return put_attr<ub4>(attributep, sizep, b->maxdata);
        case OCI_ATTR_ROWS_RETURNED: return put_attr<ub4>(attributep, sizep, b->rows_returned);
        default: return err_set(e, 24315);
      }
    }
    case OCI_HTYPE_DEFINE: {
      auto* d = static_cast<Define*>(h);
      const DlColType* t = nullptr;
      // The column type is looked up only when the define's 1-based position is inside the
      // statement's described columns; otherwise the define's own form is used.
      if (d->stmt && d->pos >= 1 && d->pos <= d->stmt->cols.size()) t = &d->stmt->cols[d->pos - 1].type;
      ub1 form = d->csform;
      // An NCHAR character column forces the national form whatever the define itself holds.
      if (t && is_char_type(t->type) && t->csform == SQLCS_NCHAR) form = SQLCS_NCHAR;
      switch (attrtype) {
        case OCI_ATTR_CHARSET_FORM: return put_attr<ub1>(attributep, sizep, form);
        case OCI_ATTR_CHARSET_ID:
          return put_attr<ub2>(attributep, sizep,
                               d->csid ? d->csid : (form == SQLCS_NCHAR ? d->env->ncharset : d->env->charset));
        default: return err_set(e, 24315);
      }
    }
    case OCI_HTYPE_DESCRIBE: {
      auto* dsc = static_cast<Describe*>(h);
      if (attrtype == OCI_ATTR_PARAM) {
        // Reading PARAM before a successful OCIDescribeAny fails instead of handing out null.
        if (!dsc->root) return err_set(e, 24334);
        return put_attr<OCIParam*>(attributep, sizep, reinterpret_cast<OCIParam*>(dsc->root));
      }
      return err_set(e, 24315);
    }
    case OCI_DTYPE_PARAM:
      // Parameter descriptors share this dispatch through their handle base.
      return param_get_attr(static_cast<Param*>(h), attributep, sizep, attrtype, e);
    case OCI_HTYPE_CPOOL: {
      auto* p = static_cast<CPool*>(h);
      switch (attrtype) {
        case OCI_ATTR_CONN_NOWAIT: return put_attr<ub1>(attributep, sizep, p->nowait);
        case OCI_ATTR_CONN_MIN: return put_attr<ub4>(attributep, sizep, p->min);
        case OCI_ATTR_CONN_MAX: return put_attr<ub4>(attributep, sizep, p->max);
        case OCI_ATTR_CONN_INCR: return put_attr<ub4>(attributep, sizep, p->incr);
        case OCI_ATTR_CONN_TIMEOUT: return put_attr<ub4>(attributep, sizep, p->timeout);
        case OCI_ATTR_CONN_OPEN_COUNT: {
          // Open and busy counts are read under the pool's mutex; the other pool settings are read
          // without it.
          std::lock_guard<std::mutex> g(p->mu);
          return put_attr<ub4>(attributep, sizep, p->open);
        }
        case OCI_ATTR_CONN_BUSY_COUNT: {
          std::lock_guard<std::mutex> g(p->mu);
          return put_attr<ub4>(attributep, sizep, p->busy);
        }
        default: return err_set(e, 24315);
      }
    }
    default:
      return err_set(e, 24315);
  }
}

// The attributes a driver reads around every execute (the server's blocking
// mode, the statement's row count) are answered here, as attr_get_work
// answers them, without its whole dispatch.
static inline sword attr_get_common(const void* trgthndlp, ub4 trghndltyp, void* attributep,
                                    ub4* sizep, ub4 attrtype, OCIError* errhp) {
  // Only these two pairs take the short path; every other request goes through the full dispatch.
  const bool row_count = trghndltyp == OCI_HTYPE_STMT && attrtype == OCI_ATTR_ROW_COUNT;
  const bool blocking = trghndltyp == OCI_HTYPE_SERVER && attrtype == OCI_ATTR_NONBLOCKING_MODE;
  // The same checks as the full path, plus a non-null buffer; when one fails the full path runs
  // and reports the error itself.
  if ((row_count || blocking) && attributep && is_live(trgthndlp) &&
      static_cast<const HandleBase*>(trgthndlp)->htype == trghndltyp) {
    // Without a valid error handle the short path is skipped, so the full path's handle checks
    // give the answer.
    if (Error* e = as<Error>(errhp, OCI_HTYPE_ERROR)) {
      err_clear(e);
      if (row_count) return put_attr<ub4>(attributep, sizep, static_cast<const Stmt*>(trgthndlp)->row_count);
      return put_attr<ub1>(attributep, sizep, static_cast<const Server*>(trgthndlp)->nonblocking ? 1 : 0);
    }
  }
  return attr_get_work(trgthndlp, trghndltyp, attributep, sizep, attrtype, errhp);
}

// A call while a test hook is armed, out of the common call's way.
__attribute__((noinline)) static sword attr_get_armed(const void* trgthndlp, ub4 trghndltyp,
                                                      void* attributep, ub4* sizep, ub4 attrtype,
                                                      OCIError* errhp) {
  // Armed calls run the full dispatch inside with_fault_armed with this call's tag, so the short
  // path never bypasses a hook.
  return with_fault_armed(OCILITE_T_ATTR_GET, as<Error>(errhp, OCI_HTYPE_ERROR), [&] {
    return attr_get_work(trgthndlp, trghndltyp, attributep, sizep, attrtype, errhp);
  });
}

OCI_EXPORT sword OCIAttrGet(const void* trgthndlp, ub4 trghndltyp, void* attributep, ub4* sizep,
                            ub4 attrtype, OCIError* errhp) try {
  // A nonzero count for this call's tag sends it to the armed path; otherwise the short path runs
  // first.
  if (fault_count(OCILITE_T_ATTR_GET))
    return attr_get_armed(trgthndlp, trghndltyp, attributep, sizep, attrtype, errhp);
  return attr_get_common(trgthndlp, trghndltyp, attributep, sizep, attrtype, errhp);
} OCI_CATCH(errhp)

OCI_EXPORT sword OCIAttrSet(void* trgthndlp, ub4 trghndltyp, void* attributep, ub4 size,
                            ub4 attrtype, OCIError* errhp) try {
  // Sets follow the same handle and error-handle checks as reads.
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  if (!is_live(trgthndlp) || static_cast<const HandleBase*>(trgthndlp)->htype != trghndltyp)
    return OCI_INVALID_HANDLE;
  if (!e && trghndltyp != OCI_HTYPE_ENV) return OCI_INVALID_HANDLE;
  err_clear(e);
  // An armed hook can fail the call before any change; any other result from it is what a
  // successful set returns.
  sword f = fault_check(OCILITE_T_ATTR_SET, e);
  if (f == OCI_ERROR) return f;
  auto* h = static_cast<HandleBase*>(trgthndlp);
  switch (trghndltyp) {
    case OCI_HTYPE_SVCCTX: {
      auto* svc = static_cast<SvcCtx*>(h);
      switch (attrtype) {
        case OCI_ATTR_SERVER:
          // A non-null value must be a live server handle; null detaches the server.
          if (attributep && !as<Server>(attributep, OCI_HTYPE_SERVER)) return OCI_INVALID_HANDLE;
          svc->server = static_cast<Server*>(attributep);
          // The server keeps a back pointer to the context it is attached to.
          if (svc->server) svc->server->svc = svc;
          return f;
        case OCI_ATTR_SESSION:
          if (attributep && !as<Session>(attributep, OCI_HTYPE_SESSION)) return OCI_INVALID_HANDLE;
          svc->session = static_cast<Session*>(attributep);
          return f;
        case OCI_ATTR_TRANS:
          if (attributep && !as<Trans>(attributep, OCI_HTYPE_TRANS)) return OCI_INVALID_HANDLE;
          svc->trans = static_cast<Trans*>(attributep);
          return f;
        case OCI_ATTR_STMTCACHESIZE: {
          // The new size is stored on the context so it applies even with no session yet.
          ub4 n = get_attr<ub4>(attributep);
          svc->cache_size = n;
          if (Session* s = svc_session(svc)) {
            // The cache is changed under the session's call mutex, which is recursive.
            std::lock_guard<std::recursive_mutex> g(s->call_mu);
            s->cache_size = n;
            // Entries are evicted from the back until the cache fits: a cache of 5 set to 2 loses
            // 3 statements, and 0 empties it.
            while (s->cache.size() > n) {
              Stmt* old = s->cache.back();
              s->cache.pop_back();
              // The owner link is cleared before release so the statement is no longer tied to the
              // cache when it is freed.
              old->cache_owner = nullptr;
              env_release(old);
              delete old;
            }
          }
          return f;
        }
        default:
          return err_set(e, 24315);
      }
    }
    case OCI_HTYPE_SERVER: {
      auto* srv = static_cast<Server*>(h);
      switch (attrtype) {
        case OCI_ATTR_NONBLOCKING_MODE:
          // Each set switches the mode; the value is not read.
          srv->nonblocking = !srv->nonblocking;
          return f;
        case OCI_ATTR_FOCBK:
          if (!attributep) return err_set(e, 24328);
          // Copies exactly the size of the callback structure; size is not consulted.
          std::memcpy(&srv->focbk, attributep, sizeof srv->focbk);
          return f;
        case OCI_ATTR_EXTERNAL_NAME:
          srv->external_name = text_of(attributep, size);
          return f;
        case OCI_ATTR_INTERNAL_NAME:
          srv->internal_name = text_of(attributep, size);
          return f;
        default:
          return err_set(e, 24315);
      }
    }
    case OCI_HTYPE_SESSION: {
      auto* s = static_cast<Session*>(h);
      switch (attrtype) {
        case OCI_ATTR_USERNAME:
          // Kept apart from the session's user so reads can tell a pending name from the one a
          // begun session uses.
          s->user_attr = text_of(attributep, size);
          return f;
        case OCI_ATTR_PASSWORD:
          s->password_attr = text_of(attributep, size);
          return f;
        case OCILITE_ATTR_READ_ONLY:
          // Unlike most sets, a null value is refused here rather than read as zero.
          if (!attributep) return err_set(e, 24315);
          s->read_only = get_attr<ub4>(attributep) != 0;
          return f;
        default:
          return err_set(e, 24315);
      }
    }
    case OCI_HTYPE_STMT: {
      auto* st = static_cast<Stmt*>(h);
      switch (attrtype) {
        case OCI_ATTR_PREFETCH_ROWS:
          st->prefetch_rows = get_attr<ub4>(attributep);
          return f;
        case OCI_ATTR_PREFETCH_MEMORY:
          st->prefetch_mem = get_attr<ub4>(attributep);
          return f;
        default:
          return err_set(e, 24315);
      }
    }
    case OCI_HTYPE_BIND: {
      auto* b = static_cast<Bind*>(h);
      switch (attrtype) {
        case OCI_ATTR_CHARSET_ID: {
          ub2 id = get_attr<ub2>(attributep);
          // Only 0, OCI_UTF16ID and the two other ids listed are accepted; 2000 is stored as
          // OCI_UTF16ID, and 0 restores the default set.
          if (id != 0 && id != OCI_UTF16ID && id != 873 && id != 2000) return err_set(e, 24329);
          b->csid = id == 2000 ? OCI_UTF16ID : id;
          return f;
        }
        case OCI_ATTR_CHARSET_FORM: {
          ub1 form = get_attr<ub1>(attributep);
          // Only the implicit and national forms are accepted.
          if (form != SQLCS_IMPLICIT && form != SQLCS_NCHAR) return err_set(e, 24328);
          b->csform = form;
          return f;
        }
        case OCI_ATTR_MAXDATA_SIZE:
          b->maxdata = get_attr<ub4>(attributep);
          return f;
        default:
          return err_set(e, 24315);
      }
    }
    case OCI_HTYPE_DEFINE: {
      auto* d = static_cast<Define*>(h);
      // Any set on a define drops the statement's put plan first, even one that then fails, so the
      // next fetch builds it again.
      if (d->stmt) forget_put_plan(d->stmt);
      switch (attrtype) {
        case OCI_ATTR_CHARSET_ID: {
          ub2 id = get_attr<ub2>(attributep);
          // Same accepted ids and mapping as for a bind.
          if (id != 0 && id != OCI_UTF16ID && id != 873 && id != 2000) return err_set(e, 24329);
          d->csid = id == 2000 ? OCI_UTF16ID : id;
          return f;
        }
        case OCI_ATTR_CHARSET_FORM: {
          ub1 form = get_attr<ub1>(attributep);
          if (form != SQLCS_IMPLICIT && form != SQLCS_NCHAR) return err_set(e, 24328);
          d->csform = form;
          return f;
        }
        default:
          return err_set(e, 24315);
      }
    }
    case OCI_HTYPE_CPOOL: {
      auto* p = static_cast<CPool*>(h);
      switch (attrtype) {
        case OCI_ATTR_CONN_NOWAIT:
          // Pool size limits are read-only here; only nowait and timeout can be changed.
          p->nowait = get_attr<ub1>(attributep);
          return f;
        case OCI_ATTR_CONN_TIMEOUT:
          p->timeout = get_attr<ub4>(attributep);
          return f;
        default:
          return err_set(e, 24315);
      }
    }
    case OCI_HTYPE_TRANS: {
      auto* t = static_cast<Trans*>(h);
      if (attrtype == OCI_ATTR_XID || attrtype == OCI_ATTR_TRANS_NAME) {
        // Both attributes store the same raw bytes, size of them, replacing any earlier XID.
        t->xid.assign(static_cast<char*>(attributep), static_cast<char*>(attributep) + size);
        return f;
      }
      return err_set(e, 24315);
    }
    default:
      return err_set(e, 24315);
  }
} OCI_CATCH(errhp)

static sword param_get_work(const void* hndlp, ub4 htype, OCIError* errhp, void** parmdpp,
                            ub4 pos) {
  // Requires an error handle, an output pointer and a live handle of the named type.
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  if (!e || !parmdpp || !is_live(hndlp) || static_cast<const HandleBase*>(hndlp)->htype != htype)
    return OCI_INVALID_HANDLE;
  err_clear(e);
  *parmdpp = nullptr;
  if (htype == OCI_HTYPE_STMT) {
    auto* st = static_cast<Stmt*>(const_cast<void*>(hndlp));
    // Column descriptors need a described statement; the error code chosen depends on whether it
    // was prepared.
    if (!st->described) return err_set(e, st->prepared ? 24338 : 24337);
    if (pos < 1 || pos > st->cols.size()) return err_set(e, 24334);
    // The descriptor cache is sized to the column list; when the counts differ it is reset to all
    // null, so descriptors are rebuilt on demand.
    if (st->col_params.size() != st->cols.size()) st->col_params.assign(st->cols.size(), nullptr);
    Param*& p = st->col_params[pos - 1];
    // Built once per position and kept on the statement, so repeated calls return the same
    // descriptor.
    if (!p) p = make_col_param(st->env, st->cols[pos - 1], static_cast<ub2>(pos));
    *parmdpp = p;
    return OCI_SUCCESS;
  }
  if (htype == OCI_DTYPE_PARAM) {
    auto* list = static_cast<Param*>(const_cast<void*>(hndlp));
    if (list->ptype != OCI_PTYPE_LIST) return err_set(e, 24334);
    // Lists marked from_zero are 0-based: with 3 items, positions 0 to 2 are valid and 3 fails.
    if (list->from_zero) {
      if (pos >= list->items.size()) return err_set(e, 24334);
      *parmdpp = list->items[pos];
      return OCI_SUCCESS;
    }
    // Other lists are 1-based: with 3 items, positions 1 to 3.
    if (pos < 1 || pos > list->items.size()) return err_set(e, 24334);
    *parmdpp = list->items[pos - 1];
    return OCI_SUCCESS;
  }
  // Any other handle type is refused.
  return OCI_INVALID_HANDLE;
}

OCI_EXPORT sword OCIParamGet(const void* hndlp, ub4 htype, OCIError* errhp, void** parmdpp,
                             ub4 pos) try {
  // The work runs inside with_fault with this call's tag.
  return with_fault(OCILITE_T_PARAM_GET, as<Error>(errhp, OCI_HTYPE_ERROR), [&] {
    return param_get_work(hndlp, htype, errhp, parmdpp, pos);
  });
} OCI_CATCH(errhp)

// ---- OCIDescribeAny --------------------------------------------------------------------

namespace {

// Splits SCHEMA.NAME; unquoted parts are upper-cased, quoted ones kept.
bool split_name(const std::string& in, std::string* schema, std::string* name) {
  // Example: scott."Emp" gives schema SCOTT and name Emp.
  std::vector<std::string> parts;
  std::string cur;
  bool quoted = false, was_quoted = false;
  for (char c : in) {
    if (c == '"') {
      // A quote only toggles the mode and is not kept; a dot inside quotes is part of the name.
      quoted = !quoted;
      was_quoted = true;
      continue;
    }
    if (c == '.' && !quoted) {
      parts.push_back(cur);
      // was_quoted resets at each dot, so case is kept only for parts that contained a quote.
      cur.clear();
      was_quoted = false;
      continue;
    }
    if (c == '@' && !quoted) return false;  // database links are not supported
    // Blanks outside quotes are dropped, so scott . emp reads as SCOTT.EMP.
    if (!quoted && std::isspace(static_cast<unsigned char>(c))) continue;
    // Once a part has opened a quote, later unquoted characters in the same part also keep their
    // case.
    cur.push_back(was_quoted || quoted ? c : static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  parts.push_back(cur);
  if (parts.size() == 1) {
    schema->clear();
    *name = parts[0];
  } else if (parts.size() == 2) {
    *schema = parts[0];
    *name = parts[1];
  } else {
    // More than two parts fails, as does an empty name such as SCOTT. with nothing after the dot.
    return false;
  }
  return !name->empty();
}

}  // namespace

OCI_EXPORT sword OCIDescribeAny(OCISvcCtx* svchp, OCIError* errhp, void* objptr, ub4 objnm_len,
                                ub1 objptr_typ, ub1 info_level, ub1 objtyp, OCIDescribe* dschp) try {
  // All three handles must be valid before anything else, including the fault hook.
  SvcCtx* svc = as<SvcCtx>(svchp, OCI_HTYPE_SVCCTX);
  Error* e = as<Error>(errhp, OCI_HTYPE_ERROR);
  Describe* dsc = as<Describe>(dschp, OCI_HTYPE_DESCRIBE);
  if (!svc || !e || !dsc) return OCI_INVALID_HANDLE;
  err_clear(e);
  sword f = fault_check(OCILITE_T_DESCRIBE, e);
  if (f == OCI_ERROR) return f;
  Session* s = svc_session(svc);
  // Describing needs a session on the service context.
  if (!s) return err_set(e, 1012);
  // Only describe-by-name is supported, and the name pointer must be given.
  if (objptr_typ != OCI_OTYPE_NAME || !objptr) return err_set(e, 3001);
  std::string full(static_cast<const char*>(objptr), objnm_len);
  std::string schema, name;
  // Names that do not split fail with the same error as a missing object, carrying the full text
  // given.
  if (!split_name(full, &schema, &name)) return err_set(e, 4043, full.c_str());
  // The rest runs inside a call scope on the session.
  CallScope call(s);
  // A stored unit that is invalid answers as a call of it does: the
  // describe is the first step of one.
  auto unit_failed = [&](int rc) {
    // Any other code is reported as-is with the name given; only 4063 is rewritten.
    if (rc != 4063) return err_set(e, rc, full.c_str());
    // With no schema in the name, the session user is shown as the owner.
    return err_set_text(e, 6550,
                        "line 1, column 7:\nPLS-00905: object " + (schema.empty() ? s->user : schema) + "." + name +
                            " is invalid");
  };
  // Stored units go straight to the unit layer, skipping the table lookup.
  if (objtyp == OCI_PTYPE_PROC || objtyp == OCI_PTYPE_FUNC || objtyp == OCI_PTYPE_PKG) {
    Param* unit = nullptr;
    if (int rc = pl_describe(s, schema, name, objtyp, &unit)) return unit_failed(rc);
    // The previous tree is freed only after the new describe succeeded, so a failure leaves the
    // old result readable.
    delete dsc->root;
    dsc->root = unit;
    return f;
  }
  // Any other requested type fails as not found.
  if (objtyp != OCI_PTYPE_UNK && objtyp != OCI_PTYPE_TABLE && objtyp != OCI_PTYPE_VIEW)
    return err_set(e, 4043, full.c_str());  // no types or synonyms here
  bool is_view = false;
  std::string real_schema, real_name;
  std::vector<BeColumnInfo> cols;
  DlError d;
  // A nonzero result from the table lookup means no table or view matched; only an untyped
  // describe then tries stored units.
  if (be_describe_object(s->conn, schema, name, &is_view, &real_schema, &real_name, &cols, &d)) {
    Param* unit = nullptr;
    if (objtyp != OCI_PTYPE_UNK) return err_set(e, 4043, full.c_str());
    if (int rc = pl_describe(s, schema, name, objtyp, &unit)) return unit_failed(rc);
    delete dsc->root;
    dsc->root = unit;
    return f;
  }
  // A typed request must match what was found: asking TABLE for a view fails as not found.
  if ((objtyp == OCI_PTYPE_TABLE && is_view) || (objtyp == OCI_PTYPE_VIEW && !is_view))
    return err_set(e, 4043, full.c_str());
  // Another user's table or view is there only for a user with a privilege on it.
  if (real_schema != s->user && be_privileges(s->conn, s->user, real_schema, real_name) <= 0)
    return err_set(e, 4043, full.c_str());
  // Owned here until complete: memory running out on the way frees it all.
  auto root = std::make_unique<Param>();
  // The root records the resolved schema and name, not the spelling given.
  root->env = s->env;
  root->ptype = is_view ? OCI_PTYPE_VIEW : OCI_PTYPE_TABLE;
  root->obj_name = real_name;
  root->obj_schema = real_schema;
  // The column list is a 1-based list descriptor, since from_zero is left unset.
  root->columns = new Param();
  root->columns->env = s->env;
  root->columns->ptype = OCI_PTYPE_LIST;
  root->columns->items.reserve(cols.size());
  // Positions run from 1 in the order the lookup returned the columns.
  ub2 pos = 1;
  for (auto& c : cols) {
    ColMeta m;
    m.name = c.name;
    m.type = c.type;
    // Every column entry gets the resolved schema, so its SCHEMA_NAME matches the root's.
    m.schema = real_schema;
    root->columns->items.push_back(make_col_param(s->env, m, pos++));
  }
  // Published only once complete, freeing any earlier tree first.
  delete dsc->root;
  dsc->root = root.release();
  return f;
} OCI_CATCH(errhp)
