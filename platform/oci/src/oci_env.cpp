// Environment, handle and descriptor lifetimes, error records, the test-only
// fault injection, and the character-set and datetime functions.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "oci_int.h"
#include "oci_xa_store.h"
#include "tx_store.h"
#include "utf8_utf16.h"

namespace ocl {

// ---- Error texts ---------------------------------------------------------------

namespace {

// Pairs an error code with its message template; format_msg fills in only the first "%s" of the
// text, so a template carries at most one argument.
struct Msg {
  int code;
  const char* text;
};

// Errors the client side of OCI raises itself; the SQL ones come from the
// dialect's table.
constexpr Msg kClientMessages[] = {
    {54, "resource busy and acquire with NOWAIT specified or timeout expired"},
    {60, "deadlock detected while waiting for resource"},
    {932, "inconsistent datatypes"},
    {988, "missing or invalid password(s)"},
    {1002, "fetch out of sequence"},
    {1007, "variable not in select list"},
    {1008, "not all variables bound"},
    {1012, "not logged on"},
    {1013, "user requested cancel of current operation"},
    {1017, "invalid username/password; logon denied"},
    {1036, "illegal variable name/number"},
    {1086, "savepoint '%s' never established in this session or is invalid"},
    {1119, "error in creating database file '%s'"},
    {1405, "fetched column value is NULL"},
    {1406, "fetched column value was truncated"},
    {1455, "converting column overflows integer datatype"},
    {1480, "trailing null missing from STR bind value"},
    {1722, "invalid number"},
    {1841, "(full) year must be between -4713 and +9999, and not be 0"},
    {1843, "not a valid month"},
    {1847, "day of month must be between 1 and last day of month"},
    {1850, "hour must be between 0 and 23"},
    {1851, "minutes must be between 0 and 59"},
    {1852, "seconds must be between 0 and 59"},
    {1891, "Datetime/Interval internal error"},
    {1918, "user '%s' does not exist"},
    {1920, "user name '%s' conflicts with another user or role name"},
    {1935, "missing user or role name"},
    {3001, "unimplemented feature"},
    {25408, "can not safely replay call"},
    {25401, "can not continue fetches"},
    {25402, "transaction must roll back"},
    {24401, "cannot open further connections"},
    {3113, "end-of-file on communication channel"},
    {3114, "not connected to ORACLE"},
    {4043, "object %s does not exist"},
    {8177, "can't serialize access for this transaction"},
    {22275, "invalid LOB locator specified"},
    {12154, "TNS:could not resolve the connect identifier specified"},
    {24300, "bad value for mode"},
    {24307, "invalid length for piece"},
    {24309, "already connected to another server"},
    {24313, "user already authenticated"},
    {24315, "illegal attribute type"},
    {24324, "service handle not initialized"},
    {24327, "need explicit attach before authenticating a user"},
    {24328, "illegal attribute value"},
    {24329, "invalid character set identifier"},
    {24330, "internal OCI error"},
    {24333, "zero iteration count"},
    {24334, "no descriptor for this position"},
    {24337, "statement handle not prepared"},
    {24338, "statement handle not executed"},
    {24345, "A Truncation or null fetch error occurred"},
    {24374, "define not done before fetch or execute and fetch"},
    {24400, "error occured while trying to create a connection pool"},
    {24418, "Cannot open further sessions."},
    {24431, "Statement does not exist in the cache"},
    {28000, "the account is locked"},
    {28001, "the password has expired"},
    {28002, "the password will expire within %s days"},
};

// Fills the first "%s" with arg and keeps the rest as written; a null arg gives an empty gap, and
// a text without "%s" comes back unchanged. Example: "object %s does not exist" with "T" gives
// "object T does not exist".
std::string format_msg(const char* fmt, const char* arg) {
  const char* p = std::strstr(fmt, "%s");
  if (!p) return fmt;
  std::string out(fmt, p);
  out += arg ? arg : "";
  out += p + 2;
  return out;
}

}  // namespace

// Looks in the client table first, so a code listed there never reaches dl_set_error; the loop
// returns on the first match.
std::string ora_text(int code, const char* arg) {
  for (const auto& m : kClientMessages)
    if (m.code == code) return format_msg(m.text, arg);
  DlError d;
  dl_set_error(&d, code, arg);
  // An empty message from the dialect counts as unknown, which leads to the "Message N not found"
  // text below.
  if (d.message[0]) return d.message;
  char buf[64];
  std::snprintf(buf, sizeof buf, "Message %d not found", code);
  return buf;
}

// Returns OCI_ERROR even when e is null, so callers can write "return err_set(...)" whether or not
// an error handle came with the call.
sword err_set(Error* e, int code, const char* arg) {
  if (e) e->list.add(code, ora_text(code, arg));
  return OCI_ERROR;
}

// Must run inside a catch handler: the bare throw rethrows the exception being handled, and
// without one the program ends through std::terminate.
sword oci_caught(const void* errhp) noexcept {
  int code = 600;
  std::string what;
  try {
    try {
      // Sorts the exception: bad_alloc becomes 4030, any other std::exception becomes 600 with its
      // what() text, and an unknown type becomes 600 with empty brackets.
      throw;
    } catch (const std::bad_alloc&) {
      code = 4030;
    } catch (const std::exception& x) {
      what = x.what();
    } catch (...) {
    }
    // The record is added only when errhp resolves to a live error handle; otherwise only the
    // returned status reports the failure.
    if (Error* e = as<Error>(errhp, OCI_HTYPE_ERROR)) {
      if (code == 600)
        e->list.add(code, "internal error code, arguments: [exception], [" + what + "]");
      else
        e->list.add(code, ora_text(code));
    }
  } catch (...) {
    // No memory even for the record: the status alone tells the failure.
  }
  // Every path returns OCI_ERROR, including the one where even the record could not be built.
  return OCI_ERROR;
}

// Like err_set but with the text given, for messages composed by the caller instead of looked up.
sword err_set_text(Error* e, int code, const std::string& text) {
  if (e) e->list.add(code, text);
  return OCI_ERROR;
}

// Prefers the message the dialect produced; when that is empty, the text is looked up by code as
// ora_text does.
sword err_from(Error* e, const DlError& d) {
  if (e) e->list.add(d.code, d.message[0] ? std::string(d.message) : ora_text(d.code));
  return OCI_ERROR;
}

// Adds the record like err_set but reports success with information, so the call counts as done
// and the record serves as a warning.
sword warn_set(Error* e, int code, const char* arg) {
  if (e) e->list.add(code, ora_text(code, arg));
  return OCI_SUCCESS_WITH_INFO;
}

// ---- Fault injection -------------------------------------------------------------

namespace {

// One armed fault: it fires on a matching call once its countdown runs out and keeps firing until
// remaining reaches zero.
struct Fault {
  // A call kind, or OCILITE_T_ANY to match calls of every kind.
  int kind;
  int countdown;  // calls of the kind until it fires (1 = the next)
  int remaining;  // calls it still fires for
  int code;
  // When set, the fault reports OCI_SUCCESS_WITH_INFO instead of OCI_ERROR.
  bool warning;
  // Empty means the text comes from ora_text(code) when the fault fires.
  std::string message;
};

// A scripted failover: the first call of its kind that reaches failover_run consumes it and plays
// the events to the registered callback.
struct Failover {
  int kind;
  // Passed to the callback as the failover type; OCI_FO_SESSION also marks the session's cursors
  // as lost.
  unsigned type;
  // Delivered in this order; the run ends early on OCI_FO_END or OCI_FO_ABORT, or when the
  // callback answers OCI_FO_ERROR with anything but OCI_FO_RETRY.
  std::vector<unsigned> events;
};

// One callback call of a failover as the test report shows it.
struct FailoverStep {
  unsigned event;
  // The callback's return value, stored as given.
  int answer;
  unsigned ms;  // since the failover's first event
};

// Every field is read and written only under mu, by the test hooks and the fault checks alike.
struct Faults {
  std::mutex mu;
  std::vector<Fault> armed;
  std::vector<Failover> failovers;
  std::vector<std::vector<FailoverStep>> done;  // the steps of each failover run
  // Delay in milliseconds per call kind, indexed by the kind itself; index 0 is only ever set
  // through OCILITE_T_ANY.
  unsigned slow_ms[OCILITE_T_KIND_COUNT] = {};
  int stall_kind = 0, stall_countdown = 0;  // the call that waits for a break
  int fired = 0;  // the kind of the call the last fault fired on
};

// A function-local static, so the state is built on first use, and that first use is thread-safe
// under the language rules.
Faults& faults() {
  static Faults f;
  return f;
}

}  // namespace

// constinit gives it static initialisation, so no constructor order matters; the test hooks set
// its any flag, ocilite_test_reset clears it, and its calls array holds the per-kind counters read
// by ocilite_test_calls.
constinit FaultGate g_fault_gate;

// Walks the armed faults in arming order; each matching one ahead of the firing one also has its
// countdown lowered. Example: nth 3, count 2 lowers the countdown to 2 and 1 on the first two
// calls, fires on the third (countdown set to 1, remaining 1) and on the fourth (remaining 0,
// erased).
FaultHit fault_take_armed(int kind) {
  Faults& f = faults();
  FaultHit hit;
  std::lock_guard<std::mutex> g(f.mu);
  for (auto it = f.armed.begin(); it != f.armed.end(); ++it) {
    if (it->kind != OCILITE_T_ANY && it->kind != kind) continue;
    if (--it->countdown > 0) continue;
    // Pinning the countdown at 1 makes the fault fire again on the very next matching call while
    // remaining lasts.
    it->countdown = 1;
    hit.text = it->message.empty() ? ora_text(it->code) : it->message;
    hit.code = it->code;
    hit.status = it->warning ? OCI_SUCCESS_WITH_INFO : OCI_ERROR;
    f.fired = kind;
    // The iterator is not used after erase because the function returns at once.
    if (--it->remaining <= 0) f.armed.erase(it);
    return hit;
  }
  return hit;
}

// Only an error fault surfaces here; a warning fault is still used up but the call proceeds as if
// none were armed.
bool be_test_fault(int kind, DlError* err) {
  if (!faults_armed()) return false;
  const FaultHit hit = fault_take_armed(kind);
  if (hit.status != OCI_ERROR) return false;
  err->code = hit.code;
  err->offset = 0;
  // snprintf cuts a long text to the size of the message buffer and always terminates it.
  std::snprintf(err->message, sizeof err->message, "%s", hit.text.c_str());
  return true;
}

// Any non-success status both returns and leaves a record on e, when e is given.
sword fault_check_armed(int kind, Error* e) {
  FaultHit hit = fault_take_armed(kind);
  if (hit.status != OCI_SUCCESS && e) e->list.add(hit.code, hit.text);
  return hit.status;
}

// Delays a call of the given kind for its slow time, or 60 seconds on the stalled call, polling
// the session's break flag every 2 ms; a break ends the wait with 1013 and false, otherwise true.
bool fault_slow_armed(int kind, Session* s, Error* e) {
  Faults& f = faults();
  unsigned ms;
  {
    std::lock_guard<std::mutex> g(f.mu);
    // A kind outside 1..KIND_COUNT-1 has no slow time, so only a stall can delay it.
    ms = (kind > 0 && kind < OCILITE_T_KIND_COUNT) ? f.slow_ms[kind] : 0;
    // The stall countdown drops only on calls of the stalled kind, and only the call that brings
    // it to zero waits.
    if (f.stall_countdown > 0 && f.stall_kind == kind && --f.stall_countdown == 0) ms = 60000;
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // With ms at zero the loop body never runs, so an unarmed call returns true at once.
  while (ms && std::chrono::steady_clock::now() < end) {
    if (s && s->brk.load()) {
      err_set(e, 1013);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Checks the session's failover state first, then plays a scripted failover if one is armed for
// this kind and the server has a callback; returns success, or an error code recorded on e.
sword failover_run(int kind, SvcCtx* svc, Server* srv, Error* e, Stmt* st) {
  Session* s = srv ? srv->session.load() : nullptr;
  // Once a failover has failed, every later call on this server gets 3114.
  if (s && s->fo_dead) return err_set(e, 3114);
  // After a failover that lost an open transaction, every call but a rollback gets 25402.
  if (s && s->fo_txn_lost) {
    if (kind != OCILITE_T_ROLLBACK) return err_set(e, 25402);
    s->fo_txn_lost = false;  // the rollback ends what the failover lost
  }
  // A statement prepared before a SESSION failover carries an older epoch, so its fetches get
  // 25401.
  if (s && st && kind == OCILITE_T_FETCH && st->fo_epoch != s->fo_epoch) return err_set(e, 25401);
  Faults& f = faults();
  // Without an armed gate, a server or a callback, no scripted failover plays, although the state
  // checks above still apply.
  if (!faults_armed() || !srv || !srv->focbk.callback_function) return OCI_SUCCESS;
  Failover fo;
  size_t index;
  {
    std::lock_guard<std::mutex> g(f.mu);
    auto it = std::find_if(f.failovers.begin(), f.failovers.end(),
                           [kind](const Failover& x) { return x.kind == kind; });
    if (it == f.failovers.end()) return OCI_SUCCESS;
    fo = *it;
    // Erasing the script makes each armed failover play once.
    f.failovers.erase(it);
    // The record's index is its position in run order, which is what ocilite_test_failover_steps
    // takes.
    index = f.done.size();
    f.done.emplace_back();
  }
  // Copied so the callback and its context stay fixed for the whole run.
  OCIFocbkStruct cb = srv->focbk;
  // Prefers the caller's service context and falls back to the server's own.
  void* svcp = svc ? static_cast<void*>(svc) : static_cast<void*>(srv->svc);
  void* envp = srv->env;
  const auto start = std::chrono::steady_clock::now();
  // Each event is timed from its own start, so ms is the delay between the first event and this
  // one, not including this callback's own run.
  auto call = [&](unsigned ev) {
    const auto at = std::chrono::steady_clock::now();
    sb4 rc = cb.callback_function(svcp, envp, cb.fo_ctx, fo.type, ev);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - start).count();
    // The lock is taken only to record the step, not around the callback, so the callback may
    // enter the test hooks that lock mu without blocking on itself.
    std::lock_guard<std::mutex> g(f.mu);
    f.done[index].push_back({ev, static_cast<int>(rc), static_cast<unsigned>(ms)});
    return rc;
  };
  bool ended = false, aborted = false;
  // Example: events BEGIN, ERROR, END with the callback answering OCI_FO_RETRY to ERROR reach END
  // and go on; answering anything else to ERROR breaks out, and the abort path below runs.
  for (size_t i = 0; i < fo.events.size() && !ended && !aborted; ++i) {
    unsigned ev = fo.events[i];
    sb4 rc = call(ev);
    if (ev == OCI_FO_ERROR && rc != OCI_FO_RETRY) break;  // the client gave up
    ended = ev == OCI_FO_END;
    aborted = ev == OCI_FO_ABORT;
  }
  // An empty script also lands here: no event is delivered, then ABORT is sent and the call fails
  // with 25408.
  if (!ended) {
    // Given up, or the server never came back: the session is gone.
    if (!aborted) call(OCI_FO_ABORT);
    // Marks the session so every later call returns 3114 from the top of this function.
    if (s) s->fo_dead = true;
    return err_set(e, 25408);
  }
  // Without a session there is no transaction or cursor state to update.
  if (!s) return OCI_SUCCESS;
  // The new session has none of the old one's transaction, and after a
  // SESSION failover none of its cursors; a SELECT failover replays them.
  const bool lostTxn = s->conn && be_in_transaction(s->conn);
  if (lostTxn) {
    DlError ignored;
    be_rollback(s->conn, &ignored);
  }
  // Raising the epoch makes every statement carrying the old one fail its next fetch.
  if (fo.type == OCI_FO_SESSION) ++s->fo_epoch;
  // A rollback call itself goes through, since the rollback is what clears the lost transaction.
  if (lostTxn && kind != OCILITE_T_ROLLBACK) {
    s->fo_txn_lost = true;
    return err_set(e, 25402);
  }
  // Repeats the epoch check after a SESSION failover raised the epoch, so the fetch that triggered
  // it fails too.
  if (st && kind == OCILITE_T_FETCH && st->fo_epoch != s->fo_epoch) return err_set(e, 25401);
  return OCI_SUCCESS;
}

}  // namespace ocl

using namespace ocl;

// Arms a scripted failover for one call kind; events is read for nevents entries, and a zero or
// negative count leaves the script empty.
extern "C" __attribute__((visibility("default"))) void ocilite_test_failover(
    int kind, unsigned fo_type, const unsigned* events, int nevents) {
  Faults& f = faults();
  std::lock_guard<std::mutex> g(f.mu);
  Failover fo{kind, fo_type, {}};
  for (int i = 0; i < nevents; ++i) fo.events.push_back(events[i]);
  f.failovers.push_back(std::move(fo));
  g_fault_gate.any = true;
}

// Copies at most max steps of the index-th run that took place and returns how many steps that run
// has, which may exceed max; an index outside the runs gives -1.
extern "C" __attribute__((visibility("default"))) int ocilite_test_failover_steps(
    int index, struct ocilite_failover_step* steps, int max) {
  Faults& f = faults();
  std::lock_guard<std::mutex> g(f.mu);
  if (index < 0 || static_cast<size_t>(index) >= f.done.size()) return -1;
  const auto& run = f.done[static_cast<size_t>(index)];
  for (size_t i = 0; i < run.size() && static_cast<int>(i) < max; ++i)
    steps[i] = {run[i].event, run[i].answer, run[i].ms};
  return static_cast<int>(run.size());
}

// nth and count below 1 become 1, so a fault always fires on at least one call; a null message
// leaves the text to ora_text at fire time.
extern "C" __attribute__((visibility("default"))) void ocilite_test_fault(
    int kind, int nth, int count, int ora_code, int warning, const char* message) {
  Faults& f = faults();
  std::lock_guard<std::mutex> g(f.mu);
  f.armed.push_back({kind, nth < 1 ? 1 : nth, count < 1 ? 1 : count, ora_code, warning != 0,
                     message ? message : ""});
  g_fault_gate.any = true;
}

// OCILITE_T_ANY sets every kind, index 0 included; any other kind out of range changes nothing but
// still raises the gate.
extern "C" __attribute__((visibility("default"))) void ocilite_test_slow(int kind, unsigned ms) {
  Faults& f = faults();
  std::lock_guard<std::mutex> g(f.mu);
  if (kind == OCILITE_T_ANY) {
    for (auto& s : f.slow_ms) s = ms;
  } else if (kind > 0 && kind < OCILITE_T_KIND_COUNT) {
    f.slow_ms[kind] = ms;
  }
  g_fault_gate.any = true;
}

// Only one stall is kept; arming again replaces the kind and restarts the countdown.
extern "C" __attribute__((visibility("default"))) void ocilite_test_stall(int kind, int nth) {
  Faults& f = faults();
  std::lock_guard<std::mutex> g(f.mu);
  f.stall_kind = kind;
  f.stall_countdown = nth < 1 ? 1 : nth;
  g_fault_gate.any = true;
}

// Schema opens are counted by the dialect layer; OCILITE_T_ANY sums every counter, and any other
// out-of-range kind gives 0.
extern "C" __attribute__((visibility("default"))) unsigned ocilite_test_calls(int kind) {
  if (kind == OCILITE_T_SCHEMA_OPEN) return dl_schema_opens();
  Faults& f = faults();
  std::lock_guard<std::mutex> g(f.mu);
  if (kind == OCILITE_T_ANY) {
    unsigned n = 0;
    for (auto& c : g_fault_gate.calls) n += c.load();
    return n;
  }
  return (kind > 0 && kind < OCILITE_T_KIND_COUNT) ? g_fault_gate.calls[kind].load() : 0u;
}

extern "C" __attribute__((visibility("default"))) int ocilite_test_fired(void) {
  Faults& f = faults();
  std::lock_guard<std::mutex> g(f.mu);
  return f.fired;
}

// Puts every test hook back to its unarmed state, including those of the transaction store and the
// back end, and zeroes the call counters; stall_kind stays as it was, but a zero countdown never
// fires it.
extern "C" __attribute__((visibility("default"))) void ocilite_test_reset(void) {
  Faults& f = faults();
  std::lock_guard<std::mutex> g(f.mu);
  f.armed.clear();
  f.failovers.clear();
  f.done.clear();
  for (auto& c : g_fault_gate.calls) c.store(0);
  std::fill(std::begin(f.slow_ms), std::end(f.slow_ms), 0u);
  f.stall_countdown = 0;
  g_fault_gate.any = false;
  f.fired = 0;
  xs_test_crash_after(0);
  be_test_commit_break(0);
  be_test_ddl_crash(false);
  tx_test_wal_kill(0);
}

extern "C" __attribute__((visibility("default"))) void ocilite_test_ddl_crash(int on) { be_test_ddl_crash(on != 0); }

extern "C" __attribute__((visibility("default"))) void ocilite_test_commit_break(int when) {
  be_test_commit_break(when);
}

extern "C" __attribute__((visibility("default"))) void ocilite_test_wal_kill(int nth) { tx_test_wal_kill(nth); }

// ---- Environment and handles -----------------------------------------------------

namespace ocl {

// env is set before the lock is taken; the handle joins the environment's children so freeing the
// environment frees it too.
void env_adopt(Env* env, HandleBase* h) {
  h->env = env;
  std::lock_guard<std::mutex> g(env->mu);
  env->children.insert(h);
}

// Skips handles without an environment, including those ~Env has already detached, and the
// environment itself, whose env points to itself.
void env_release(HandleBase* h) {
  Env* env = h->env;
  if (!env || h == env) return;
  std::lock_guard<std::mutex> g(env->mu);
  env->children.erase(h);
}

namespace {
// Freeing an environment frees what was made on it; statements go before the
// sessions they run on, sessions before their servers.
int free_rank(uint32_t t) {
  // Example: a statement (0), a LOB descriptor (2, the default rank) and a server (5) are freed in
  // that order, whatever order they were made in.
  switch (t) {
    case OCI_HTYPE_STMT: return 0;
    case OCI_HTYPE_DESCRIBE: return 1;
    case OCI_HTYPE_SVCCTX: return 3;
    case OCI_HTYPE_SESSION: return 4;
    case OCI_HTYPE_SERVER: return 5;
    case OCI_HTYPE_CPOOL: return 6;
    case OCI_HTYPE_ERROR: return 7;
    default: return 2;
  }
}
}  // namespace

// Frees every handle and descriptor still registered, in free_rank order.
Env::~Env() {
  std::vector<HandleBase*> all;
  {
    std::lock_guard<std::mutex> g(mu);
    // The children are copied and cleared under the lock, and the deletes below run after it is
    // released.
    all.assign(children.begin(), children.end());
    children.clear();
  }
  // stable_sort keeps the copied order among handles of the same rank.
  std::stable_sort(all.begin(), all.end(), [](HandleBase* a, HandleBase* b) {
    return free_rank(a->htype) < free_rank(b->htype);
  });
  for (HandleBase* h : all) {
    h->env = nullptr;  // no need to unregister
    delete h;
  }
}

// Returns the only session of the environment, or null when it has none or several.
Session* env_single_session(Env* env) {
  if (!env) return nullptr;
  std::lock_guard<std::mutex> g(env->mu);
  return env->sessions.size() == 1 ? env->sessions[0] : nullptr;
}

// A Param owns its item Params and its columns, and frees them with itself.
Param::~Param() {
  for (Param* p : items) delete p;
  delete columns;
}

Describe::~Describe() { delete root; }

}  // namespace ocl

namespace {

sword env_create(OCIEnv** envp, ub4 mode, ub2 charset, ub2 ncharset, size_t xtramem_sz,
                 void** usrmempp) {
  // A null output pointer gives OCI_INVALID_HANDLE without touching anything; from here on *envp
  // is null until creation succeeds.
  if (!envp) return OCI_INVALID_HANDLE;
  *envp = nullptr;
  // An injected fault fails creation before any memory is taken; there is no error handle to
  // record it on.
  if (fault_check(OCILITE_T_ENV_CREATE, nullptr) == OCI_ERROR) return OCI_ERROR;
  // Texts travel as UTF-8 (AL32UTF8); a UTF-16 environment or another client
  // character set is not available here.
  if (mode & OCI_UTF16) return OCI_ERROR;
  if (charset != 0 && charset != 873) return OCI_ERROR;
  // The national character set accepts 2000 besides the client's 873; 0 means keep the Env
  // default.
  if (ncharset != 0 && ncharset != 873 && ncharset != 2000) return OCI_ERROR;
  auto* env = new Env();
  // The environment is its own env, which env_release uses to leave it out.
  env->env = env;
  env->mode = mode;
  if (charset) env->charset = charset;
  if (ncharset) env->ncharset = ncharset;
  // User memory is zero-filled, belongs to the environment and lives as long as it does.
  if (xtramem_sz) {
    env->usermem.assign(xtramem_sz, 0);
    if (usrmempp) *usrmempp = env->usermem.data();
  }
  *envp = reinterpret_cast<OCIEnv*>(env);
  return OCI_SUCCESS;
}

// Errors of calls without an error handle land on the environment.
sword env_fail(Env* env, int code) {
  // Records go to the environment's own list, read through OCIErrorGet with OCI_HTYPE_ENV.
  if (env) env->errs.add(code, ora_text(code));
  return OCI_ERROR;
}

}  // namespace

OCI_EXPORT sword OCIEnvCreate(OCIEnv** envp, ub4 mode, void* ctxp,
                              void* (*malocfp)(void*, size_t),
                              void* (*ralocfp)(void*, void*, size_t),
                              void (*mfreefp)(void*, void*), size_t xtramem_sz, void** usrmempp) try {
  // Charsets of 0 keep the environment's defaults.
  return env_create(envp, mode, 0, 0, xtramem_sz, usrmempp);
} OCI_CATCH(nullptr)

OCI_EXPORT sword OCIEnvNlsCreate(OCIEnv** envp, ub4 mode, void* ctxp,
                                 void* (*malocfp)(void*, size_t),
                                 void* (*ralocfp)(void*, void*, size_t),
                                 void (*mfreefp)(void*, void*), size_t xtramem_sz,
                                 void** usrmempp, ub2 charset, ub2 ncharset) try {
  return env_create(envp, mode, charset, ncharset, xtramem_sz, usrmempp);
} OCI_CATCH(nullptr)

namespace {
// A new handle or descriptor joins its environment with its user memory; when
// memory runs out on the way, it is freed again before the failure goes on.
HandleBase* adopt_new(Env* env, HandleBase* h, size_t xtramem_sz, void** usrmempp) {
  // If giving out the user memory throws, the handle is removed from its environment and deleted
  // before the exception goes on, so nothing half-made stays registered and the caller's pointer
  // stays null.
  try {
    env_adopt(env, h);
    if (xtramem_sz) {
      h->usermem.assign(xtramem_sz, 0);
      if (usrmempp) *usrmempp = h->usermem.data();
    }
  } catch (...) {
    env_release(h);
    delete h;
    throw;
  }
  return h;
}
}  // namespace

OCI_EXPORT sword OCIHandleAlloc(const void* parenth, void** hndlpp, const ub4 type,
                                const size_t xtramem_sz, void** usrmempp) try {
  // Only an environment can be the parent; any other handle gives OCI_INVALID_HANDLE.
  Env* env = as<Env>(parenth, OCI_HTYPE_ENV);
  if (!env || !hndlpp) return OCI_INVALID_HANDLE;
  *hndlpp = nullptr;
  if (fault_check(OCILITE_T_HANDLE_ALLOC, nullptr) == OCI_ERROR) {
    // Earlier records are dropped, so the injected failure is the only record on the environment.
    env->errs.clear();
    return env_fail(env, 24330);
  }
  HandleBase* h = nullptr;
  switch (type) {
    case OCI_HTYPE_ERROR: h = new Error(); break;
    case OCI_HTYPE_SVCCTX: h = new SvcCtx(); break;
    case OCI_HTYPE_STMT: h = new Stmt(); break;
    case OCI_HTYPE_DESCRIBE: h = new Describe(); break;
    case OCI_HTYPE_SERVER: h = new Server(); break;
    case OCI_HTYPE_SESSION: h = new Session(); break;
    case OCI_HTYPE_TRANS: h = new Trans(); break;
    case OCI_HTYPE_CPOOL: h = new CPool(); break;
    // Environments, binds, defines and unknown types are not made here.
    default: return OCI_INVALID_HANDLE;
  }
  *hndlpp = adopt_new(env, h, xtramem_sz, usrmempp);
  return OCI_SUCCESS;
} OCI_CATCH(nullptr)

static sword handle_free_work(void* hndlp, const ub4 type) {
  // is_live is checked before htype is read, so a freed or foreign pointer is rejected without
  // being dereferenced.
  if (!is_live(hndlp)) return OCI_INVALID_HANDLE;
  auto* h = static_cast<HandleBase*>(hndlp);
  if (h->htype != type) return OCI_INVALID_HANDLE;
  switch (type) {
    // Deleting the environment runs ~Env, which frees every handle still made on it.
    case OCI_HTYPE_ENV:
      delete static_cast<Env*>(h);
      return OCI_SUCCESS;
    case OCI_HTYPE_BIND:
    case OCI_HTYPE_DEFINE:
      return OCI_SUCCESS;  // they belong to their statement
    case OCI_HTYPE_ERROR:
    case OCI_HTYPE_SVCCTX:
    case OCI_HTYPE_STMT:
    case OCI_HTYPE_DESCRIBE:
    case OCI_HTYPE_SERVER:
    case OCI_HTYPE_SESSION:
    case OCI_HTYPE_TRANS:
    case OCI_HTYPE_CPOOL:
      // The handle leaves its environment's children first, so ~Env cannot free it again.
      env_release(h);
      delete h;
      return OCI_SUCCESS;
    default:
      return OCI_INVALID_HANDLE;
  }
}

OCI_EXPORT sword OCIHandleFree(void* hndlp, const ub4 type) try {
  // Nothing could free the environment after a failed free of it.
  if (type == OCI_HTYPE_ENV) return handle_free_work(hndlp, type);
  return with_fault(OCILITE_T_HANDLE_FREE, nullptr, [&] { return handle_free_work(hndlp, type); });
} OCI_CATCH(nullptr)

static sword descriptor_alloc_work(const void* parenth, void** descpp, const ub4 type,
                                   const size_t xtramem_sz, void** usrmempp) {
  // Descriptors, like handles, hang only off an environment.
  Env* env = as<Env>(parenth, OCI_HTYPE_ENV);
  if (!env || !descpp) return OCI_INVALID_HANDLE;
  *descpp = nullptr;
  HandleBase* h = nullptr;
  switch (type) {
    case OCI_DTYPE_LOB: h = new Lob(); break;
    case OCI_DTYPE_SNAP: h = new Snapshot(); break;
    case OCI_DTYPE_ROWID: h = new Rowid(); break;
    // The four datetime kinds share one class, which keeps the kind it was made as.
    case OCI_DTYPE_DATE:
    case OCI_DTYPE_TIMESTAMP:
    case OCI_DTYPE_TIMESTAMP_TZ:
    case OCI_DTYPE_TIMESTAMP_LTZ:
      h = new DateTime(type);
      break;
    default:
      return OCI_INVALID_HANDLE;
  }
  *descpp = adopt_new(env, h, xtramem_sz, usrmempp);
  return OCI_SUCCESS;
}

OCI_EXPORT sword OCIDescriptorAlloc(const void* parenth, void** descpp, const ub4 type,
                                    const size_t xtramem_sz, void** usrmempp) try {
  return with_fault(OCILITE_T_DESCRIPTOR_ALLOC, nullptr, [&] {
    return descriptor_alloc_work(parenth, descpp, type, xtramem_sz, usrmempp);
  });
} OCI_CATCH(nullptr)

static sword descriptor_free_work(void* descp, const ub4 type) {
  if (!is_live(descp)) return OCI_INVALID_HANDLE;
  auto* h = static_cast<HandleBase*>(descp);
  if (h->htype != type) return OCI_INVALID_HANDLE;
  // Parameter descriptors are not made by OCIDescriptorAlloc; an owned one stays with its
  // statement or describe handle, and an unowned one is deleted directly.
  if (type == OCI_DTYPE_PARAM) {
    auto* p = static_cast<Param*>(h);
    if (p->owned) return OCI_SUCCESS;  // freed with the statement or describe handle
    delete p;
    return OCI_SUCCESS;
  }
  env_release(h);
  delete h;
  return OCI_SUCCESS;
}

OCI_EXPORT sword OCIDescriptorFree(void* descp, const ub4 type) try {
  return with_fault(OCILITE_T_DESCRIPTOR_FREE, nullptr, [&] {
    return descriptor_free_work(descp, type);
  });
} OCI_CATCH(nullptr)

OCI_EXPORT sword OCIErrorGet(void* hndlp, ub4 recordno, OraText* sqlstate, sb4* errcodep,
                             OraText* bufp, ub4 bufsiz, ub4 type) try {
  // Only error and environment handles carry error lists; any other type, or a handle that does
  // not resolve, gives OCI_INVALID_HANDLE.
  ErrorList* list = nullptr;
  if (type == OCI_HTYPE_ERROR) {
    if (Error* e = as<Error>(hndlp, OCI_HTYPE_ERROR)) list = &e->list;
  } else if (type == OCI_HTYPE_ENV) {
    if (Env* env = as<Env>(hndlp, OCI_HTYPE_ENV)) list = &env->errs;
  }
  // Records are numbered from 1, so 0 is rejected like a bad handle.
  if (!list || recordno == 0) return OCI_INVALID_HANDLE;
  // sqlstate is only emptied.
  if (sqlstate) sqlstate[0] = '\0';
  std::lock_guard<std::mutex> g(list->mu);
  // Asking past the last record gives OCI_NO_DATA, also when the list is empty.
  if (recordno > list->recs.size()) return OCI_NO_DATA;
  const ErrRec& r = list->recs[recordno - 1];
  if (errcodep) *errcodep = r.code;
  if (bufp && bufsiz) {
    char head[16];
    // Codes are zero-padded to five digits: 1017 becomes "ORA-01017: ".
    std::snprintf(head, sizeof head, "ORA-%05d: ", r.code);
    std::string all = head + r.text + "\n";
    // The text is cut to bufsiz-1 bytes and always terminated. Example: bufsiz 16 gives
    // "ORA-01017: inva"; a bufsiz of 0 writes nothing but still succeeds.
    size_t n = std::min<size_t>(all.size(), bufsiz - 1);
    std::memcpy(bufp, all.data(), n);
    bufp[n] = '\0';
  }
  return OCI_SUCCESS;
} OCI_CATCH(nullptr)

OCI_EXPORT void OCIClientVersion(sword* major_version, sword* minor_version, sword* update_num,
                                 sword* patch_num, sword* port_update_num) {
  // Fixed numbers; each pointer may be null and is then skipped.
  if (major_version) *major_version = 11;
  if (minor_version) *minor_version = 2;
  if (update_num) *update_num = 0;
  if (patch_num) *patch_num = 4;
  if (port_update_num) *port_update_num = 0;
}

// ---- Character sets ----------------------------------------------------------------

namespace ocl {

// The rest of a text utf8_ascii_head did not take whole, apart from it
// (bench/odbc/sidebyside/NOTES.md tells why).
[[gnu::noinline]] size_t utf8_to_utf16_from(const unsigned char* p, size_t n, size_t i, size_t w, size_t need,
                                            ub2* out, size_t cap_units, size_t* needed_units) {
  // State: i is the next input byte, w the units written and need the units the whole text needs;
  // once a character does not fit, cap_units drops to w, so later characters are only counted.
  while (i < n) {
    // Runs of plain ASCII (most text) go sixteen, then eight and four bytes
    // at a time; once the buffer is full they are only counted.
#if defined(__SSE2__)
    while (i + 16 <= n) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      // A nonzero mask means some byte has its high bit set, so the run of ASCII ends inside these
      // sixteen bytes.
      if (_mm_movemask_epi8(x) != 0) break;
      if (w + 16 <= cap_units) {
        // Interleaving with zero widens each byte to a 16-bit unit, sixteen units in two stores.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + w), _mm_unpacklo_epi8(x, _mm_setzero_si128()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + w + 8), _mm_unpackhi_epi8(x, _mm_setzero_si128()));
        w += 16;
      } else if (w < cap_units) {
        break;  // the last units that fit go one by one
      }
      need += 16;
      i += 16;
    }
#endif
#if defined(__SSE2__)
    // Runs only while eight more units fit, so the buffer is never overrun here.
    while (i + 8 <= n && w + 8 <= cap_units) {
      const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i));
      if (_mm_movemask_epi8(x) != 0) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + w), _mm_unpacklo_epi8(x, _mm_setzero_si128()));
      w += 8;
      need += 8;
      i += 8;
    }
    // The last few bytes of a text of at least eight that has been one unit
    // a byte so far: the eight bytes that end it, over units already written.
    if (n - i < 8 && i < n && n >= 8 && w == i && n <= cap_units) {
      // Example: n is 13 and i is 8: bytes 5 to 12 are loaded and units 5 to 12 written, units 5
      // to 7 again with the same values; w == i shows each byte so far gave one unit, and n <=
      // cap_units shows all n fit.
      const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8));
      if (_mm_movemask_epi8(x) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 8), _mm_unpacklo_epi8(x, _mm_setzero_si128()));
        need += n - i;
        w = i = n;
        break;
      }
    }
