// Running stored code: blocks as the agent writes them, OUT and IN OUT binds,
// the statement language of units and anonymous blocks, Oracle's errors,
// transactions around a block, and REF CURSORs handed to statement handles.
#include <array>
#include <chrono>
#include <thread>

#include "oci_fixture.h"

using namespace ocitest;

namespace {

// SetUp runs these in order on the test's own connection: tables first, then rows, then a commit
// so that a second connection sees the rows, then the stored units. Package pkg's spec must come
// before its body. Each test starts with three emp rows, three dept rows and an empty log_t.
const char* const kFixture[] = {
    "create table emp (empno number(4), ename varchar2(20), deptno number(2))",
    "create table dept (deptno number(2), dname varchar2(20))",
    "create table log_t (n number, note varchar2(40))",
    "insert into emp values (7369, 'SMITH', 20)",
    "insert into emp values (7499, 'ALLEN', 30)",
    "insert into emp values (7521, 'WARD', 30)",
    "insert into dept values (10, 'ACCOUNTING')",
    "insert into dept values (20, 'RESEARCH')",
    "insert into dept values (30, 'SALES')",
    "commit",
    "create procedure p_io(a in number, b out varchar2, c in out date) is\n"
    "begin\n  b := 'n=' || a;\n  c := c + 1;\nend;",
    "create function f_add(x number) return number is begin return x + 1; end;",
    "create function f_null return number is begin return null; end;",
    "create procedure p_noargs is begin null; end;",
    "create procedure p_ins(n number) is begin insert into log_t (n, note) values (n, 'ins'); end;",
    "create procedure p_err(n number) is\n"
    "begin\n  insert into log_t values (n, 'err');\n"
    "  if n < 0 then raise_application_error(-20001, 'negative: ' || n); end if;\nend;",
    "create procedure p_two(rc1 out sys_refcursor, n number, rc2 out sys_refcursor) is\n"
    "begin\n  open rc1 for select empno, ename from emp where deptno = n order by empno;\n"
    "  open rc2 for select deptno, dname from dept;\nend;",
    "create procedure p_mix(rc out sys_refcursor, total out number) is\n"
    "begin\n  open rc for select ename from emp order by ename;\n"
    "  select count(*) into total from emp;\nend;",
    "create procedure p_shut(rc out sys_refcursor) is begin null; end;",
    "create function f_rc(n number) return sys_refcursor is c sys_refcursor;\n"
    "begin open c for select empno from emp where deptno = n order by empno; return c; end;",
    "create package pkg as\n"
    "  type cur_t is ref cursor;\n"
    "  procedure proc(a in number, b out varchar2);\n"
    "  function fn(a number) return varchar2;\n"
    "  procedure ov(a number);\n"
    "  procedure ov(a number, b number);\n"
    "  procedure get(c out cur_t);\n"
    "end pkg;",
    "create package body pkg as\n"
    "  function twice(a number) return number is begin return a * 2; end;\n"
    "  procedure proc(a in number, b out varchar2) is begin b := 'p' || twice(a); end;\n"
    "  function fn(a number) return varchar2 is begin return 'f' || a; end;\n"
    "  procedure ov(a number) is begin insert into log_t values (a, 'ov1'); end;\n"
    "  procedure ov(a number, b number) is begin insert into log_t values (a + b, 'ov2'); end;\n"
    "  procedure get(c out cur_t) is begin open c for select dname from dept where deptno = 10; end;\n"
    "end;",
    "create procedure p_bad is begin goto nowhere; end;",
    "create function f_loop(n number) return number is begin return f_loop(n + 1); end;",
    "create function f_noret return number is begin null; end;",
};

// Each test gets the connection c as scott, with kFixture already run on it. Tests that need a
// second session open their own Conn on the same db.dir.
struct Code : OciTest {
  void SetUp() override {
    OciTest::SetUp();
    c = std::make_unique<Conn>(db.dir, "scott", "tiger");
    // A fatal assertion in SetUp ends it there, so the test body is skipped rather than run
    // against a half-built schema.
    ASSERT_TRUE(c->ok()) << errtext(c->err);
    for (const char* u : kFixture) {
      sword rc = c->exec(u);
      // Either status passes. Creating a unit with compile errors, such as p_bad, reports success
      // with info and code 24344 instead of failing. p_bad has to exist, because
      // ErrorsAreOraclesOwn calls it and expects it to be reported as invalid.
      ASSERT_TRUE(rc == OCI_SUCCESS || (rc == OCI_SUCCESS_WITH_INFO && errcode(c->err) == 24344))
          << u << ": " << errtext(c->err);
    }
  }
  // Runs a block without binds; the status.
  sword run(const std::string& block, ub4 mode = OCI_DEFAULT) { return c->exec(block, mode); }
  // The first column of every row, joined by ','.
  std::string list(const std::string& sql) {
    // Column 1 is defined as a NUL-terminated string in a 200-byte buffer, and NULL is shown as
    // "~". For example, "select ename from emp order by ename" gives "ALLEN,SMITH,WARD".
    OCIStmt* st = c->stmt(sql);
    char buf[200];
    sb2 ind = 0;
    OCIDefine* d = nullptr;
    OCIDefineByPos(st, &d, c->err, 1, buf, sizeof buf, SQLT_STR, &ind, nullptr, nullptr, OCI_DEFAULT);
    std::string out;
    EXPECT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 0, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c->err);
    // One row per fetch. The loop ends at the first status other than success, which is normally
    // OCI_NO_DATA after the last row.
    while (OCIStmtFetch2(st, c->err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT) == OCI_SUCCESS)
      out += (out.empty() ? "" : ",") + std::string(ind == -1 ? "~" : buf);
    // list owns the statement from c->stmt and frees it before returning, so callers keep no
    // handle.
    OCIHandleFree(st, OCI_HTYPE_STMT);
    return out;
  }
  // Owned by the fixture. c holds every uncommitted change a test makes, which is what the other
  // sessions in the transaction tests look past.
  std::unique_ptr<Conn> c;
};

