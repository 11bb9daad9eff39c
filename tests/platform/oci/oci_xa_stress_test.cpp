// The stand-in's XA under load: several processes, each with several
// threads, run many global transactions over two databases and two schemas
// of each, whose tables a foreign key joins (random inserts, updates and
// deletes of parents and children, parent keys moved from row to row and
// unique values swapped between rows, by several statements and by one that
// meets the other row's value on its way, and updates refused for a unique
// value the branch goes on after; one- and two-phase commits, rollbacks
// before and after prepare). Two of the processes are killed at random
// points, one of them once by the commit cut between two schema files; a
// new process then recovers what is in doubt. Afterwards every transaction
// is there whole or not at all (and whole where the manager decided to
// commit, absent where it decided to roll back), the rows each thread owns
// are exactly what its committed transactions made of them, no branch is in
// doubt and every foreign key holds. Seeds are fixed; the run is bounded.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "oci_fixture.h"

namespace ocitest {
namespace {

constexpr int kProcs = 3, kThreads = 2, kTxns = 40, kDbs = 2, kSchemas = 2;
constexpr long kRange = 100000;  // ids a thread owns: [w * kRange, (w + 1) * kRange)
constexpr auto kWorkFor = std::chrono::seconds(15);
const char* const kSchema[kSchemas] = {"scott", "hr"};

struct Op {
  int db, sch;
  // P insert parent (id, v = val, u = id), C insert child (id, pid = val), U update parent v, D delete parent,
  // M move parent id to val, S set parent u to val, W swap the u of parents id and val in one statement,
  // X set parent u to val, refused (ORA-00001) when another parent has it
  char kind;
  long id, val;
};

struct Plan {
  long g = 0;
  int logs = 0;    // the log rows the transaction writes: one per schema it touches
  char end = '2';  // 1 one-phase, 2 two-phase, r rolled back after prepare, a rolled back before
  std::vector<Op> ops;
};

// What a thread's committed transactions made of the rows it owns.
struct Model {
  std::map<long, long> parents[kDbs][kSchemas], children[kDbs][kSchemas], uniq[kDbs][kSchemas];
  void apply(const Plan& p) {
    for (const Op& o : p.ops) {
      auto& par = parents[o.db][o.sch];
      auto& chi = children[o.db][o.sch];
      auto& u = uniq[o.db][o.sch];
      if (o.kind == 'P') par[o.id] = o.val, u[o.id] = o.id;
      if (o.kind == 'C' && par.count(o.val)) chi[o.id] = o.val;
      if (o.kind == 'U' && par.count(o.id)) par[o.id] = o.val;
      if (o.kind == 'S' && par.count(o.id)) u[o.id] = o.val;
      if (o.kind == 'W') {
        // u = (the sum of the two rows' u) - u, over the rows there are.
        long sum = 0;
        for (long id : {o.id, o.val}) sum += par.count(id) ? u[id] : 0;
        for (long id : {o.id, o.val})
          if (par.count(id)) u[id] = sum - u[id];
      }
      if (o.kind == 'X' && par.count(o.id) &&
          std::none_of(u.begin(), u.end(), [&](const auto& e) { return e.first != o.id && e.second == o.val; }))
        u[o.id] = o.val;
      if (o.kind == 'M' && par.count(o.id)) {
        par[o.val] = par[o.id];
        u[o.val] = u[o.id];
        par.erase(o.id);
        u.erase(o.id);
      }
      if (o.kind == 'D' && par.erase(o.id)) {
        u.erase(o.id);
        for (auto it = chi.begin(); it != chi.end();) it = it->second == o.id ? chi.erase(it) : std::next(it);
      }
    }
  }
};

XID Xid(long g, int db) {
  XID x{};
  x.formatID = 0x5354;
  std::string gt = "g" + std::to_string(g), bq = "d" + std::to_string(db);
  x.gtrid_length = static_cast<long>(gt.size());
  x.bqual_length = static_cast<long>(bq.size());
  std::memcpy(x.data, gt.data(), gt.size());
  std::memcpy(x.data + gt.size(), bq.data(), bq.size());
  return x;
}

long GtridOf(const XID& x) { return std::stol(std::string(x.data + 1, static_cast<size_t>(x.gtrid_length - 1))); }

std::string Sql(const Op& o) {
  const std::string s = kSchema[o.sch];
  switch (o.kind) {
    case 'P':
      return "insert into " + s + ".parent values (" + std::to_string(o.id) + ", " + std::to_string(o.val) + ", " +
             std::to_string(o.id) + ")";
    case 'M': return "update " + s + ".parent set id = " + std::to_string(o.val) + " where id = " + std::to_string(o.id);
    case 'S':
    case 'X': return "update " + s + ".parent set u = " + std::to_string(o.val) + " where id = " + std::to_string(o.id);
    case 'W': {
      const std::string both = " where id in (" + std::to_string(o.id) + ", " + std::to_string(o.val) + ")";
      return "update " + s + ".parent set u = (select sum(u) from " + s + ".parent" + both + ") - u" + both;
    }
    case 'C': return "insert into " + s + ".child values (" + std::to_string(o.id) + ", " + std::to_string(o.val) + ")";
    case 'U': return "update " + s + ".parent set v = " + std::to_string(o.val) + " where id = " + std::to_string(o.id);
    default: return "delete from " + s + ".parent where id = " + std::to_string(o.id);
  }
}

class Shared {
 public:
  std::string dir[kDbs], files;
};

std::string OpenString(const Shared& sh, int w, int db) {
  return "ORACLE_XA+Threads=true+SesTm=60+Acc=P/scott/tiger+DB=W" + std::to_string(w) + "D" + std::to_string(db) +
         "+SQLNET=" + sh.dir[db];
}

void Append(int fd, const std::string& text) {
  // One write per record: a kill leaves a record whole or absent.
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(20);
}

Plan MakePlan(std::mt19937& rng, long g, int w, const Model& m, long* next) {
  Plan p;
  p.g = g;
  const int dbs = static_cast<int>(rng() % 3);  // 0: first, 1: second, 2: both
  for (int db = 0; db < kDbs; ++db) {
    if (dbs != 2 && dbs != db) continue;
    const int schs = static_cast<int>(rng() % 3);
    for (int sch = 0; sch < kSchemas; ++sch) {
      if (schs != 2 && schs != sch) continue;
      ++p.logs;
      const auto& par = m.parents[db][sch];
      const auto& uq = m.uniq[db][sch];
      // Two parents of the thread no child names, for a key moved between
      // rows: a to a new key, b to a's old one.
      std::vector<long> free;
      for (const auto& [id, v] : par) {
        bool named = false;
        for (const auto& [cid, pid] : m.children[db][sch]) named = named || pid == id;
        if (!named) free.push_back(id);
      }
      for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) {
        const int pick = static_cast<int>(rng() % 8);
        if (pick >= 6 && par.size() >= 2) {
          const size_t ka = rng() % par.size(), kb = (ka + 1 + rng() % (par.size() - 1)) % par.size();
          const long a = std::next(par.begin(), static_cast<long>(ka))->first;
          const long b = std::next(par.begin(), static_cast<long>(kb))->first;
          if (pick == 6) p.ops.push_back({db, sch, 'W', a, b});
          else p.ops.push_back({db, sch, 'X', a, uq.at(b)});
          continue;
        }
        if (pick == 4 && free.size() >= 2) {
          const size_t ia = rng() % free.size(), ib = (ia + 1 + rng() % (free.size() - 1)) % free.size();
          p.ops.push_back({db, sch, 'M', free[ia], w * kRange + (*next)++});
          p.ops.push_back({db, sch, 'M', free[ib], free[ia]});
          continue;
        }
        if (pick == 5 && par.size() >= 2) {
          // Two parents' unique values swapped through a third, new one.
          const size_t ka = rng() % par.size(), kb = (ka + 1 + rng() % (par.size() - 1)) % par.size();
          const long a = std::next(par.begin(), static_cast<long>(ka))->first;
          const long b = std::next(par.begin(), static_cast<long>(kb))->first;
          p.ops.push_back({db, sch, 'S', a, w * kRange + (*next)++});
          p.ops.push_back({db, sch, 'S', b, uq.at(a)});
          p.ops.push_back({db, sch, 'S', a, uq.at(b)});
          continue;
        }
        if (par.empty() || pick == 0) {
          const long id = w * kRange + (*next)++;
          p.ops.push_back({db, sch, 'P', id, g});
          if (rng() % 2) p.ops.push_back({db, sch, 'C', w * kRange + (*next)++, id});
          continue;
        }
        auto it = par.begin();
        std::advance(it, static_cast<long>(rng() % par.size()));
        if (pick == 1) {
          p.ops.push_back({db, sch, 'U', it->first, g});
        } else if (pick == 2) {
          p.ops.push_back({db, sch, 'C', w * kRange + (*next)++, it->first});
        } else {
          p.ops.push_back({db, sch, 'D', it->first, 0});
        }
      }
    }
  }
  const char ends[] = {'1', '2', '2', 'r', 'a'};
  p.end = ends[rng() % 5];
  if (p.end == '1' && dbs == 2) p.end = '2';
  return p;
}

std::string Record(const Plan& p) {
  std::ostringstream o;
  o << "T " << p.g << ' ' << p.logs << ' ' << p.end << '\n';
  for (const Op& op : p.ops) o << "O " << op.db << ' ' << op.sch << ' ' << op.kind << ' ' << op.id << ' ' << op.val << '\n';
  o << "E\n";
  return o.str();
}

// Commits a decided branch, asking again while the lock it needs is busy.
int CommitDecided(XID* x, int rmid) {
  int rc = XA_RETRY;
  for (int i = 0; i < 100 && rc == XA_RETRY; ++i) {
    rc = xaosw.xa_commit_entry(x, rmid, TMNOFLAGS);
    if (rc == XA_RETRY) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return rc;
}

// One thread of a worker process: its own logon to each database.
void Worker(const Shared& sh, int proc, int thread) {
  const int w = proc * kThreads + thread;
  std::mt19937 rng(7919u * static_cast<unsigned>(w + 1));
  const int fd = open((sh.files + "/plan" + std::to_string(w)).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) _exit(21);
  for (int db = 0; db < kDbs; ++db) {
    std::string s = OpenString(sh, w, db);
    if (xaosw.xa_open_entry(s.data(), db + 1, TMNOFLAGS) != XA_OK) _exit(22);
  }
  Model live;
  long next = 1;
  const auto until = std::chrono::steady_clock::now() + kWorkFor;
  for (int n = 0; n < kTxns && std::chrono::steady_clock::now() < until; ++n) {
    const Plan p = MakePlan(rng, w * 1000L + n + 1, w, live, &next);
    Append(fd, Record(p));
    std::set<int> dbs;
    for (const Op& o : p.ops) dbs.insert(o.db);
    bool failed = false;
    for (int db : dbs) {
      XID x = Xid(p.g, db);
      if (xaosw.xa_start_entry(&x, db + 1, TMNOFLAGS) != XA_OK) _exit(23);
      std::string name = "W" + std::to_string(w) + "D" + std::to_string(db);
      OraText* dbname = reinterpret_cast<OraText*>(name.data());
      Conn c(xaoEnv(dbname), xaoSvcCtx(dbname));
      std::set<int> logged;
      for (const Op& o : p.ops) {
        if (o.db != db || failed) continue;
        // A refused update is taken back alone; the branch goes on.
        failed = c.exec(Sql(o)) != OCI_SUCCESS && !(o.kind == 'X' && errcode(c.err) == 1);
        if (!failed && logged.insert(o.sch).second)
          failed = c.exec("insert into " + std::string(kSchema[o.sch]) + ".xlog values (" + std::to_string(p.g) + ")") !=
                   OCI_SUCCESS;
      }
      if (xaosw.xa_end_entry(&x, db + 1, failed ? TMFAIL : TMSUCCESS) != (failed ? XA_RBROLLBACK : XA_OK)) _exit(24);
    }
    auto rollback = [&] {
      for (int db : dbs) {
        XID x = Xid(p.g, db);
        xaosw.xa_rollback_entry(&x, db + 1, TMNOFLAGS);
      }
      Append(fd, "R " + std::to_string(p.g) + "\n");
    };
    if (failed || p.end == 'a') {
      rollback();
      continue;
    }
    if (p.end == '1') {
      XID x = Xid(p.g, *dbs.begin());
      if (xaosw.xa_commit_entry(&x, *dbs.begin() + 1, TMONEPHASE) == XA_OK) live.apply(p);
      continue;
    }
    bool prepared = true;
    for (int db : dbs) {
      XID x = Xid(p.g, db);
      prepared = xaosw.xa_prepare_entry(&x, db + 1, TMNOFLAGS) == XA_OK && prepared;
    }
    if (!prepared || p.end == 'r') {
      rollback();
      continue;
    }
    Append(fd, "C " + std::to_string(p.g) + "\n");
    // Once in the run, a process dies between the schema files of a commit.
    if (proc == 1 && thread == 0 && n >= 3 && p.logs > static_cast<int>(dbs.size())) ocilite_test_xa_crash(1);
    for (int db : dbs) {
      XID x = Xid(p.g, db);
      // One left prepared is the recovery's; but a branch that prepared
      // must be able to commit.
      if (CommitDecided(&x, db + 1) == XAER_RMFAIL) _exit(25);
    }
    live.apply(p);
  }
  for (int db = 0; db < kDbs; ++db) {
    std::string s = "+DB=W" + std::to_string(w) + "D" + std::to_string(db);
    xaosw.xa_close_entry(s.data(), db + 1, TMNOFLAGS);
  }
  close(fd);
}

// What the plan files say: each thread's transactions in order, and the
// manager's decisions.
struct Journal {
  std::vector<Plan> plans[kProcs * kThreads];
  std::set<long> committed, rolledBack;
};

Journal ReadJournal(const std::string& files) {
  Journal j;
  for (int w = 0; w < kProcs * kThreads; ++w) {
    std::ifstream f(files + "/plan" + std::to_string(w));
    std::string tag;
    Plan p;
    while (f >> tag) {
      if (tag == "T") {
        p = Plan{};
        f >> p.g >> p.logs >> p.end;
      } else if (tag == "O") {
        Op o{};
        f >> o.db >> o.sch >> o.kind >> o.id >> o.val;
        p.ops.push_back(o);
      } else if (tag == "E") {
        j.plans[w].push_back(p);
      } else {
        long g = 0;
        f >> g;
        (tag == "C" ? j.committed : j.rolledBack).insert(g);
      }
    }
  }
  return j;
}

// A new process ends every branch in doubt as the manager decided: commits
// the decided ones, rolls back the others. Its exit status: 0 when done.
int Recover(const Shared& sh) {
  const Journal j = ReadJournal(sh.files);
  for (int db = 0; db < kDbs; ++db) {
    std::string s = OpenString(sh, 99, db);
    if (xaosw.xa_open_entry(s.data(), 50 + db, TMNOFLAGS) != XA_OK) return 30;
    XID found[256];
    const int n = xaosw.xa_recover_entry(found, 256, 50 + db, TMSTARTRSCAN | TMENDRSCAN);
    if (n < 0) return 31;
    for (int i = 0; i < n; ++i) {
      const int rc = j.committed.count(GtridOf(found[i])) ? CommitDecided(&found[i], 50 + db)
                                                            : xaosw.xa_rollback_entry(&found[i], 50 + db, TMNOFLAGS);
      if (rc != XA_OK) return 32;
    }
    std::string c = "+DB=W99D" + std::to_string(db);
    xaosw.xa_close_entry(c.data(), 50 + db, TMNOFLAGS);
  }
  return 0;
}

// How many transactions a thread has begun, by its plan file.
size_t Begun(const std::string& files, int w) {
  std::ifstream f(files + "/plan" + std::to_string(w));
  std::string line;
  size_t n = 0;
  while (std::getline(f, line)) n += line == "E";
  return n;
}

// Whether the process has not ended yet (it is left to be waited for).
bool Running(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

int WaitFor(pid_t pid, std::chrono::seconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status;
}

TEST(OciXaStress, TransactionsStayWholeThroughKillsAndRecovery) {
  ocilite_test_reset();
  TempDb dbs[kDbs];
  Shared sh;
  for (int db = 0; db < kDbs; ++db) {
    sh.dir[db] = dbs[db].dir;
    for (int sch = 0; sch < kSchemas; ++sch) {
      Conn c(dbs[db].dir, kSchema[sch], sch == 0 ? "tiger" : "Secret1");
      c.run("create table parent (id number primary key, v number, u number unique)");
      c.run("create table child (id number primary key, pid number references parent(id) on delete cascade)");
      c.run("create table xlog (g number)");
      // scott's branches write every schema's tables.
      if (sch != 0)
        for (const char* t : {"parent", "child", "xlog"}) c.run(std::string("grant all on ") + t + " to scott");
    }
  }
  sh.files = sh.dir[0].substr(0, sh.dir[0].rfind('/'));
  setenv("OCILITE_LOCK_TIMEOUT", "1000", 1);

  std::mt19937 rng(20261212);
  pid_t pids[kProcs];
  for (int proc = 0; proc < kProcs; ++proc) {
    pids[proc] = fork();
    ASSERT_NE(-1, pids[proc]);
    if (pids[proc] == 0) {
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) threads.emplace_back(Worker, std::cref(sh), proc, t);
      for (auto& t : threads) t.join();
      _exit(0);
    }
  }
  // Two of the processes are killed part-way, at random points: once their
  // first thread has begun a random number of transactions, however slowly
  // the machine runs them.
  for (int proc = 0; proc < 2; ++proc) {
    const size_t begun = 3 + rng() % 10;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Begun(sh.files, proc * kThreads) < begun && std::chrono::steady_clock::now() < until &&
           Running(pids[proc]))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 50));
    kill(pids[proc], SIGKILL);
  }
  for (int proc = 0; proc < kProcs; ++proc) {
    const int status = WaitFor(pids[proc], std::chrono::seconds(120));
    ASSERT_NE(-1, status) << "process " << proc << " did not end";
    if (proc == kProcs - 1) {
      EXPECT_TRUE(WIFEXITED(status)) << "the process not killed died: " << status;
    }
    if (WIFEXITED(status)) {
      EXPECT_EQ(0, WEXITSTATUS(status)) << "process " << proc;
    }
  }

  const pid_t recovery = fork();
  ASSERT_NE(-1, recovery);
  if (recovery == 0) _exit(Recover(sh));
  const int status = WaitFor(recovery, std::chrono::seconds(120));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_EQ(0, WEXITSTATUS(status));

  // Nothing is in doubt any more.
  for (int db = 0; db < kDbs; ++db) {
    std::string s = OpenString(sh, 98, db);
    ASSERT_EQ(XA_OK, xaosw.xa_open_entry(s.data(), 60, TMNOFLAGS));
    XID found[8];
    EXPECT_EQ(0, xaosw.xa_recover_entry(found, 8, 60, TMSTARTRSCAN | TMENDRSCAN)) << "database " << db;
    std::string c = "+DB=W98D" + std::to_string(db);
    EXPECT_EQ(XA_OK, xaosw.xa_close_entry(c.data(), 60, TMNOFLAGS));
  }

  std::unique_ptr<Conn> conns[kDbs];
  for (int db = 0; db < kDbs; ++db) conns[db] = std::make_unique<Conn>(sh.dir[db], "scott", "tiger");
  const Journal j = ReadJournal(sh.files);
  int committed = 0, absent = 0, moved = 0, swapped = 0, inOne = 0;
  for (int w = 0; w < kProcs * kThreads; ++w) {
    Model m;
    for (const Plan& p : j.plans[w]) {
      int logs = 0;
      for (int db = 0; db < kDbs; ++db)
        for (const char* s : kSchema)
          logs += std::stoi(conns[db]->scalar("select count(*) from " + std::string(s) + ".xlog where g = " +
                                              std::to_string(p.g)));
      EXPECT_TRUE(logs == 0 || logs == p.logs) << "transaction " << p.g << " is partly there: " << logs << " of "
                                               << p.logs;
      if (j.committed.count(p.g)) {
        EXPECT_EQ(p.logs, logs) << "decided commit " << p.g;
      }
      if (j.rolledBack.count(p.g)) {
        EXPECT_EQ(0, logs) << "rolled back " << p.g;
      }
      if (logs == p.logs) {
        m.apply(p);
        ++committed;
        moved += std::any_of(p.ops.begin(), p.ops.end(), [](const Op& o) { return o.kind == 'M'; });
        swapped += std::any_of(p.ops.begin(), p.ops.end(), [](const Op& o) { return o.kind == 'S'; });
        inOne += std::any_of(p.ops.begin(), p.ops.end(), [](const Op& o) { return o.kind == 'W' || o.kind == 'X'; });
      } else {
        ++absent;
      }
    }
    const std::string range = " between " + std::to_string(w * kRange) + " and " + std::to_string((w + 1) * kRange - 1);
    for (int db = 0; db < kDbs; ++db) {
      for (int sch = 0; sch < kSchemas; ++sch) {
        long n = 0, ids = 0, vals = 0, uniqs = 0;
        for (auto& [id, v] : m.parents[db][sch]) {
          ++n;
          ids += id;
          vals += v;
          uniqs += id * m.uniq[db][sch].at(id);
        }
        const std::string s = kSchema[sch];
        EXPECT_EQ(std::to_string(n) + ":" + std::to_string(ids) + ":" + std::to_string(vals) + ":" +
                      std::to_string(uniqs),
                  conns[db]->scalar("select count(*) || ':' || nvl(sum(id), 0) || ':' || nvl(sum(v), 0) || ':' || "
                                    "nvl(sum(id * u), 0) from " + s + ".parent where id" + range))
            << "parents of thread " << w << " in " << db << "." << s;
        n = ids = vals = 0;
        for (auto& [id, pid] : m.children[db][sch]) {
          ++n;
          ids += id;
          vals += pid;
        }
        EXPECT_EQ(std::to_string(n) + ":" + std::to_string(ids) + ":" + std::to_string(vals),
                  conns[db]->scalar("select count(*) || ':' || nvl(sum(id), 0) || ':' || nvl(sum(pid), 0) from " + s +
                                    ".child where id" + range))
            << "children of thread " << w << " in " << db << "." << s;
      }
    }
  }
  for (int db = 0; db < kDbs; ++db)
    for (const char* s : kSchema)
      EXPECT_EQ("0", conns[db]->scalar(std::string("select count(*) from ") + s + ".child c where not exists " +
                                       "(select 1 from " + s + ".parent p where p.id = c.pid)"));
  // The run did work both ways (branches left in doubt by the killed
  // processes hold their tables until the recovery, so many later ones fail).
  EXPECT_GE(committed, 4);
  EXPECT_GE(absent, 2);
  // Which kinds of branch committed under load is up to the machine; that
  // each kind commits is not: once the run is over, a thread of its own
  // moves keys, swaps values in one statement and through a third, and goes
  // on after a refused update, in a two-phase branch over both schemas of a
  // database, which must commit as the model says.
  std::cout << "committed under load: " << moved << " moving keys, " << swapped << " swapping values, " << inOne
            << " swapping in one statement or refused\n";
  const int w = kProcs * kThreads;
  std::string open = OpenString(sh, w, 0);
  ASSERT_EQ(XA_OK, xaosw.xa_open_entry(open.data(), 1, TMNOFLAGS));
  Model quiet;
  auto run = [&](const Plan& p) {
    XID x = Xid(p.g, 0);
    ASSERT_EQ(XA_OK, xaosw.xa_start_entry(&x, 1, TMNOFLAGS));
    std::string name = "W" + std::to_string(w) + "D0";
    Conn c(xaoEnv(reinterpret_cast<OraText*>(name.data())), xaoSvcCtx(reinterpret_cast<OraText*>(name.data())));
    for (const Op& o : p.ops) {
      const bool ok = c.exec(Sql(o)) == OCI_SUCCESS;
      EXPECT_TRUE(ok || (o.kind == 'X' && errcode(c.err) == 1)) << Sql(o);
    }
    ASSERT_EQ(XA_OK, xaosw.xa_end_entry(&x, 1, TMSUCCESS));
    ASSERT_EQ(XA_OK, xaosw.xa_prepare_entry(&x, 1, TMNOFLAGS)) << "branch " << p.g;
    ASSERT_EQ(XA_OK, CommitDecided(&x, 1)) << "branch " << p.g;
    quiet.apply(p);
  };
  const long a = w * kRange + 1, b = a + 1, c = a + 2, fresh = a + 3;
  for (int sch = 0; sch < kSchemas; ++sch) {
    Plan setup;
    setup.g = w * 1000L + 1 + sch * 2;
    for (long id : {a, b, c}) setup.ops.push_back({0, sch, 'P', id, setup.g});
    run(setup);
    Plan p;
    p.g = setup.g + 1;
    p.ops = {{0, sch, 'M', c, fresh},       {0, sch, 'S', a, fresh + 1}, {0, sch, 'S', b, a},
             {0, sch, 'S', a, b},           {0, sch, 'W', a, b},         {0, sch, 'X', a, b}};
    run(p);
  }
  std::string close = "+DB=W" + std::to_string(w) + "D0";
  EXPECT_EQ(XA_OK, xaosw.xa_close_entry(close.data(), 1, TMNOFLAGS));
  for (int sch = 0; sch < kSchemas; ++sch) {
    std::string want, got;
    const std::string s = kSchema[sch];
    for (long id = a; id <= fresh + 1; ++id) {
      const auto it = quiet.uniq[0][sch].find(id);
      want += std::to_string(id) + ":" + (it == quiet.uniq[0][sch].end() ? "-" : std::to_string(it->second)) + ";";
      got += std::to_string(id) + ":" +
             conns[0]->scalar("select nvl(to_char(max(u)), '-') from " + s + ".parent where id = " +
                              std::to_string(id)) +
             ";";
    }
    EXPECT_EQ(want, got) << s;
  }
  unsetenv("OCILITE_LOCK_TIMEOUT");
}

}  // namespace
}  // namespace ocitest