#endif
    // memcpy reads four bytes without an alignment requirement; the scalar loop also serves builds
    // without SSE2.
    while (i + 4 <= n && w + 4 <= cap_units) {
      uint32_t four;
      std::memcpy(&four, p + i, 4);
      // Any byte with its high bit set stops the four-byte run.
      if (four & 0x80808080u) break;
      for (int k = 0; k < 4; ++k) out[w + k] = static_cast<ub2>((four >> (8 * k)) & 0xFF);
      w += 4;
      need += 4;
      i += 4;
    }
    // The fast paths can finish the text, so there may be no byte left to decode.
    if (i >= n) break;
    uint32_t cp;
    // Decodes one character; a lead byte without enough well-formed continuation bytes after it is
    // taken alone as U+FFFD. Example: E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC, one unit.
    unsigned c = p[i];
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c >> 5) == 0x6 && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
      cp = ((c & 0x1F) << 6) | (p[i + 1] & 0x3F);
      len = 2;
    } else if ((c >> 4) == 0xE && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 &&
               (p[i + 2] & 0xC0) == 0x80) {
      cp = ((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
      len = 3;
    } else if ((c >> 3) == 0x1E && i + 3 < n && (p[i + 1] & 0xC0) == 0x80 &&
               (p[i + 2] & 0xC0) == 0x80 && (p[i + 3] & 0xC0) == 0x80) {
      cp = ((c & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) | ((p[i + 2] & 0x3F) << 6) |
           (p[i + 3] & 0x3F);
      len = 4;
    } else {
      cp = 0xFFFD;
    }
    // An invalid byte advances by one, so decoding resumes at the very next byte.
    i += len;
    // Characters above U+FFFF need a surrogate pair. Example: U+1F600 less 0x10000 is 0xF600,
    // giving 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      need += 2;
      if (w + 2 <= cap_units) {
        cp -= 0x10000;
        out[w++] = static_cast<ub2>(0xD800 + (cp >> 10));
        out[w++] = static_cast<ub2>(0xDC00 + (cp & 0x3FF));
      } else {
        cap_units = w;  // stop writing at a character boundary
      }
    } else {
      // Once cap_units has dropped to w, no later character is written even if it would fit, so
      // the output is always a whole-character prefix.
      need += 1;
      if (w < cap_units) out[w++] = static_cast<ub2>(cp);
      else cap_units = w;
    }
  }
  // need counts the whole text, written or not, so a caller can size a buffer from one short call.
  if (needed_units) *needed_units = need;
  return w;
}