// A bound number in and out.
struct NumBind {
  // The value buffer for SQLT_BDOUBLE binds. After an OUT bind it holds the result only when ind
  // is 0.
  double v = 0;
  // 0 means not NULL. Execute sets it to -1 when the block assigns NULL.
  sb2 ind = 0;
  // The actual length. It starts at the full size of a double and is what execute reports back for
  // an OUT bind.
  ub2 len = sizeof(double);
  // The column-level return code for an OUT bind. 0 means the value arrived whole.
  ub2 rcode = 0;
};

}  // namespace

TEST_F(Code, FunctionCallAsTheAgentWritesIt) {
  // The newlines and the missing spaces around ":=" are kept on purpose. The type check below
  // shows that this text is still classed as a PL/SQL block.
  OCIStmt* st = c->stmt("begin\n:1:=f_add(:2);\nend;");
  ub2 type = 0;
  OCIAttrGet(st, OCI_HTYPE_STMT, &type, nullptr, OCI_ATTR_STMT_TYPE, c->err);
  EXPECT_EQ(OCI_STMT_BEGIN, type);
  NumBind r, x;
  x.v = 41;
  r.v = -1;
  OCIBind* b1 = nullptr;
  OCIBind* b2 = nullptr;
  // Position 1 is the function result. Its indicator, length and return code pointers are all
  // given so that execute can report on each of them.
  ASSERT_EQ(OCI_SUCCESS, OCIBindByPos(st, &b1, c->err, 1, &r.v, sizeof r.v, SQLT_BDOUBLE, &r.ind, &r.len, &r.rcode,
                                      0, nullptr, OCI_DEFAULT));
  // Position 2 carries 41 into f_add. No return code is needed because nothing comes back through
  // it.
  ASSERT_EQ(OCI_SUCCESS, OCIBindByPos(st, &b2, c->err, 2, &x.v, sizeof x.v, SQLT_BDOUBLE, &x.ind, &x.len, nullptr, 0,
                                      nullptr, OCI_DEFAULT));
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c->err);
  // f_add returns x + 1, so 41 comes back as 42 in r.v.
  EXPECT_EQ(42, r.v);
  EXPECT_EQ(0, r.ind);
  EXPECT_EQ(0, r.rcode);
  // A NULL result sets the indicator.
  OCIStmt* st2 = c->stmt("begin :retval := f_null; end;");
  OCIBind* b3 = nullptr;
  // The indicator is reset to 0 first, so the -1 checked below can only have come from this
  // execute.
  r.ind = 0;
  // The name is passed as ":RETVAL" with length 7, while the block writes ":retval". The lookup
  // therefore has to ignore case.
  ASSERT_EQ(OCI_SUCCESS, OCIBindByName(st2, &b3, c->err, reinterpret_cast<const OraText*>(":RETVAL"), 7, &r.v,
                                       sizeof r.v, SQLT_BDOUBLE, &r.ind, &r.len, nullptr, 0, nullptr, OCI_DEFAULT));
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st2, c->err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c->err);
  EXPECT_EQ(-1, r.ind);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  OCIHandleFree(st2, OCI_HTYPE_STMT);
}