// UTF-8 to UTF-16; invalid bytes become U+FFFD. Returns the units written;
// *needed_units gets the units the whole text needs.
size_t utf8_to_utf16(const char* s, size_t n, ub2* out, size_t cap_units, size_t* needed_units) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  // utf8_ascii_head converts the leading ASCII bytes and returns how many it took.
  const size_t i = utf8_ascii_head(p, n, out, cap_units);
  if (i == n) {
    if (needed_units) *needed_units = n;
    return n;
  }
  // i is passed as input position, units written and units needed, since each ASCII byte the head
  // took became one unit.
  return utf8_to_utf16_from(p, n, i, i, i, out, cap_units, needed_units);
}

namespace {

#if defined(__SSE2__)
// Whether the eight units at s are all ASCII.
inline bool ascii8(const ub2* s, __m128i* units) {
  *units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  // Masking with 0xFF80 leaves zero only for units below 0x80.
  const __m128i high = _mm_and_si128(*units, _mm_set1_epi16(static_cast<short>(0xFF80)));
  // The 16-bit compares give two mask bits per unit, so eight ASCII units make 0xFFFF.
  return _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF;
}
#endif

// The plain ASCII start of a text (the whole of most bound texts), a byte a
// unit, as far as it fits in cap bytes: the units converted.
inline size_t ascii_prefix(const ub2* s, size_t units, char* out, size_t cap) {
  // Without SSE2 the function returns 0 and the general loop in utf16_to_utf8 converts everything.
  size_t i = 0;
#if defined(__SSE2__)
  // Only units that fit in cap bytes are converted, one byte each.
  const size_t fit = units < cap ? units : cap;
  __m128i a, b;
  while (i + 16 <= fit && ascii8(s + i, &a) && ascii8(s + i + 8, &b)) {
    // The pack saturates to bytes, which leaves values below 0x80 unchanged.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
    i += 16;
  }
  if (i + 8 <= fit && ascii8(s + i, &a)) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, a));
    i += 8;
  }
  // Fewer than eight left: as the eight that end at fit, those before them
  // (ASCII, converted already) written again alike.
  if (i < fit && i + 8 > fit && fit >= 8 && ascii8(s + fit - 8, &a)) {
    // Example: fit 13 and i 8: units 5 to 12 are packed and written to bytes 5 to 12, bytes 5 to 7
    // again with the same values.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + fit - 8), _mm_packus_epi16(a, a));
    i = fit;
  }
#else
  (void)s, (void)units, (void)out, (void)cap;
#endif
  return i;
}

}  // namespace

size_t utf16_to_utf8(const ub2* s, size_t units, char* out, size_t cap, size_t* needed) {
  // i, w and need as the loop below leaves them after an ASCII start.
  const size_t start = ascii_prefix(s, units, out, cap);
  // After the prefix, each converted unit is one written byte and one needed byte.
  size_t w = start, need = start;
  // Once a character does not fit, full stops all further writing, keeping the output a
  // whole-character prefix while need keeps counting.
  bool full = false;
  for (size_t i = start; i < units; ++i) {
#if defined(__SSE2__)
    // Runs of plain ASCII (every bound text of most applications) go sixteen
    // units at a time; once the buffer is full they are only counted.
    while (i + 16 <= units) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
      // OR-ing both halves lets one mask test check all sixteen units for a value of 0x80 or more.
      const __m128i high = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(static_cast<short>(0xFF80)));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) break;
      // When sixteen more bytes do not fit but some do, the break hands the rest to the per-unit
      // path; when nothing fits, the run is only counted.
      if (!full && w + 16 <= cap) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + w), _mm_packus_epi16(a, b));
        w += 16;
      } else if (!full && w < cap) {
        break;  // the last bytes that fit go one by one
      }
      need += 16;
      i += 16;
    }
    // The run may end the text; without this, s[i] would be read past the last unit.
    if (i >= units) break;