TEST_F(Code, OutAndInOutArgumentsComeBackWithLengthsAndIndicators) {
  OCIStmt* st = c->stmt("begin p_io(:1,:2,:3); end;");
  int a = 5;
  // The buffer is filled with junk and its indicator is marked NULL. This shows that the OUT
  // argument replaces both the contents and the indicator.
  char b[32] = "garbage";
  sb2 b_ind = -1;
  // The length starts at the whole 32-byte buffer. Execute must lower it to the 3 bytes of "n=5".
  ub2 b_len = sizeof b;
  // A 7-byte SQLT_DAT value bound IN OUT. p_io adds one day to it, and the expected bytes below
  // differ from these only in the fourth byte.
  ub1 date[7] = {120, 124, 2, 28, 1, 1, 1};  // 2024-02-28 00:00:00
  sb2 d_ind = 0;
  ub2 d_len = 7;
  OCIBind* bh[3] = {};
  ASSERT_EQ(OCI_SUCCESS, OCIBindByPos(st, &bh[0], c->err, 1, &a, sizeof a, SQLT_INT, nullptr, nullptr, nullptr, 0,
                                      nullptr, OCI_DEFAULT));
  ASSERT_EQ(OCI_SUCCESS, OCIBindByPos(st, &bh[1], c->err, 2, b, sizeof b, SQLT_CHR, &b_ind, &b_len, nullptr, 0,
                                      nullptr, OCI_DEFAULT));
  ASSERT_EQ(OCI_SUCCESS, OCIBindByPos(st, &bh[2], c->err, 3, date, 7, SQLT_DAT, &d_ind, &d_len, nullptr, 0, nullptr,
                                      OCI_DEFAULT));
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c->err);
  EXPECT_EQ(0, b_ind);
  EXPECT_EQ(3, b_len);
  // SQLT_CHR writes no NUL, so the value is read with the returned length. p_io builds 'n=' || 5.
  EXPECT_EQ("n=5", std::string(b, b_len));
  const ub1 next_day[7] = {120, 124, 2, 29, 1, 1, 1};
  EXPECT_EQ(0, std::memcmp(next_day, date, 7));
  EXPECT_EQ(7, d_len);
  // Binding fewer placeholders than the block has fails.
  OCIStmt* st2 = c->stmt("begin p_io(:1, :2, :3); end;");
  OCIBind* one = nullptr;
  OCIBindByPos(st2, &one, c->err, 1, &a, sizeof a, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  EXPECT_EQ(OCI_ERROR, OCIStmtExecute(c->svc, st2, c->err, 1, 0, nullptr, nullptr, OCI_DEFAULT));
  EXPECT_EQ(1008, errcode(c->err));
  OCIHandleFree(st, OCI_HTYPE_STMT);
  OCIHandleFree(st2, OCI_HTYPE_STMT);
}