#endif
    uint32_t cp = s[i];
    if (cp < 0x80) {  // the ASCII tail of a run: a byte each, without the general encoding
      ++need;
      if (!full && w < cap) out[w++] = static_cast<char>(cp);
      else full = true;
      continue;
    }
    // A high surrogate followed by a low one joins into one code point. Example: D83D DE00 gives
    // 0x10000 + 0xF400 + 0x200 = U+1F600, four bytes.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      // A lone surrogate of either half becomes U+FFFD, three bytes.
      cp = 0xFFFD;
    }
    char b[4];
    size_t len;
    if (cp < 0x80) {
      b[0] = static_cast<char>(cp);
      len = 1;
    } else if (cp < 0x800) {
      b[0] = static_cast<char>(0xC0 | (cp >> 6));
      b[1] = static_cast<char>(0x80 | (cp & 0x3F));
      len = 2;
    } else if (cp < 0x10000) {
      b[0] = static_cast<char>(0xE0 | (cp >> 12));
      b[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      b[2] = static_cast<char>(0x80 | (cp & 0x3F));
      len = 3;
    } else {
      b[0] = static_cast<char>(0xF0 | (cp >> 18));
      b[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      b[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      b[3] = static_cast<char>(0x80 | (cp & 0x3F));
      len = 4;
    }
    need += len;
    // A character that does not fit is never split; it and everything after it are only counted.
    if (!full && w + len <= cap) {
      std::memcpy(out + w, b, len);
      w += len;
    } else {
      full = true;
    }
  }
  if (needed) *needed = need;
  return w;
}

// Counts every byte that is not a continuation byte 10xxxxxx, so each malformed lead byte counts
// as one character. Example: C3 A9 counts 1.
size_t utf8_char_count(const char* s, size_t n) {
  size_t c = 0;
  for (size_t i = 0; i < n; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++c;
  return c;
}

}  // namespace ocl

namespace {
// Character-set and datetime calls accept either an environment or a session as their first
// handle.
bool env_or_session(void* h) {
  return as<Env>(h, OCI_HTYPE_ENV) || as<Session>(h, OCI_HTYPE_SESSION);
}
}  // namespace

// Counts bytes, not characters; a null string gives 0.
OCI_EXPORT size_t OCIMultiByteStrlen(void* envhp, const OraText* str) {
  if (!str) return 0;
  return std::strlen(reinterpret_cast<const char*>(str));
}

static sword char_set_to_unicode_work(void* envhp, ub2* dst, size_t dstlen, const OraText* src,
                                      size_t srclen, size_t* rsize) {
  if (!env_or_session(envhp)) return OCI_INVALID_HANDLE;
  // A null source is accepted only with length 0.
  if (!dst || (!src && srclen)) return OCI_ERROR;
  // dstlen is in 16-bit units; a text too long is cut at a character boundary and the call still
  // succeeds.
  size_t w = utf8_to_utf16(reinterpret_cast<const char*>(src), srclen, dst, dstlen, nullptr);
  // The terminator goes in only when there is room for it, and rsize does not count it.
  if (w < dstlen) dst[w] = 0;
  if (rsize) *rsize = w;
  return OCI_SUCCESS;
}

OCI_EXPORT sword OCICharSetToUnicode(void* envhp, ub2* dst, size_t dstlen, const OraText* src,
                                     size_t srclen, size_t* rsize) try {
  return with_fault(OCILITE_T_CHARSET, nullptr, [&] {
    return char_set_to_unicode_work(envhp, dst, dstlen, src, srclen, rsize);
  });
} OCI_CATCH(nullptr)

static sword unicode_to_char_set_work(void* envhp, OraText* dst, size_t dstlen, const ub2* src,
                                      size_t srclen, size_t* rsize) {
  if (!env_or_session(envhp)) return OCI_INVALID_HANDLE;
  if (!dst || (!src && srclen)) return OCI_ERROR;
  // dstlen is in bytes here; cutting and termination follow the UTF-16 direction.
  size_t w = utf16_to_utf8(src, srclen, reinterpret_cast<char*>(dst), dstlen, nullptr);
  if (w < dstlen) dst[w] = '\0';
  if (rsize) *rsize = w;
  return OCI_SUCCESS;
}

OCI_EXPORT sword OCIUnicodeToCharSet(void* envhp, OraText* dst, size_t dstlen, const ub2* src,
                                     size_t srclen, size_t* rsize) try {
  return with_fault(OCILITE_T_CHARSET, nullptr, [&] {
    return unicode_to_char_set_work(envhp, dst, dstlen, src, srclen, rsize);
  });
} OCI_CATCH(nullptr)

// ---- Date and time -------------------------------------------------------------------

namespace {

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12; callers check the month before the day.
int days_in_month(int y, int m) {
  static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : d[m - 1];
}

// Accepts any of the four datetime descriptor kinds; any other live handle, or a dead pointer,
// gives null.
DateTime* as_datetime(const void* p) {
  if (!is_live(p)) return nullptr;
  auto* h = static_cast<HandleBase*>(const_cast<void*>(p));
  switch (h->htype) {
    case OCI_DTYPE_DATE:
    case OCI_DTYPE_TIMESTAMP:
    case OCI_DTYPE_TIMESTAMP_TZ:
    case OCI_DTYPE_TIMESTAMP_LTZ:
      return static_cast<DateTime*>(h);
    default:
      return nullptr;
  }
}

}  // namespace

static sword date_time_construct_work(void* hndl, OCIError* err, OCIDateTime* datetime, sb2 yr,
                                      ub1 mnth, ub1 dy, ub1 hr, ub1 mm, ub1 ss, ub4 fsec,
                                      OraText* timezone, size_t timezone_length) {
  Error* e = as<Error>(err, OCI_HTYPE_ERROR);
  DateTime* dt = as_datetime(datetime);
  // Bad handles return OCI_INVALID_HANDLE without a record, since there may be no error handle to
  // hold one.
  if (!env_or_session(hndl) || !e || !dt) return OCI_INVALID_HANDLE;
  // Clears earlier records so the call reports only its own error.
  err_clear(e);
  // Checks run from year down to fractions, and the first failing one gives the error. Example: 29
  // February 1900 passes year and month and fails the day check with 1847.
  if (yr < -4713 || yr > 9999 || yr == 0) return err_set(e, 1841);
  if (mnth < 1 || mnth > 12) return err_set(e, 1843);
  if (dy < 1 || dy > days_in_month(yr, mnth)) return err_set(e, 1847);
  if (hr > 23) return err_set(e, 1850);
  if (mm > 59) return err_set(e, 1851);
  if (ss > 59) return err_set(e, 1852);
  // fsec is in nanoseconds, so the largest value is 999999999.
  if (fsec > 999999999u) return err_set(e, 1891);
  dt->v = DlDateTime{yr, mnth, dy, hr, mm, ss, static_cast<int>(fsec)};
  // Marks the value as set; the getters refuse an unset descriptor with 1891.
  dt->set = true;
  return OCI_SUCCESS;
}

OCI_EXPORT sword OCIDateTimeConstruct(void* hndl, OCIError* err, OCIDateTime* datetime, sb2 yr,
                                      ub1 mnth, ub1 dy, ub1 hr, ub1 mm, ub1 ss, ub4 fsec,
                                      OraText* timezone, size_t timezone_length) try {
  // The error handle is handed to with_fault so an injected fault for OCILITE_T_DATETIME can land
  // on it.
  return with_fault(OCILITE_T_DATETIME, as<Error>(err, OCI_HTYPE_ERROR), [&] {
    return date_time_construct_work(hndl, err, datetime, yr, mnth, dy, hr, mm, ss, fsec, timezone,
                                    timezone_length);
  });
} OCI_CATCH(err)

static sword date_time_get_date_work(void* hndl, OCIError* err, const OCIDateTime* datetime,
                                     sb2* yr, ub1* mnth, ub1* dy) {
  Error* e = as<Error>(err, OCI_HTYPE_ERROR);
  DateTime* dt = as_datetime(datetime);
  if (!env_or_session(hndl) || !e || !dt) return OCI_INVALID_HANDLE;
  err_clear(e);
  // A descriptor that was never constructed has no value to return.
  if (!dt->set) return err_set(e, 1891);
  // Null output pointers are skipped, so a caller may ask for only some of the parts.
  if (yr) *yr = static_cast<sb2>(dt->v.year);
  if (mnth) *mnth = static_cast<ub1>(dt->v.month);
  if (dy) *dy = static_cast<ub1>(dt->v.day);
  return OCI_SUCCESS;
}

OCI_EXPORT sword OCIDateTimeGetDate(void* hndl, OCIError* err, const OCIDateTime* datetime,
                                    sb2* yr, ub1* mnth, ub1* dy) try {
  return with_fault(OCILITE_T_DATETIME, as<Error>(err, OCI_HTYPE_ERROR), [&] {
    return date_time_get_date_work(hndl, err, datetime, yr, mnth, dy);
  });
} OCI_CATCH(err)

static sword date_time_get_time_work(void* hndl, OCIError* err, OCIDateTime* datetime, ub1* hr,
                                     ub1* mm, ub1* ss, ub4* fsec) {
  Error* e = as<Error>(err, OCI_HTYPE_ERROR);
  DateTime* dt = as_datetime(datetime);
  if (!env_or_session(hndl) || !e || !dt) return OCI_INVALID_HANDLE;
  err_clear(e);
  // As with the date parts, an unset descriptor gives 1891 and null outputs are skipped.
  if (!dt->set) return err_set(e, 1891);
  if (hr) *hr = static_cast<ub1>(dt->v.hour);
  if (mm) *mm = static_cast<ub1>(dt->v.minute);
  if (ss) *ss = static_cast<ub1>(dt->v.second);
  // The fraction comes back in nanoseconds, the unit OCIDateTimeConstruct took it in.
  if (fsec) *fsec = static_cast<ub4>(dt->v.nanos);
  return OCI_SUCCESS;
}

OCI_EXPORT sword OCIDateTimeGetTime(void* hndl, OCIError* err, OCIDateTime* datetime, ub1* hr,
                                    ub1* mm, ub1* ss, ub4* fsec) try {
  return with_fault(OCILITE_T_DATETIME, as<Error>(err, OCI_HTYPE_ERROR), [&] {
    return date_time_get_time_work(hndl, err, datetime, hr, mm, ss, fsec);
  });
} OCI_CATCH(err)