TEST_F(Code, CharacterOutValuesFitTheirBufferOrFailTheBlock) {
  // Each case assigns a value to a SQLT_STR OUT bind of a given size. The sizes count the
  // terminating NUL. For example, 'abc' needs 3 bytes plus the NUL, so 4 fits. 'abcd' needs 5, so
  // it fails with 6502.
  struct Case {
    const char* value;  // assigned to the placeholder
    sb4 size;           // the bind's buffer (SQLT_STR: with its NUL)
    // When true, the bind's character set is UTF-16. The size is then counted in bytes of UTF-16,
    // so six bytes hold two code units and the NUL. Adding '!' makes the value too long.
    bool utf16;
    sword status;
    // A null pointer here means only the status and the buffer-overrun check apply to the case.
    const char* back;  // what comes back (UTF-8)
  } cases[] = {
      {"'abc'", 4, false, OCI_SUCCESS, "abc"},
      {"'abcd'", 4, false, OCI_ERROR, nullptr},
      {"'h\xC3\xA9'", 4, false, OCI_SUCCESS, "h\xC3\xA9"},  // 3 bytes of UTF-8
      {"'h\xC3\xA9'", 6, true, OCI_SUCCESS, nullptr},        // 2 UTF-16 units and the NUL
      {"'h\xC3\xA9!'", 6, true, OCI_ERROR, nullptr},
      {"rpad('x', 32000, 'x')", 32001, false, OCI_SUCCESS, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value);
    // The table is cleared for each case, so the count after a failure sees only what this block
    // did.
    c->run("delete from log_t");
    // The block inserts a row before it assigns. If the assignment fails, the missing row shows
    // that the block's earlier change was undone too.
    OCIStmt* st = c->stmt(std::string("begin insert into log_t values (1, 'x'); :1 := ") + k.value + "; end;");
    // Two bytes past the bind size are filled with 0x7f. The check at the end of the loop reads
    // the byte right after the bind's buffer to catch any write past it.
    std::vector<char> buf(static_cast<size_t>(k.size) + 2, '\x7f');
    sb2 ind = 0;
    OCIBind* b = nullptr;
    OCIBindByPos(st, &b, c->err, 1, buf.data(), k.size, SQLT_STR, &ind, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
    if (k.utf16) {
      ub2 csid = OCI_UTF16ID;
      // Only the bind's character set changes. The block text and the buffer size stay the same
      // for both encodings.
      OCIAttrSet(b, OCI_HTYPE_BIND, &csid, 0, OCI_ATTR_CHARSET_ID, c->err);
    }
    EXPECT_EQ(k.status, OCIStmtExecute(c->svc, st, c->err, 1, 0, nullptr, nullptr, OCI_DEFAULT));
    if (k.status == OCI_ERROR) {
      EXPECT_EQ(6502, errcode(c->err));
      EXPECT_EQ("0", c->scalar("select count(*) from log_t"));  // the block's insert is gone
    } else if (k.back) {
      EXPECT_STREQ(k.back, buf.data());
    } else if (!k.utf16) {
      // The rpad case has no expected text. Its NUL-terminated length must be exactly 32000, which
      // just fits the 32001-byte buffer.
      EXPECT_EQ(32000u, std::strlen(buf.data()));
    }
    EXPECT_EQ('\x7f', buf[static_cast<size_t>(k.size)]);  // nothing written past the buffer
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
}

TEST_F(Code, PackagedSubprogramsAndOverloadsRun) {
  // :1 is used four times, but in a block one bind by position serves every use of a name, so
  // three binds cover the whole text. scott.pkg.fn checks the schema-qualified path.
  OCIStmt* st = c->stmt("begin pkg.proc(:1, :2); :3 := scott.pkg.fn(:1); pkg.ov(:1); pkg.ov(:1, 10); end;");
  int a = 4;
  char b[16] = {}, f[16] = {};
  ub2 b_len = 0, f_len = 0;
  OCIBind* bh[3] = {};
  OCIBindByPos(st, &bh[0], c->err, 1, &a, sizeof a, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  // No indicators are given. These OUT values are read back through their lengths only.
  OCIBindByPos(st, &bh[1], c->err, 2, b, sizeof b, SQLT_CHR, nullptr, &b_len, nullptr, 0, nullptr, OCI_DEFAULT);
  OCIBindByPos(st, &bh[2], c->err, 3, f, sizeof f, SQLT_CHR, nullptr, &f_len, nullptr, 0, nullptr, OCI_DEFAULT);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c->err);
  // proc builds 'p' || twice(4). twice is declared only in the package body.
  EXPECT_EQ("p8", std::string(b, b_len));  // through the body's private function
  EXPECT_EQ("f4", std::string(f, f_len));
  // ov(4) inserts 4 as ov1. ov(4, 10) inserts 4 + 10 = 14 as ov2. Ordered by n, that gives ov1
  // then ov2.
  EXPECT_EQ("ov1:4,ov2:14", list("select note || ':' || n from log_t order by n"));
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

TEST_F(Code, AnonymousBlocksRunTheStatementLanguage) {
  // Trace: the first loop gives total 10. The reverse loop takes k = 2 then 1: 10*10+2 = 102, then
  // 102*10+1 = 1021. i reaches 3 in the while loop, then 5 in the bare loop. empno 7499 is ALLEN,
  // so cnt is 2. The update makes 1021 + 5 = 1026 in one row, and sql%rowcount logs 1. RETURN
  // skips the last insert.
  ASSERT_EQ(OCI_SUCCESS, run("declare\n"
                             "  total number := 0;\n"
                             "  i pls_integer := 0;\n"
                             "  name varchar2(20);\n"
                             "  cnt number;\n"
                             "begin\n"
                             "  for k in 1 .. 4 loop total := total + k; end loop;\n"          // 10
                             "  for k in reverse 1 .. 2 loop total := total * 10 + k; end loop;\n"  // 1021
                             "  while i < 3 loop i := i + 1; end loop;\n"
                             "  loop i := i + 1; exit when i >= 5; end loop;\n"
                             "  select ename into name from emp where empno = 7499;\n"
                             "  if name = 'WARD' then cnt := 1;\n"
                             "  elsif name = 'ALLEN' then cnt := 2;\n"
                             "  else cnt := 3;\n"
                             "  end if;\n"
                             "  insert into log_t (n, note) values (total, name);\n"
                             "  update log_t set n = n + i where note = name;\n"
                             "  insert into log_t values (sql%rowcount, 'rows');\n"
                             "  begin null; end;\n"
                             "  if cnt = 2 then return; end if;\n"
                             "  insert into log_t values (-1, 'not reached');\n"
                             "end;"))
      << errtext(c->err);
  // Ordered by note, uppercase 'ALLEN' sorts before lowercase 'rows'.
  EXPECT_EQ("1026:ALLEN,1:rows", list("select n || ':' || note from log_t order by note"));
}

TEST_F(Code, ColumnNamesWinOverVariablesInsideSql) {
  // In SQL a name is the column of a table in scope first; VALUES and the
  // other expressions see the variables.
  ASSERT_EQ(OCI_SUCCESS, run("declare\n"
                             "  deptno number := 10;\n"
                             "  ename varchar2(20) := 'nobody';\n"
                             "  cnt number;\n"
                             "begin\n"
                             "  select max(deptno) into cnt from emp e where deptno = deptno;\n"
                             "  insert into log_t (n, note) values (cnt, ename);\n"
                             "  update log_t set n = n + deptno where note = ename;\n"
                             "  select count(*) into cnt from emp where ename = 'WARD' and deptno > 0;\n"
                             "  insert into log_t values (cnt, 'ward');\n"
                             "end;"))
      << errtext(c->err);
  EXPECT_EQ("nobody:40,ward:1", list("select note || ':' || n from log_t order by note"));
}

// INSERT, UPDATE and DELETE hand the changed row's columns to variables, in
// a block and in a stored procedure alike; no row changed leaves NULL, more
// than one fails as SELECT INTO does, and what cannot run is refused at
// CREATE.
TEST_F(Code, DmlReturningIntoHandsTheChangedRowToVariables) {
  // The update moves one emp row to the next deptno, and RETURNING hands the row's new values to
  // the OUT arguments.
  ASSERT_EQ(OCI_SUCCESS, run("create procedure p_ret(k number, name out varchar2, dep out number) is\n"
                             "begin\n"
                             "  update emp set deptno = deptno + 1 where empno = k returning ename, deptno into name, dep;\n"
                             "end;"))
      << errtext(c->err);
  // Trace: RETURNING sets n to 5 and nm to 'five', so the next insert stores 6. p_ret moves ALLEN
  // from 30 to 31 and sets nm and d. The delete finds no row with n = 99, so n becomes NULL, and
  // nvl stores -1.
  ASSERT_EQ(OCI_SUCCESS, run("declare\n"
                             "  nm varchar2(20);\n"
                             "  d number;\n"
                             "  n number := 7;\n"
                             "begin\n"
                             "  insert into log_t (n, note) values (5, 'five') returning n, note into n, nm;\n"
                             "  insert into log_t values (n + 1, nm);\n"
                             "  p_ret(7499, nm, d);\n"
                             "  insert into log_t values (d, nm);\n"
                             "  delete from log_t where n = 99 return n into n;\n"
                             "  insert into log_t values (nvl(n, -1), 'none');\n"
                             "end;"))
      << errtext(c->err);
  EXPECT_EQ("-1:none,5:five,6:five,31:ALLEN", list("select n || ':' || note from log_t order by n"));

  // The update touches all three emp rows, but only one variable can receive them, so the block
  // fails like a SELECT INTO with too many rows.
  EXPECT_EQ(OCI_ERROR, run("declare n number; begin update emp set deptno = 1 returning empno into n; end;"));
  EXPECT_EQ(1422, errcode(c->err));
  // The failed block's update is undone. ALLEN keeps the 31 that the earlier block left
  // uncommitted in this same session.
  EXPECT_EQ("31", c->scalar("select deptno from emp where empno = 7499"));
  // One unit returns an expression, and the other returns two columns into a single variable. Both
  // are expected to be created with the compile-warning status rather than succeed.
  for (const char* unit : {"create procedure p_r1(x out number) is begin "
                           "insert into log_t values (1, 'a') returning n + 1 into x; end;",
                           "create procedure p_r2(x out number) is begin "
                           "insert into log_t values (1, 'a') returning n, note into x; end;"}) {
    EXPECT_EQ(OCI_SUCCESS_WITH_INFO, run(unit)) << unit;
    EXPECT_EQ(24344, errcode(c->err)) << unit;
  }
}

TEST_F(Code, ErrorsAreOraclesOwn) {
  // Each block is run without binds. The first error record's code and text are read back, and the
  // text must contain the given part of the message.
  struct Case {
    const char* block;
    sb4 code;
    const char* text;  // part of the message
  } cases[] = {
      {"begin raise_application_error(-20042, 'custom ' || 'text'); end;", 20042, "ORA-20042: custom text"},
      {"begin p_err(-1); end;", 20001, "ORA-20001: negative: -1"},
      {"begin raise_application_error(-1, 'x'); end;", 21000, "out of range"},
      {"declare n number; begin select empno into n from emp where empno = 1; end;", 1403, "ORA-01403: no data found"},
      {"declare n number; begin select empno into n from emp; end;", 1422, "exact fetch returns more"},
      {"declare n number; begin n := 1 / 0; end;", 1476, "divisor is equal to zero"},
      {"declare s varchar2(3); begin s := 'toolong'; end;", 6502, "character string buffer too small"},
      {"declare n number(2); begin n := 123; end;", 6502, "numeric or value error"},
      {"declare n number; begin n := 'abc'; end;", 6502, "numeric or value error"},
      {"declare n number not null := 1; begin n := null; end;", 6502, "numeric or value error"},
      {"declare n constant number := 1; begin n := 2; end;", 6550, "PLS-00363"},
      {"begin nope(1); end;", 6550, "PLS-00201: identifier 'NOPE' must be declared"},
      {"begin\n  p_noargs(1);\nend;", 6550, "line 2, column 3:\nPLS-00306: wrong number or types of arguments in call to 'P_NOARGS'"},
      {"begin pkg.ov(1, 2, 3); end;", 6550, "PLS-00306"},
      {"begin p_bad; end;", 6550, "PLS-00905: object SCOTT.P_BAD is invalid"},
      {"begin null end;", 6550, "PLS-00103"},
      {"declare x number; begin y := 1; end;", 6550, "PLS-00201: identifier 'Y' must be declared"},
      {"declare n number; begin n := f_loop(1); end;", 36, "maximum number of recursive SQL levels"},
      {"declare n number; begin n := f_noret; end;", 6503, "Function returned without value"},
      {"begin f_add(1); end;", 6550, "PLS-00221"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.block);
    EXPECT_EQ(OCI_ERROR, run(k.block));
    sb4 code = 0;
    // Record 1 is the first error. Its code goes into code, and the full message text is returned
    // for the substring check.
    std::string text = errtext(c->err, 1, &code);
    EXPECT_EQ(k.code, code);
    EXPECT_NE(std::string::npos, text.find(k.text)) << text;
  }
}

TEST_F(Code, AFailingBlockKeepsNoneOfItsChanges) {
  // Assumes run returns nothing worth checking here; the insert has not been committed, so it is
  // part of the transaction the failing block runs inside.
  c->run("insert into log_t values (1, 'before')");  // the application's own transaction
  // p_ins(2) and p_err's own insert both happen before p_err raises. The count of 1 below shows
  // that both are gone while 'before' stays.
  EXPECT_EQ(OCI_ERROR, run("begin p_ins(2); p_err(-1); end;"));
  EXPECT_EQ(20001, errcode(c->err));
  EXPECT_EQ("1", c->scalar("select count(*) from log_t"));
  // A successful block's change joins the open transaction, so the rollback below removes both row
  // 1 and row 3.
  ASSERT_EQ(OCI_SUCCESS, run("begin p_ins(3); end;"));
  c->run("rollback");
  EXPECT_EQ("0", c->scalar("select count(*) from log_t"));
  // With nothing open before it, a failing block leaves no transaction.
  EXPECT_EQ(OCI_ERROR, run("begin p_ins(4); p_err(-1); end;"));
  Conn other(db.dir, "scott", "tiger");
  other.run("insert into log_t values (5, 'other')");  // would wait for a lock left behind
  other.run("commit");
  // c sees the other session's committed 5, and nothing of its own failed block's 4.
  EXPECT_EQ("5", list("select n from log_t order by n"));
}

TEST_F(Code, BreakStopsAnEndlessLoopAndUndoesTheBlock) {
  // Setting this attribute toggles the server handle's mode, so the call at 373 returns the
  // connection to blocking mode before the test queries again.
  ASSERT_EQ(OCI_SUCCESS, OCIAttrSet(c->srv, OCI_HTYPE_SERVER, nullptr, 0, OCI_ATTR_NONBLOCKING_MODE, c->err));
  OCIStmt* st = c->stmt("begin insert into log_t values (1, 'x'); loop null; end loop; end;");
  sword rc = OCIStmtExecute(c->svc, st, c->err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
  // In non-blocking mode the first call returns right away while the endless loop is still running
  // on the server.
  ASSERT_EQ(OCI_STILL_EXECUTING, rc);
  EXPECT_EQ(OCI_SUCCESS, OCIBreak(c->svc, c->err));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The same execute call is repeated to poll until it stops reporting that it is still executing.
  // The 60-second deadline makes a break that never lands fail the test instead of hanging it.
  while (rc == OCI_STILL_EXECUTING && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
    rc = OCIStmtExecute(c->svc, st, c->err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
  }
  EXPECT_EQ(OCI_ERROR, rc);
  EXPECT_EQ(1013, errcode(c->err));
  ASSERT_EQ(OCI_SUCCESS, OCIAttrSet(c->srv, OCI_HTYPE_SERVER, nullptr, 0, OCI_ATTR_NONBLOCKING_MODE, c->err));
  // The insert made before the loop was undone along with the interrupted block.
  EXPECT_EQ("0", c->scalar("select count(*) from log_t"));
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

TEST_F(Code, CommitOnSuccessCommitsTheBlock) {
  Conn other(db.dir, "scott", "tiger");
  ASSERT_EQ(OCI_SUCCESS, run("begin p_ins(1); p_ins(2); end;"));
  // Without a commit, the block's two rows are invisible to the other session.
  EXPECT_EQ("0", other.scalar("select count(*) from log_t"));
  // The rollback clears the first run's rows, so the count after the committed run is 2, not 4.
  c->run("rollback");
  ASSERT_EQ(OCI_SUCCESS, run("begin p_ins(1); p_ins(2); end;", OCI_COMMIT_ON_SUCCESS));
  EXPECT_EQ("2", other.scalar("select count(*) from log_t"));
}

TEST_F(Code, IterationsRunTheBlockOncePerRow) {
  OCIStmt* st = c->stmt("begin p_ins(:1); :2 := f_add(:1); end;");
  int in[3] = {10, 20, 30};
  int out[3] = {};
  OCIBind* b1 = nullptr;
  OCIBind* b2 = nullptr;
  // With no skip given, each array element lies sizeof(int) after the last. Three iterations read
  // in[0..2], and :1 is bound once for both of its uses.
  OCIBindByPos(st, &b1, c->err, 1, in, sizeof in[0], SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  OCIBindByPos(st, &b2, c->err, 2, out, sizeof out[0], SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 3, 0, nullptr, nullptr, OCI_COMMIT_ON_SUCCESS))
      << errtext(c->err);
  EXPECT_EQ("10,20,30", list("select n from log_t order by n"));
  // Each row gets its own OUT element: f_add gives in[i] + 1.
  EXPECT_EQ(11, out[0]);
  EXPECT_EQ(21, out[1]);
  EXPECT_EQ(31, out[2]);
  OCIHandleFree(st, OCI_HTYPE_STMT);

  // A failing row stops the array: its own changes go, the rows before it
  // stay (committed here, as the call commits on success).
  c->run("delete from log_t");
  c->run("commit");
  OCIStmt* st2 = c->stmt("begin p_err(:1); end;");
  int rows[3] = {1, -2, 3};
  // Row 2 (-2) raises inside p_err after its insert. Only row 1's insert survives, and the other
  // session's count of 1 shows it was committed.
  OCIBindByPos(st2, &b1, c->err, 1, rows, sizeof rows[0], SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  EXPECT_EQ(OCI_ERROR, OCIStmtExecute(c->svc, st2, c->err, 3, 0, nullptr, nullptr, OCI_COMMIT_ON_SUCCESS));
  EXPECT_EQ(20001, errcode(c->err));
  Conn other(db.dir, "scott", "tiger");
  EXPECT_EQ("1", other.scalar("select count(*) from log_t"));
  OCIHandleFree(st2, OCI_HTYPE_STMT);
}

namespace {

// Fetches every row of a statement handed out as a REF CURSOR, columns as
// text joined by '|', rows by ','.
std::string fetch_all(Conn& c, OCIStmt* rs) {
  ub4 ncols = 0;
  // OCI_ATTR_PARAM_COUNT gives the cursor's column count. If the cursor cannot be described, an
  // "<error ...>" string is returned instead of rows, so a comparison with expected rows fails
  // visibly.
  if (OCIAttrGet(rs, OCI_HTYPE_STMT, &ncols, nullptr, OCI_ATTR_PARAM_COUNT, c.err) != OCI_SUCCESS)
    return "<error " + errtext(c.err) + ">";
  // Each column gets a 64-byte NUL-terminated text buffer and its own indicator. Values of 64
  // bytes or more would not fit.
  std::vector<std::array<char, 64>> bufs(ncols);
  std::vector<sb2> ind(ncols);
  for (ub4 i = 0; i < ncols; ++i) {
    OCIDefine* d = nullptr;
    OCIDefineByPos(rs, &d, c.err, i + 1, bufs[i].data(), 64, SQLT_STR, &ind[i], nullptr, nullptr, OCI_DEFAULT);
  }
  std::string out;
  for (;;) {
    // One row per fetch. OCI_NO_DATA ends the loop. Any other status other than success drops the
    // rows already gathered and returns the error text.
    sword rc = OCIStmtFetch2(rs, c.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
    if (rc == OCI_NO_DATA) break;
    if (rc != OCI_SUCCESS) return "<error " + errtext(c.err) + ">";
    if (!out.empty()) out += ",";
    // For example, the two rows of p_two's first cursor with n = 30 become "7499|ALLEN,7521|WARD".
    // A NULL column is shown as "~".
    for (ub4 i = 0; i < ncols; ++i) out += (i ? "|" : "") + std::string(ind[i] == -1 ? "~" : bufs[i].data());
  }
  return out;
}

}  // namespace

TEST_F(Code, RefCursorsAreFetchedFromTheirStatementHandles) {
  OCIStmt* st = c->stmt("begin p_two(:1, :2, :3); end;");
  OCIStmt* rs1 = nullptr;
  OCIStmt* rs2 = nullptr;
  // The REF CURSOR binds need statement handles allocated beforehand but not prepared. Execute
  // attaches the opened cursors to them.
  OCIHandleAlloc(c->env, reinterpret_cast<void**>(&rs1), OCI_HTYPE_STMT, 0, nullptr);
  OCIHandleAlloc(c->env, reinterpret_cast<void**>(&rs2), OCI_HTYPE_STMT, 0, nullptr);
  int n = 30;
  OCIBind* bh[3] = {};
  // With SQLT_RSET, the bound value is the address of the handle pointer, and the size is 0.
  ASSERT_EQ(OCI_SUCCESS, OCIBindByPos(st, &bh[0], c->err, 1, &rs1, 0, SQLT_RSET, nullptr, nullptr, nullptr, 0,
                                      nullptr, OCI_DEFAULT));
  OCIBindByPos(st, &bh[1], c->err, 2, &n, sizeof n, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  OCIBindByPos(st, &bh[2], c->err, 3, &rs2, 0, SQLT_RSET, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c->err);
  // Rows are those of the moment the cursor was opened.
  c->run("delete from dept where deptno = 30");
  c->run("update emp set ename = 'X' where empno = 7521");
  // Described without an execute, with the columns' own types.
  struct Col {
    ub4 pos;
    const char* name;
    ub2 type;
    sb2 precision;
    ub2 size;
  } cols[] = {{1, "EMPNO", SQLT_NUM, 4, 22}, {2, "ENAME", SQLT_CHR, 0, 20}};
  for (const Col& k : cols) {
    OCIParam* col = nullptr;
    // The cursor handle is described straight after the block ran, without executing rs1 itself.
    ASSERT_EQ(OCI_SUCCESS, OCIParamGet(rs1, OCI_HTYPE_STMT, c->err, reinterpret_cast<void**>(&col), k.pos));
    char* name = nullptr;
    ub4 len = 0;
    ub2 type = 0, size = 0;
    sb2 precision = 0;
    OCIAttrGet(col, OCI_DTYPE_PARAM, &name, &len, OCI_ATTR_NAME, c->err);
    OCIAttrGet(col, OCI_DTYPE_PARAM, &type, nullptr, OCI_ATTR_DATA_TYPE, c->err);
    OCIAttrGet(col, OCI_DTYPE_PARAM, &precision, nullptr, OCI_ATTR_PRECISION, c->err);
    OCIAttrGet(col, OCI_DTYPE_PARAM, &size, nullptr, OCI_ATTR_DATA_SIZE, c->err);
    EXPECT_EQ(k.name, std::string(name, len));
    EXPECT_EQ(k.type, type);
    EXPECT_EQ(k.precision, precision);
    EXPECT_EQ(k.size, size);
  }
  EXPECT_EQ("7499|ALLEN,7521|WARD", fetch_all(*c, rs1));
  EXPECT_EQ("10|ACCOUNTING,20|RESEARCH,30|SALES", fetch_all(*c, rs2));

  // Executed again with another argument: new cursors in the same handles.
  n = 20;
  // Re-executing reopens both cursors into the same handles. With n = 20, rs1 holds only SMITH,
  // and rs2 no longer has SALES because the delete at 458 came before this open.
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c->err);
  EXPECT_EQ("7369|SMITH", fetch_all(*c, rs1));
  EXPECT_EQ("10|ACCOUNTING,20|RESEARCH", fetch_all(*c, rs2));
  // The cursor handles are freed like any statement handle, after the block's own handle is done
  // with.
  for (OCIStmt* h : {st, rs1, rs2}) OCIHandleFree(h, OCI_HTYPE_STMT);
}

TEST_F(Code, RefCursorsOfFunctionsPackagesAndUnopenedOnes) {
  struct Case {
    const char* block;
    // The first three reach a cursor through a function result, a package's own REF CURSOR type,
    // or a local variable assigned to the bind. p_shut returns without opening its cursor.
    const char* rows;  // nullptr: the cursor was never opened
  } cases[] = {
      {"begin :1 := f_rc(30); end;", "7499,7521"},
      {"begin pkg.get(:1); end;", "ACCOUNTING"},
      {"declare c sys_refcursor; begin open c for select 'x' from dual; :1 := c; end;", "x"},
      {"begin p_shut(:1); end;", nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.block);
    OCIStmt* st = c->stmt(k.block);
    OCIStmt* rs = nullptr;
    // A fresh unprepared handle for each case, bound at position 1 with SQLT_RSET.
    OCIHandleAlloc(c->env, reinterpret_cast<void**>(&rs), OCI_HTYPE_STMT, 0, nullptr);
    OCIBind* b = nullptr;
    OCIBindByPos(st, &b, c->err, 1, &rs, 0, SQLT_RSET, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
    // The block itself must succeed even when the cursor it hands back was never opened.
    ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c->err);
    if (k.rows) {
      EXPECT_EQ(k.rows, fetch_all(*c, rs));
    } else {
      char buf[8];
      OCIDefine* d = nullptr;
      // Column 1 is defined with no indicator. The fetch must fail with 24338 before any data is
      // written.
      OCIDefineByPos(rs, &d, c->err, 1, buf, sizeof buf, SQLT_STR, nullptr, nullptr, nullptr, OCI_DEFAULT);
      EXPECT_EQ(OCI_ERROR, OCIStmtFetch2(rs, c->err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT));
      EXPECT_EQ(24338, errcode(c->err));
    }
    OCIHandleFree(rs, OCI_HTYPE_STMT);
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
}

TEST_F(Code, RefCursorAndOutNumberTogether) {
  OCIStmt* st = c->stmt("begin p_mix(:1, :2); end;");
  OCIStmt* rs = nullptr;
  OCIHandleAlloc(c->env, reinterpret_cast<void**>(&rs), OCI_HTYPE_STMT, 0, nullptr);
  int total = 0;
  OCIBind* bh[2] = {};
  // A cursor OUT and a number OUT in the same call: p_mix opens the cursor first, then counts emp.
  OCIBindByPos(st, &bh[0], c->err, 1, &rs, 0, SQLT_RSET, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  OCIBindByPos(st, &bh[1], c->err, 2, &total, sizeof total, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr,
               OCI_DEFAULT);
  ASSERT_EQ(OCI_SUCCESS, OCIStmtExecute(c->svc, st, c->err, 1, 0, nullptr, nullptr, OCI_DEFAULT)) << errtext(c->err);
  // The count is the three fixture rows. The names are fetched afterwards in ename order.
  EXPECT_EQ(3, total);
  EXPECT_EQ("ALLEN,SMITH,WARD", fetch_all(*c, rs));
  OCIHandleFree(rs, OCI_HTYPE_STMT);
  OCIHandleFree(st, OCI_HTYPE_STMT);
}
