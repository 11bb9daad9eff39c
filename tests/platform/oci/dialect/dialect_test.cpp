// The Oracle dialect of the SQLite-backed OCI stand-in: translation of
// statements, the function library run on a real sqlite3 connection, the
// column rules of translated tables, describe, and the mapping of SQLite
// failures to Oracle errors.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dialect.h"

namespace {

// Translates one statement and folds the outcome into a single string: the SQLite text on success,
// or "ORA-" and the error number when dl_translate returns nonzero. Cases can therefore expect
// either result as text. A null session is passed through, and with it bare names are not
// qualified; the last check of BareNamesAreTheSessionsOwnObjects relies on that.
std::string tr(const std::string& sql, const DlSession* ses = nullptr) {
  DlStatement st;
  DlError err;
  int rc = dl_translate(sql.data(), sql.size(), ses, &st, &err);
  // dl_translate returns 0 on success and the Oracle error number otherwise. The message in err is
  // dropped here; callers that need it call dl_translate themselves.
  if (rc) return "ORA-" + std::to_string(rc);
  return st.sql;
}

// Returns only the translation's code, 0 when the statement translates. It always translates
// without a session, so these cases never depend on a user, synonyms or column lookups.
int tr_error(const std::string& sql) {
  DlStatement st;
  DlError err;
  return dl_translate(sql.data(), sql.size(), nullptr, &st, &err);
}

// A session on an in-memory database with the function library.
class DialectDb : public ::testing::Test {
 protected:
  // The user is set before anything runs, because translation and the registered functions read
  // the session's user; USER and SYS_CONTEXT answer SCOTT, and ORA-12899 messages name SCOTT as
  // owner.
  void SetUp() override {
    ses_.user = "SCOTT";
    // Each test gets its own empty in-memory database, so tables and sequences made in one test
    // never reach another.
    ASSERT_EQ(SQLITE_OK, sqlite3_open(":memory:", &db_));
    // As a session's connection: the main schema answers to the user's name.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_MAINDBNAME, "SCOTT");
    // The library functions are registered with the address of slot_, which points at ses_. A
    // later change to ses_, such as ALTER SESSION's date format or the table_columns hook, is
    // therefore seen by functions already registered. ColumnRulesJudgeAsTheRulesOfEarlierTables
    // registers a second connection through the same slot.
    ASSERT_EQ(SQLITE_OK, dl_register(db_, &slot_));
  }
  // Every statement a test prepares is finalized before the test ends, so closing here releases
  // the connection.
  void TearDown() override { sqlite3_close(db_); }

  // Runs one Oracle statement; returns 0 or the Oracle error number.
  int run(const std::string& sql, DlError* out_err = nullptr) {
    // Dispatches one Oracle statement the way a session would. Translation failures return at
    // once. ALTER SESSION changes only the session struct. DDL goes to the dialect's own
    // executors. Everything else runs as text on SQLite, and a SQLite failure is mapped back to an
    // Oracle number.
    DlStatement st;
    DlError err;
    int rc = dl_translate(sql.data(), sql.size(), &ses_, &st, &err);
    if (rc) {
      // The error text is copied out only when the caller asked for it; a test that checks only
      // the code passes nothing.
      if (out_err) *out_err = err;
      return rc;
    }
    // ALTER SESSION never reaches SQLite. The settings live in ses_, which the functions read
    // through slot_. That is why AlterSessionChangesTheDateFormat sees the new format in the very
    // next query.
    if (st.kind == DL_ALTER_SESSION) return dl_session_apply(&ses_, &st, out_err ? out_err : &err);
    if (st.ddl) {
      // A translated DDL statement that names a constraint table goes to dl_alter_constraint; all
      // other DDL goes to dl_exec_ddl. The dialect runs DDL itself because one Oracle statement
      // can become several SQLite statements (a view is dropped, made and described), as the
      // translation cases show.
      rc = st.constraint.table.empty() ? dl_exec_ddl(db_, &st, &ses_, &err) : dl_alter_constraint(db_, &st, &ses_, &err);
      if (out_err) *out_err = err;
      return rc;
    }
    char* msg = nullptr;
    // sqlite3_exec runs every statement in the text in turn. Translations such as LOCK TABLE
    // produce several statements joined by semicolons, so a single prepare would run only the
    // first of them.
    int src = sqlite3_exec(db_, st.sql.c_str(), nullptr, nullptr, &msg);
    if (src != SQLITE_OK) {
      // The extended code is passed, not the primary one, because the mapping tells UNIQUE, NOT
      // NULL, FOREIGN KEY and CHECK failures apart by it. The message exec returned is preferred,
      // with the connection's current message used when exec gave none.
      rc = dl_map_sqlite_error(sqlite3_extended_errcode(db_), msg ? msg : sqlite3_errmsg(db_), &err);
      // sqlite3_free accepts a null pointer, so this runs whether or not exec produced a message.
      sqlite3_free(msg);
      if (out_err) *out_err = err;
      return rc;
    }
    // Success returns 0; any rows a statement produced through exec are discarded, since no
    // callback is given.
    return 0;
  }

  // Rows of a query as text the way the stand-in hands values out: numbers
  // in Oracle's form, NULL as "<null>", columns joined by "|", rows by ";".
  std::string rows(const std::string& sql, int* ora = nullptr) {
    // Queries go through translation and prepare/step instead of exec, so each value's storage
    // class decides how it prints. This is also where per-statement session state is started.
    DlStatement st;
    DlError err;
    // ora is cleared first so that a caller reusing one variable across several queries sees 0
    // after a query that succeeds.
    if (ora) *ora = 0;
    int rc = dl_translate(sql.data(), sql.size(), &ses_, &st, &err);
    if (rc) {
      if (ora) *ora = rc;
      // A translation failure gives only "ORA-n", with no message. Failures at prepare or step
      // append the message. TimestampDifferencesAreRefusedAsIntervals tells the two apart by that
      // length.
      return "ORA-" + std::to_string(rc);
    }
    // The session is told a statement begins before it is prepared. run() never makes this call,
    // so the per-statement behaviour the tests check (one clock reading per statement) is observed
    // through queries run here.
    dl_session_statement_start(&ses_);
    sqlite3_stmt* s = nullptr;
    // Prepare failures, such as an unknown column or a refused construct, are mapped with the
    // connection's current message. The message is appended so that cases can expect the whole
    // text, for example "ORA-1722 invalid number".
    if (sqlite3_prepare_v2(db_, st.sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      rc = dl_map_sqlite_error(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_), &err);
      if (ora) *ora = rc;
      return "ORA-" + std::to_string(rc) + " " + err.message;
    }
    std::string out;
    int step;
    // Errors raised by library functions while rows are produced, such as division by zero or a
    // scalar subquery giving two rows, end this loop with a code other than SQLITE_ROW. They are
    // caught just below.
    while ((step = sqlite3_step(s)) == SQLITE_ROW) {
      // A separator goes before every row but the first, so one row has no ";" and an empty result
      // is the empty string. That is distinct from "<null>", which is a single NULL value.
      if (!out.empty()) out += ";";
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        if (c) out += "|";
        char buf[64];
        // The printed form follows the value's storage class, not the declared column type. Dates
        // and timestamps are stored as text, so they print in their stored form, such as
        // "2024-01-02 00:00:00".
        switch (sqlite3_column_type(s, c)) {
          case SQLITE_NULL: out += "<null>"; break;
          // Integers and reals go through the dialect's own formatters. That is how 0.5 prints as
          // ".5" and 1.50 as "1.5", as Oracle shows numbers.
          case SQLITE_INTEGER: dl_int_text(sqlite3_column_int64(s, c), buf); out += buf; break;
          case SQLITE_FLOAT: dl_number_text(sqlite3_column_double(s, c), buf); out += buf; break;
          // A blob prints as "0x" followed by two upper-case hex digits per byte; the bytes AB CD
          // print as "0xABCD", which is what a RAW(2) column holding hextoraw('ABCD') gives.
          case SQLITE_BLOB: {
            const unsigned char* b = (const unsigned char*)sqlite3_column_blob(s, c);
            out += "0x";
            for (int i = 0; i < sqlite3_column_bytes(s, c); ++i) {
              std::snprintf(buf, sizeof buf, "%02X", b[i]);
              out += buf;
            }
            break;
          }
          // Any other class is text and is appended unchanged, including the blank padding of CHAR
          // values and the bytes of multi-byte characters.
          default: out += (const char*)sqlite3_column_text(s, c);
        }
      }
    }
    // Anything other than SQLITE_DONE after the last row is an error raised during execution. The
    // statement is finalized before returning, both on this path and on success.
    if (step != SQLITE_DONE) {
      rc = dl_map_sqlite_error(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_), &err);
      sqlite3_finalize(s);
      if (ora) *ora = rc;
      return "ORA-" + std::to_string(rc) + " " + err.message;
    }
    sqlite3_finalize(s);
    return out;
  }

  // Evaluates one expression through a one-row query. The translation turns DUAL into an inline
  // subquery with a single row, so each expression yields exactly one value.
  std::string value(const std::string& expr) { return rows("SELECT " + expr + " FROM DUAL"); }

  // The session used by run(), rows() and the registered functions; tests set its table_columns
  // hook or read it after ALTER SESSION.
  DlSession ses_;
  // The registered functions hold the address of this pointer, not of ses_ itself, so they always
  // reach the fixture's current session.
  DlSession* slot_ = &ses_;  // what the registered functions read
  sqlite3* db_ = nullptr;
};

// ------------------------------------------------------------ translation

struct RewriteCase {
  const char* oracle;
  const char* sqlite;
};

// Each case pairs an Oracle statement with the exact SQLite text the translation must produce.
// Aliases are the upper-cased expression text with its blanks removed ("a + 1" gives "A+1"). A
// number compared with a column is wrapped in CAST(... AS NUMERIC), while a comparison with no
// column, such as "1 = :x", is left bare.
TEST(DialectTranslate, RewritesOracleSqlToken_by_token) {
  DlSession ses;
  ses.user = "SCOTT";
  // A few cases worth tracing. "rownum <= 10 and a > 1" keeps "a > 1" and becomes LIMIT 10 OFFSET
  // 0. "5 > rownum" leaves WHERE 1 and becomes LIMIT (5) - 1, four rows. Placeholders are numbered
  // by occurrence, so :x, :1 and a second :x become ?1, ?2 and ?3; the quoted ':2' stays a string.
  const RewriteCase cases[] = {
      // names upper-cased and quoted, aliases with Oracle's names
      {"select a, b x from t", "SELECT \"A\" AS \"A\", \"B\" AS \"X\" FROM main.\"T\""},
      {"select \"Mixed\" from t", "SELECT \"Mixed\" AS \"Mixed\" FROM main.\"T\""},
      {"select a + 1, count(*) from t group by a",
       "SELECT ORA_ADD(\"A\", 1) AS \"A+1\", count(*) AS \"COUNT(*)\" FROM main.\"T\" GROUP BY \"A\""},
      // DUAL, placeholders in text order, quoted strings untouched
      {"select :x, :1, ':2' from dual where 1 = :x",
       "SELECT ?1 AS \":X\", ?2 AS \":1\", ':2' AS \"':2'\" FROM (SELECT 'X' AS \"DUMMY\") AS \"DUAL\" WHERE 1 = ?3"},
      // the empty string is NULL
      {"select * from t where a = ''", "SELECT * FROM main.\"T\" WHERE \"A\" = NULL"},
      // NULLs sort last ascending and first descending
      {"select a from t order by a, b desc, c nulls first",
       "SELECT \"A\" AS \"A\" FROM main.\"T\" ORDER BY \"A\" NULLS LAST, \"B\" DESC NULLS FIRST, \"C\" NULLS FIRST"},
      // FOR UPDATE is accepted and dropped
      {"select a from t where b = 1 for update of a nowait",
       "SELECT \"A\" AS \"A\" FROM main.\"T\" WHERE \"B\" = CAST(1 AS NUMERIC)"},
      // = ANY, <> ALL, MINUS
      {"select a from t where a = any (select b from u)",
       "SELECT \"A\" AS \"A\" FROM main.\"T\" WHERE \"A\" IN (SELECT \"B\" AS \"B\" FROM main.\"U\")"},
      {"select a from t where a <> all (1, 2)", "SELECT \"A\" AS \"A\" FROM main.\"T\" WHERE \"A\" NOT IN (1, 2)"},
      {"select a from t minus select a from u",
       "SELECT \"A\" AS \"A\" FROM main.\"T\" EXCEPT SELECT \"A\" AS \"A\" FROM main.\"U\""},
      // ROWID as text naming its table in the select list, as the rowid
      // elsewhere; a value compared with it is the rowid it stands for in
      // that table
      {"select rowid, t.rowid r from t where rowid = :1",
       "SELECT ORA_ROWIDTOCHAR(rowid, 'SCOTT.T') AS \"ROWID\", ORA_ROWIDTOCHAR(\"T\".rowid, 'SCOTT.T') AS \"R\" "
       "FROM main.\"T\" WHERE rowid = ORA_ROWID_KEY(?1, 'SCOTT.T')"},
      // the session's own schema is SQLite's main database, also where a
      // bare name points (else SQLite would search every attached schema)
      {"select e.ename from scott.emp e, hr.dept d",
       "SELECT \"E\".\"ENAME\" AS \"ENAME\" FROM main.\"EMP\" AS \"E\", \"HR\".\"DEPT\" AS \"D\""},
      // ROWNUM limits become LIMIT
      {"select * from t where rownum <= 10 and a > 1", "SELECT * FROM main.\"T\" WHERE \"A\" > CAST(1 AS NUMERIC) LIMIT 10 OFFSET 0"},
      {"select * from t where 5 > rownum", "SELECT * FROM main.\"T\" WHERE 1 LIMIT (5) - 1 OFFSET 0"},
      {"select a, count(*) from t having count(*) > 1 group by a",
       "SELECT \"A\" AS \"A\", count(*) AS \"COUNT(*)\" FROM main.\"T\" GROUP BY \"A\" HAVING count(*) > 1"},
      // DATE and TIMESTAMP literals in the stored form
      {"select date '2024-02-29' d from dual",
       "SELECT '2024-02-29 00:00:00' AS \"D\" FROM (SELECT 'X' AS \"DUMMY\") AS \"DUAL\""},
      // DECODE and NVL2 evaluate lazily
      {"select decode(a, 1, 'one', null, 'none', 'other') from t",
       "SELECT CASE WHEN ORA_DECODE_EQ(\"A\", 1) THEN 'one' WHEN ORA_DECODE_EQ(\"A\", NULL) THEN 'none' "
       "ELSE 'other' END AS \"DECODE(A,1,'ONE',NULL,'NONE','OTHER')\" FROM main.\"T\""},
      {"select nvl(a, 0) from t", "SELECT coalesce(\"A\", 0) AS \"NVL(A,0)\" FROM main.\"T\""},
      // DML
      {"insert into t (a, b) values (:1, 'x')", "INSERT INTO main.\"T\" (\"A\", \"B\") VALUES (?1, 'x')"},
      {"update t set a = a || 'x' where b is null",
       "UPDATE main.\"T\" SET \"A\" = ORA_CONCAT(\"A\", 'x') WHERE \"B\" IS NULL"},
      {"delete t where a != 1", "DELETE FROM main.\"T\" WHERE \"A\" <> CAST(1 AS NUMERIC)"},
      {"truncate table t", "DELETE FROM main.\"T\""},
      // outer joins in ANSI form
      {"select a from t left outer join u on t.x = u.x",
       "SELECT \"A\" AS \"A\" FROM main.\"T\" LEFT JOIN main.\"U\" ON (\"T\".\"X\" = \"U\".\"X\" AND \"U\".\"X\" = \"T\".\"X\")"},
      // comments and hints vanish; q-quoting becomes plain quoting
      {"select /*+ FULL(t) */ q'[it's]' -- note\n from dual",
       "SELECT 'it''s' AS \"Q'[IT'S]'\" FROM (SELECT 'X' AS \"DUMMY\") AS \"DUAL\""},
  };
  // The Oracle text is streamed with each failure, so a mismatch shows which of the cases it came
  // from.
  for (const RewriteCase& c : cases) EXPECT_EQ(c.sqlite, tr(c.oracle, &ses)) << c.oracle;
}

// A bare table name is the session's own object: SQLite would search every
// attached schema for it. A synonym the session finds by that name is its
// temporary view; WITH queries keep their names, and a view's text keeps
// its names bare (SQLite holds a stored view's names to its own schema, and
// refuses "main" in one another session attaches). Without a session
// nothing is rewritten.
TEST(DialectTranslate, BareNamesAreTheSessionsOwnObjects) {
  // The synonym is keyed by an empty owner and the name PT and points at HR.T. A query finds it as
  // the temporary view temp."PT", while LOCK TABLE reads "HR"."T" under the alias PT.
  DlSession ses;
  ses.user = "SCOTT";
  ses.synonyms[{"", "PT"}] = {"HR", "T"};
  // Every CREATE VIEW translation ends with this text. It ensures the ORA$VIEWTYPES table exists
  // and deletes the rows recorded for view V, so each case below appends it to its expected text.
  const std::string types =
      "CREATE TABLE IF NOT EXISTS main.\"ORA$VIEWTYPES\" (\"VIEW_NAME\" TEXT NOT NULL, \"COLUMN_NAME\" TEXT NOT NULL, "
      "\"POS\" INTEGER NOT NULL, \"TYPE\" INTEGER NOT NULL, \"SIZE\" INTEGER NOT NULL, \"PREC\" INTEGER NOT NULL, "
      "\"SCALE\" INTEGER NOT NULL, \"CSFORM\" INTEGER NOT NULL, \"CHAR_LENGTH\" INTEGER NOT NULL); DELETE FROM "
      "main.\"ORA$VIEWTYPES\" WHERE \"VIEW_NAME\" = 'V'";
  // The expected text is a std::string here because the view cases are built by concatenating the
  // shared tail above.
  const struct {
    const char* oracle;
    std::string sqlite;
  } cases[] = {
      {"with q as (select a from t) select a from q, (with t as (select 1 a from dual) select a from t)",
       "WITH \"Q\" AS (SELECT \"A\" AS \"A\" FROM main.\"T\") SELECT \"A\" AS \"A\" FROM \"Q\", (WITH \"T\" AS "
       "(SELECT 1 AS \"A\" FROM (SELECT 'X' AS \"DUMMY\") AS \"DUAL\") SELECT \"A\" AS \"A\" FROM \"T\")"},
      {"select a from (with q as (select a from t) select a from q) x, q",
       "SELECT \"A\" AS \"A\" FROM (WITH \"Q\" AS (SELECT \"A\" AS \"A\" FROM main.\"T\") SELECT \"A\" AS \"A\" "
       "FROM \"Q\") AS \"X\", main.\"Q\""},
      {"select a from pt", "SELECT \"A\" AS \"A\" FROM temp.\"PT\""},
      {"create or replace view v as select a from t, scott.u",
       "DROP VIEW IF EXISTS main.\"V\"; CREATE VIEW main.\"V\" AS SELECT \"A\" AS \"A\" FROM \"T\", \"U\"; " +
           types},
      // One reading another schema is no stored view: its query is kept as
      // written, for the queries naming the view.
      {"create view v as select a from t, hr.w",
       "CREATE TABLE IF NOT EXISTS main.\"ORA$XVIEW\" (\"VIEW_NAME\" TEXT PRIMARY KEY, \"QUERY\" TEXT NOT NULL, "
       "\"COLS\" TEXT NOT NULL); DELETE FROM main.\"ORA$XVIEW\" WHERE \"VIEW_NAME\" = 'V'; DROP TABLE IF EXISTS "
       "main.\"ORA$XV$V\"; INSERT INTO main.\"ORA$XVIEW\" VALUES ('V', 'select a from t, hr.w', ''); " +
           types},
      {"create index i on t (a)", "CREATE INDEX main.\"I\" ON \"T\" (\"A\")"},
      {"alter table t rename to u", "ALTER TABLE main.\"T\" RENAME TO \"U\""},
      {"rename t to u", "ALTER TABLE main.\"T\" RENAME TO \"U\""},
      {"lock table t, pt in share mode", "SELECT 1 FROM main.\"T\" LIMIT 0; SELECT 1 FROM \"HR\".\"T\" AS \"PT\" LIMIT 0; "},
  };
  // With a session, bare names become main."NAME" except where a WITH clause in scope defines the
  // name. In the second case Q is qualified as main."Q" outside the parentheses that define it,
  // but left bare inside them.
  for (const auto& c : cases) EXPECT_EQ(c.sqlite, tr(c.oracle, &ses)) << c.oracle;
  // Without a session nothing is qualified: the same query keeps FROM "T" with no schema.
  EXPECT_EQ("SELECT \"A\" AS \"A\" FROM \"T\"", tr("select a from t"));
}

// Each statement must translate without a session, and its kind and DDL flag are checked. TRUNCATE
// and COMMENT count as DDL of the other kind, while ALTER SESSION and LOCK TABLE, though not
// queries, are not DDL. A SELECT in parentheses is still a SELECT.
TEST(DialectTranslate, ClassifiesStatements) {
  struct Case {
    const char* sql;
    DlKind kind;
    bool ddl;
  };
  const Case cases[] = {
      {"SELECT 1 FROM DUAL", DL_SELECT, false},
      {"(select 1 from dual)", DL_SELECT, false},
      {"WITH q AS (SELECT 1 a FROM dual) SELECT a FROM q", DL_SELECT, false},
      {"INSERT INTO t VALUES (1)", DL_INSERT, false},
      {"UPDATE t SET a = 1", DL_UPDATE, false},
      {"DELETE FROM t", DL_DELETE, false},
      {"CREATE TABLE t (a NUMBER)", DL_CREATE, true},
      {"DROP TABLE t PURGE", DL_DROP, true},
      {"ALTER TABLE t ADD (b DATE)", DL_ALTER, true},
      {"TRUNCATE TABLE t", DL_OTHER_DDL, true},
      {"COMMENT ON TABLE t IS 'x'", DL_OTHER_DDL, true},
      {"COMMIT WORK", DL_COMMIT, false},
      {"ROLLBACK", DL_ROLLBACK, false},
      {"SAVEPOINT s1", DL_SAVEPOINT, false},
      {"ROLLBACK TO SAVEPOINT s1", DL_ROLLBACK_TO, false},
      {"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", DL_SET_TRANSACTION, false},
      {"ALTER SESSION SET NLS_DATE_FORMAT = 'YYYY-MM-DD'", DL_ALTER_SESSION, false},
      {"LOCK TABLE t IN EXCLUSIVE MODE NOWAIT", DL_LOCK_TABLE, false},
      {"BEGIN :r := upper(:s); END;", DL_BEGIN, false},
  };
  for (const Case& c : cases) {
    DlStatement st;
    DlError err;
    ASSERT_EQ(0, dl_translate(c.sql, std::strlen(c.sql), nullptr, &st, &err)) << c.sql << ": " << err.message;
    EXPECT_EQ(c.kind, st.kind) << c.sql;
    EXPECT_EQ(c.ddl, st.ddl) << c.sql;
  }
  // dl_oci_stmt_type maps a statement kind to the OCI statement type code. These three cases pin
  // the values returned for INSERT, a PL/SQL block and COMMIT.
  EXPECT_EQ(4, dl_oci_stmt_type(DL_INSERT));
  EXPECT_EQ(8, dl_oci_stmt_type(DL_BEGIN));
  EXPECT_EQ(0, dl_oci_stmt_type(DL_COMMIT));
}

// In SQL each occurrence of a named placeholder is its own bind and its own position, even when a
// name repeats: :id appears twice and gets positions 1 and 3. Names are stored upper-cased, so
// :NAME and :id compare with "NAME" and "ID".
TEST(DialectTranslate, BindPositionsForSqlAndPlsql) {
  DlStatement st;
  DlError err;
  const char* sql = "select * from t where a = :id and b = :NAME or c = :id";
  ASSERT_EQ(0, dl_translate(sql, std::strlen(sql), nullptr, &st, &err));
  ASSERT_EQ(3u, st.binds.size());
  EXPECT_STREQ("ID", st.binds[0].name);
  EXPECT_STREQ("NAME", st.binds[1].name);
  EXPECT_STREQ("ID", st.binds[2].name);
  // SQL: every occurrence is its own position
  EXPECT_EQ(1, st.binds[0].position);
  EXPECT_EQ(3, st.binds[2].position);
  EXPECT_EQ(3, st.position_count);
  EXPECT_EQ(3, st.binds[2].param);

  // PL/SQL: positions count distinct names; the target is an output
  const char* blk = "begin :r := nvl(:a, :a); end;";
  // The same DlStatement is reused. The block's three binds, not six, show that a translation
  // replaces any binds left by the previous one.
  ASSERT_EQ(0, dl_translate(blk, std::strlen(blk), nullptr, &st, &err));
  ASSERT_EQ(3u, st.binds.size());
  EXPECT_TRUE(st.plsql_result);
  EXPECT_TRUE(st.binds[0].output);
  EXPECT_EQ(1, st.binds[0].position);
  EXPECT_EQ(2, st.binds[1].position);
  EXPECT_EQ(2, st.binds[2].position);
  EXPECT_EQ(2, st.position_count);
  // The block becomes a SELECT of the assigned expression, and the output target :r is absent from
  // the SQL. The SQL placeholders are still numbered by occurrence with the target counted first,
  // so the two :a become ?2 and ?3 while both have position 2.
  EXPECT_EQ("SELECT coalesce(?2, ?3)", st.sql);
}

// Each statement must fail translation with the given code, or translate (0). "alter session set
// foo = 1" translates, because unknown parameters are refused only when the session applies them:
// run() returns 2248 for sql_fancy in AlterSessionChangesTheDateFormat. A deferrable constraint
// that starts immediate is accepted; one initially deferred is refused with 3001.
TEST(DialectTranslate, RefusesWhatItCannotTranslateWithOracleErrors) {
  struct Case {
    const char* sql;
    int ora;
  };
  const Case cases[] = {
      {"", 900},
      {"frobnicate the table", 900},
      {"select 1 from dual;", 911},
      {"select a b c from t", 923},
      {"select from t", 936},
      {"select 1", 923},
      {"select (1 from dual", 907},
      {"select 'abc from dual", 1756},
      {"select nosuchfn(1) from dual", 904},
      {"select substr('a') from dual", 909},
      {"select a from t where a = 1 order by", 936},
      {"select a from t connect by prior a = b", 3001},
      {"select a from t, u where t.x = u.x(+)", 3001},
      {"select regexp_substr(a, 'x') from t", 3001},
      {"merge into t using u on (t.a = u.a) when matched then update set b = 1", 3001},
      {"select * from t where rownum > :n", 3001},
      {"select * from t where rownum <= 5 order by a + 1", 3001},
      {"select a b from t where rownum <= 5 order by t.a", 3001},
      {"select count(*) from t where rownum <= 5", 3001},
      {"select * from t where a = 1 or rownum < 3", 3001},
      {"select * from t@remote", 3001},
      {"create table t (a xmltype)", 3001},
      {"create table t (a foo)", 902},
      {"create table t (a varchar2)", 906},
      {"create table t (a number(50))", 1727},
      {"create user bob identified by x", 1031},
      {"begin proc(1); end;", 6550},
      {"declare x number; begin null; end;", 3001},
      {"select 1 from dual where 1 > any (select 1 from dual)", 3001},
      {"select a from t where x = 1 group by rollup(a)", 3001},
      {"select \"\" from dual", 1741},
      {"select a123456789012345678901234567890 from t", 972},
      {"alter session set foo = 1", 0},
      // A constraint checked at the commit is refused, not kept immediate;
      // one that starts immediate is what every constraint here is.
      {"create table c (a number references p(a) deferrable initially deferred)", 3001},
      {"create table c (a number, constraint f foreign key (a) references p(a) initially deferred deferrable)", 3001},
      {"create table c (a number unique deferrable initially deferred)", 3001},
      {"alter table c add constraint f foreign key (a) references p(a) deferrable initially deferred", 3001},
      {"create table c (a number references p(a) deferrable initially immediate)", 0},
      {"create table c (a number, constraint f foreign key (a) references p(a) deferrable)", 0},
  };
  // Every case runs with no session, through tr_error.
  for (const Case& c : cases) EXPECT_EQ(c.ora, tr_error(c.sql)) << c.sql;
}

// Sixty levels of parentheses, in the select list and in WHERE, must translate and still find the
// single placeholder. Twenty thousand parentheses or twenty thousand unary minus signs must be
// refused with 3001 rather than recursing until the stack is exhausted.
TEST(DialectTranslate, DeepNestingTranslatesWithoutBacktracking) {
  std::string sql = "select ";
  for (int i = 0; i < 60; ++i) sql += "(";
  sql += "a = 1";
  for (int i = 0; i < 60; ++i) sql += ")";
  sql += " from t where ";
  for (int i = 0; i < 60; ++i) sql += "(";
  sql += ":1 + 1 > 2";
  for (int i = 0; i < 60; ++i) sql += ")";
  DlStatement st;
  DlError err;
  ASSERT_EQ(0, dl_translate(sql.data(), sql.size(), nullptr, &st, &err)) << err.message;
  EXPECT_EQ(1u, st.binds.size());
  // far deeper than any real statement: refused, not a stack overflow
  std::string deep = "select " + std::string(20000, '(') + "1" + std::string(20000, ')') + " from dual";
  // st and err are reused from the accepted statement; only the return code is checked for the
  // refusals.
  EXPECT_EQ(3001, dl_translate(deep.data(), deep.size(), nullptr, &st, &err));
  std::string negs = "select ";
  for (int i = 0; i < 20000; ++i) negs += "- ";
  negs += "1 from dual";
  EXPECT_EQ(3001, dl_translate(negs.data(), negs.size(), nullptr, &st, &err));
}

// The error names the function upper-cased. The offset is the zero-based byte index where the name
// starts: "select " is seven bytes, so NOSUCHFN begins at 7.
TEST(DialectTranslate, UnknownFunctionErrorNamesIt) {
  DlStatement st;
  DlError err;
  const char* sql = "select nosuchfn(1) from dual";
  ASSERT_EQ(904, dl_translate(sql, std::strlen(sql), nullptr, &st, &err));
  EXPECT_STREQ("NOSUCHFN: invalid identifier", err.message);
  EXPECT_EQ(7, err.offset);
}

// ------------------------------------------------------ function library

struct ValueCase {
  const char* expr;
  const char* expect;
};

// Arithmetic runs in the library functions, not in SQLite's operators, and prints in Oracle's
// form. Rounding is decimal and half away from zero: round(2.675, 2) gives 2.68, although the
// nearest double to 2.675 lies just below it, and round(-2.5) gives -3. mod takes the dividend's
// sign and mod(5, 0) returns 5. remainder(11, 4) rounds the quotient 2.75 to 3, giving 11 - 12 =
// -1.
TEST_F(DialectDb, NumberFunctionsAndTextForm) {
  const ValueCase cases[] = {
      {"0.5", ".5"},
      {"-0.5", "-.5"},
      {"10", "10"},
      {"1.50", "1.5"},
      {"0.1 + 0.2", ".3"},
      {"7 / 2", "3.5"},
      {"6 / 3", "2"},
      {"2 * 3.5", "7"},
      {"-(3)", "-3"},
      {"'12' + 1", "13"},
      {"1e3", "1000"},
      {"9007199254740993 + 0", "9007199254740993"},
      {"round(2.675, 2)", "2.68"},
      {"round(-2.5)", "-3"},
      {"round(1234.5678, -2)", "1200"},
      {"trunc(2.679, 2)", "2.67"},
      {"trunc(-2.5)", "-2"},
      {"mod(11, 4)", "3"},
      {"mod(-11, 4)", "-3"},
      {"mod(5, 0)", "5"},
      {"remainder(11, 4)", "-1"},
      {"abs(-3.25)", "3.25"},
      {"sign(-0.1)", "-1"},
      {"ceil(2.1)", "3"},
      {"floor(-2.1)", "-3"},
      {"power(2, 10)", "1024"},
      {"sqrt(16)", "4"},
      {"ln(exp(1))", "1"},
      {"log(10, 1000)", "3"},
      {"round(sin(0) + cos(0), 5)", "1"},
      {"round(atan2(1, 1) * 4, 10)", "3.1415926536"},
      {"bitand(12, 10)", "8"},
      {"greatest(1, 3, 2)", "3"},
      {"least('b', 'a', 'c')", "a"},
      {"greatest(1, null)", "<null>"},
      {"to_number('  -1.5e2 ')", "-150"},
      {"to_number('1,234.50', '9,999.99')", "1234.5"},
      {"to_number('ff', 'XX')", "255"},
      {"to_char(1234.5, '9,999.99')", " 1,234.50"},
      {"to_char(0.5, '0.99')", " 0.50"},
      {"to_char(0.5, '9.99')", "  .50"},
      {"to_char(-12, 'FM999')", "-12"},
      {"to_char(123, '99')", "###"},
      {"to_char(5, '000')", " 005"},
      {"to_char(255, 'XX')", " FF"},
      {"to_char(12, 'S99')", "+12"},
      {"to_char(-12, '99MI')", "12-"},
      {"to_char(1e40)", "1.0E+40"},
      {"to_char(0.00001)", ".00001"},
      {"to_char(123456789012345678)", "123456789012345678"},
      {"1 / 3", ".333333333333333"},
  };
  // Each expression runs through value(), so every case is a one-row query on DUAL.
  for (const ValueCase& c : cases) EXPECT_EQ(c.expect, value(c.expr)) << c.expr;
}

// Every function the translation knows, at each end of its argument count,
// translates and finds its library function on the connection.
TEST_F(DialectDb, EveryKnownFunctionIsRegistered) {
  // Each call sits at one end of its function's argument count. It must translate, and the SQLite
  // text must then prepare, which fails if a library function is missing or registered for the
  // wrong number of arguments. The statements are only prepared, never stepped, so the literal 1
  // arguments are never evaluated.
  const char* const calls[] = {
      "ABS(1)",
      "ACOS(1)",
      "ADD_MONTHS(1, 1)",
      "ASCII(1)",
      "ASIN(1)",
      "ATAN(1)",
      "ATAN2(1, 1)",
      "AVG(1)",
      "BITAND(1, 1)",
      "CEIL(1)",
      "CHR(1)",
      "COALESCE(1, 1)",
      "COALESCE(1, 1, 1, 1)",
      "CONCAT(1, 1)",
      "COS(1)",
      "COSH(1)",
      "COUNT(1)",
      "CUME_DIST() over (order by 1)",
      "DECODE(1, 1, 1)",
      "DECODE(1, 1, 1, 1)",
      "DENSE_RANK() over (order by 1)",
      "EMPTY_BLOB()",
      "EMPTY_CLOB()",
      "EXP(1)",
      "FIRST_VALUE(1) over (order by 1)",
      "FLOOR(1)",
      "GREATEST(1)",
      "GREATEST(1, 1, 1, 1)",
      "HEXTORAW(1)",
      "INITCAP(1)",
      "INSTR(1, 1)",
      "INSTR(1, 1, 1, 1)",
      "INSTRB(1, 1)",
      "INSTRB(1, 1, 1, 1)",
      "LAG(1) over (order by 1)",
      "LAG(1, 1, 1) over (order by 1)",
      "LAST_DAY(1)",
      "LAST_VALUE(1) over (order by 1)",
      "LEAD(1) over (order by 1)",
      "LEAD(1, 1, 1) over (order by 1)",
      "LEAST(1)",
      "LEAST(1, 1, 1, 1)",
      "LENGTH(1)",
      "LENGTHB(1)",
      "LENGTHC(1)",
      "LN(1)",
      "LOG(1, 1)",
      "LOWER(1)",
      "LPAD(1, 1)",
      "LPAD(1, 1, 1)",
      "LTRIM(1)",
      "LTRIM(1, 1)",
      "MAX(1)",
      "MIN(1)",
      "MOD(1, 1)",
      "MONTHS_BETWEEN(1, 1)",
      "NEXT_DAY(1, 1)",
      "NLS_INITCAP(1)",
      "NLS_INITCAP(1, 1)",
      "NLS_LOWER(1)",
      "NLS_LOWER(1, 1)",
      "NLS_UPPER(1)",
      "NLS_UPPER(1, 1)",
      "NTILE(1) over (order by 1)",
      "NULLIF(1, 1)",
      "NVL(1, 1)",
      "NVL2(1, 1, 1)",
      "PERCENT_RANK() over (order by 1)",
      "POWER(1, 1)",
      "RANK() over (order by 1)",
      "RAWTOHEX(1)",
      "REMAINDER(1, 1)",
      "REPLACE(1, 1)",
      "REPLACE(1, 1, 1)",
      "ROUND(1)",
      "ROUND(1, 1)",
      "ROWIDTOCHAR(1)",
      "ROW_NUMBER() over (order by 1)",
      "RPAD(1, 1)",
      "RPAD(1, 1, 1)",
      "RTRIM(1)",
      "RTRIM(1, 1)",
      "SIGN(1)",
      "SIN(1)",
      "SINH(1)",
      "SOUNDEX(1)",
      "SQRT(1)",
      "STDDEV(1)",
      "SUBSTR(1, 1)",
      "SUBSTR(1, 1, 1)",
      "SUBSTRB(1, 1)",
      "SUBSTRB(1, 1, 1)",
      "SUM(1)",
      "SYS_CONTEXT(1, 1)",
      "SYS_CONTEXT(1, 1, 1)",
      "SYS_GUID()",
      "TAN(1)",
      "TANH(1)",
      "TO_CHAR(1)",
      "TO_CHAR(1, 1, 1)",
      "TO_CLOB(1)",
      "TO_DATE(1)",
      "TO_DATE(1, 1, 1)",
      "TO_NCHAR(1)",
      "TO_NCHAR(1, 1, 1)",
      "TO_NUMBER(1)",
      "TO_NUMBER(1, 1, 1)",
      "TO_TIMESTAMP(1)",
      "TO_TIMESTAMP(1, 1, 1)",
      "TRANSLATE(1, 1, 1)",
      "TRUNC(1)",
      "TRUNC(1, 1)",
      "UPPER(1)",
      "USERENV(1)",
      "VARIANCE(1)",
      "VSIZE(1)",
      "DARODO7.COT(1)",
      "DARODO7.DEGREES(1)",
      "DARODO7.INSERT_STRING(1, 1, 1, 1)",
      "DARODO7.LEFT(1, 1)",
      "DARODO7.LOCATE(1, 1)",
      "DARODO7.LOCATE(1, 1, 1)",
      "DARODO7.RADIANS(1)",
      "DARODO7.REPEAT(1, 1)",
      "DARODO7.RIGHT(1, 1)",
      "DARODO7.TIMESTAMPADD(1, 1, 1)",
      "DARODO7.TIMESTAMPDIFF(1, 1, 1)",
  };
  for (const char* c : calls) {
    std::string sql = std::string("select ") + c + " from dual";
    DlStatement st;
    DlError err;
    // ASSERT stops at the first call that does not translate; the failing call and the dialect's
    // message appear in the output.
    ASSERT_EQ(0, dl_translate(sql.data(), sql.size(), &ses_, &st, &err)) << c << ": " << err.message;
    sqlite3_stmt* s = nullptr;
    // EXPECT lets every remaining call be tried after one fails to prepare, and SQLite's message
    // names the missing function.
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db_, st.sql.c_str(), -1, &s, nullptr)) << c << ": " << sqlite3_errmsg(db_);
    sqlite3_finalize(s);
  }
}

// Text functions follow Oracle: an empty result is NULL, so length('') and replace('aa', 'a', '')
// give NULL, and || skips NULLs. CHR takes a character's UTF-8 bytes as one number: 50089 is
// 0xC3A9, the two bytes of é. decode(0, 0, 'zero', 1 / 0) returns 'zero' because DECODE becomes a
// CASE and the division is never evaluated.
TEST_F(DialectDb, StringFunctionsTreatEmptyAsNull) {
  const ValueCase cases[] = {
      {"''", "<null>"},
      {"'a' || null || 'b'", "ab"},
      {"null || null", "<null>"},
      {"'x' || 0.5", "x.5"},
      {"'on ' || date '2001-02-03'", "on 03-FEB-01"},
      {"concat('a', 'b')", "ab"},
      {"length('')", "<null>"},
      {"length('héllo')", "5"},
      {"lengthb('héllo')", "6"},
      {"substr('abcdef', 2, 3)", "bcd"},
      {"substr('abcdef', -2)", "ef"},
      {"substr('abcdef', 0, 2)", "ab"},
      {"substr('abc', 5)", "<null>"},
      {"substr('abc', 1, 0)", "<null>"},
      {"substr('héllo', 2, 2)", "él"},
      {"substrb('héllo', 2, 2)", "é"},
      // a character cut at either end leaves a blank for each of its bytes
      {"'[' || substrb('héllo', 1, 2) || ']'", "[h ]"},
      {"'[' || substrb('héllo', 3, 2) || ']'", "[ l]"},
      {"'[' || substrb('日本語', 2, 3) || ']'", "[   ]"},
      {"'[' || substrb('日本語', 1, 5) || ']'", "[日  ]"},
      {"'[' || substrb('a€', 2, 3) || ']'", "[€]"},
      {"instr('abcabc', 'bc')", "2"},
      {"instr('abcabc', 'bc', 1, 2)", "5"},
      {"instr('abcabc', 'bc', -1)", "5"},
      {"instr('abcabc', 'x')", "0"},
      {"upper('straße é')", "STRAßE É"},
      {"lower('ÀB')", "àb"},
      {"nls_upper('abc')", "ABC"},
      {"initcap('hello wORLD')", "Hello World"},
      {"lpad('7', 3, '0')", "007"},
      {"rpad('ab', 5, 'xy')", "abxyx"},
      {"lpad('abcdef', 3)", "abc"},
      {"ltrim('xxabc', 'x')", "abc"},
      {"rtrim('abc  ')", "abc"},
      {"trim('  a b  ')", "a b"},
      {"trim(leading '0' from '007')", "7"},
      {"trim(both 'x' from 'xaxx')", "a"},
      {"replace('banana', 'an', 'o')", "booa"},
      {"replace('banana', 'a')", "bnn"},
      {"replace('aa', 'a', '')", "<null>"},
      {"translate('abc', 'ab', 'x')", "xc"},
      {"chr(65) || chr(50089)", "Aé"},
      {"ascii('A')", "65"},
      {"soundex('Robert')", "R163"},
      {"nvl(null, 'd')", "d"},
      {"nvl('', 'd')", "d"},
      {"nvl2('x', 1, 2)", "1"},
      {"decode(2, 1, 'one', 2, 'two', 'many')", "two"},
      {"decode(null, null, 'null matches')", "null matches"},
      {"decode(1, '1', 'converted')", "converted"},
      {"decode(5, 0, null, 1 / 5)", ".2"},
      {"decode(0, 0, 'zero', 1 / 0)", "zero"},
      {"case when 1 = 1 then 'y' else 'n' end", "y"},
      {"coalesce(null, null, 3)", "3"},
      {"nullif(1, 1)", "<null>"},
      {"rawtohex(hextoraw('0aff'))", "0AFF"},
      {"user", "SCOTT"},
      {"sys_context('USERENV', 'SESSION_USER')", "SCOTT"},
      {"sys_context('userenv', 'current_schema')", "SCOTT"},
      {"userenv('LANGUAGE')", "AMERICAN_AMERICA.AL32UTF8"},
      {"sys_context('USERENV', 'NOPE')", "ORA-2003 invalid USERENV parameter"},
      {"cast('12.345' as number(5,2))", "12.35"},
      {"cast(5 as char(3)) || '|'", "5  |"},
      {"cast('2024-01-02' as date)", "ORA-1861 literal does not match format string"},
  };
  // Error cases print "ORA-n" followed by the message, because they fail while the row is produced
  // rather than in translation.
  for (const ValueCase& c : cases) EXPECT_EQ(c.expect, value(c.expr)) << c.expr;
}

// Dates are stored as text and DATE arithmetic counts days, so + 0.5 adds twelve hours. ADD_MONTHS
// moves a month's last day to the next month's last day: 04-30 plus one gives 05-31.
// months_between(03-15, 02-01) is 1 plus 14/31, printed as 1.45161290322581. For ISO weeks,
// 2021-01-03 belongs to week 53 of 2020.
TEST_F(DialectDb, DateFunctionsAndArithmetic) {
  const ValueCase cases[] = {
      {"date '2024-01-31' + 1", "2024-02-01 00:00:00"},
      {"date '2024-01-31' + 0.5", "2024-01-31 12:00:00"},
      {"1 + date '2024-01-31'", "2024-02-01 00:00:00"},
      {"date '2024-03-01' - 1", "2024-02-29 00:00:00"},
      {"date '2024-03-01' - date '2024-02-01'", "29"},
      {"to_date('2024-03-01 12:00', 'YYYY-MM-DD HH24:MI') - date '2024-03-01'", ".5"},
      {"add_months(date '2024-01-31', 1)", "2024-02-29 00:00:00"},
      {"add_months(date '2024-02-29', 12)", "2025-02-28 00:00:00"},
      {"add_months(date '2024-04-30', 1)", "2024-05-31 00:00:00"},
      {"months_between(date '2024-03-31', date '2024-02-29')", "1"},
      {"months_between(date '2024-03-15', date '2024-02-01')", "1.45161290322581"},
      {"last_day(date '2023-02-10')", "2023-02-28 00:00:00"},
      {"next_day(date '2024-05-01', 'MONDAY')", "2024-05-06 00:00:00"},
      {"trunc(to_date('2024-05-17 13:45', 'YYYY-MM-DD HH24:MI'))", "2024-05-17 00:00:00"},
      {"trunc(date '2024-05-17', 'MM')", "2024-05-01 00:00:00"},
      {"trunc(date '2024-05-17', 'YYYY')", "2024-01-01 00:00:00"},
      {"round(to_date('2024-05-17 13:45', 'YYYY-MM-DD HH24:MI'))", "2024-05-18 00:00:00"},
      {"round(date '2024-05-16', 'MM')", "2024-06-01 00:00:00"},
      {"trunc(date '2024-05-17', 'Q')", "2024-04-01 00:00:00"},
      {"extract(year from date '2024-05-17')", "2024"},
      {"extract(second from timestamp '2024-05-17 10:11:12.5')", "12.5"},
      {"extract(hour from date '2024-05-17')", "ORA-30076 invalid extract field for extract source"},
      {"timestamp '2024-05-17 10:11:12.123'", "2024-05-17 10:11:12.123000000"},
      // the formats the driver's escape translation generates
      {"to_date('02032001', 'MMDDYYYY')", "2001-02-03 00:00:00"},
      {"to_char(to_date('040506', 'HH24MISS'), 'DD HH24:MI:SS')", "01 04:05:06"},
      {"to_date('02032001040506', 'MMDDYYYYHH24MISS')", "2001-02-03 04:05:06"},
      {"to_date('2001-02-03', 'YYYY-MM-DD')", "2001-02-03 00:00:00"},
      {"to_date('2001-02-03 04:05:06', 'YYYY-MM-DD HH24:MI:SS')", "2001-02-03 04:05:06"},
      {"to_char(date '2001-02-03', 'YYYY-MM-DD HH24:MI:SS')", "2001-02-03 00:00:00"},
      {"to_number(to_char(date '2001-02-03', 'D'))", "7"},
      {"to_number(to_char(date '2001-02-03', 'DDD'))", "34"},
      {"to_number(to_char(date '2001-12-31', 'WW'))", "53"},
      {"to_number(to_char(date '2001-05-03', 'Q'))", "2"},
      {"rtrim(to_char(date '2001-02-03', 'Month'))", "February"},
      {"rtrim(to_char(date '2001-02-03', 'Day'))", "Saturday"},
      {"to_char(date '2001-02-03', 'DY MON')", "SAT FEB"},
      {"to_char(to_date('2001-02-03 15:04', 'YYYY-MM-DD HH24:MI'), 'HH:MI PM')", "03:04 PM"},
      {"to_char(date '2001-02-03', 'FMDD \"of\" Month')", "3 of February"},
      {"to_char(date '2001-02-03', 'FMDD \"of\" FMMonth') || '|'", "3 of February |"},
      {"to_date('20010203', 'YYYY-MM-DD')", "2001-02-03 00:00:00"},
      {"to_char(date '2001-02-03', 'J')", "2451944"},
      {"to_char(date '2021-01-03', 'IYYY-IW')", "2020-53"},
      {"to_char(date '2024-12-30', 'IYYY-IW')", "2025-01"},
      {"to_char(to_date('2451944', 'J'), 'YYYY-MM-DD')", "2001-02-03"},
      {"to_char(date '2001-02-03')", "03-FEB-01"},
      {"to_date('03-FEB-01')", "2001-02-03 00:00:00"},
      {"to_date('03-feb-1999', 'DD-MON-RR')", "1999-02-03 00:00:00"},
      {"to_date('31-02-2001', 'DD-MM-YYYY')", "ORA-1839 date not valid for month specified"},
      {"to_date('2001-13-01', 'YYYY-MM-DD')", "ORA-1843 not a valid month"},
      {"to_date('2001-02-03 25', 'YYYY-MM-DD HH24')", "ORA-1850 hour must be between 0 and 23"},
      {"to_date('2001-02-03x', 'YYYY-MM-DD')", "ORA-1830 date format picture ends before converting entire input string"},
      {"to_date('ab', 'YYYY')", "ORA-1858 a non-numeric character was found where a numeric was expected"},
      {"to_date('2001', 'YYYY-ZZ')", "ORA-1821 date format not recognized"},
      {"to_char(to_timestamp('2001-02-03 04:05:06.789', 'YYYY-MM-DD HH24:MI:SS.FF'), 'SS.FF3')", "06.789"},
      {"date '2024-01-01' + date '2024-01-01'", "ORA-975 date + date not allowed"},
      {"1 / 0", "ORA-1476 divisor is equal to zero"},
      {"'abc' + 1", "ORA-1722 invalid number"},
      {"to_number('1.2.3')", "ORA-1722 invalid number"},
  };
  // Each case is a one-row query. Conversion failures print their Oracle number and message.
  for (const ValueCase& c : cases) EXPECT_EQ(c.expect, value(c.expr)) << c.expr;
}

// What the driver's escape translation sends must run here.
TEST_F(DialectDb, EscapeTranslationOutputsRun) {
  // The row holds 2001-02-03 04:05:06, s 'abc  ' of five bytes (so lengthb(s)*8 is 40 and
  // length(rtrim(s)) is 3), and n 12.7. A VARCHAR2 keeps trailing blanks, which is why
  // nls_upper(s) gives "ABC  ".
  ASSERT_EQ(0, run("create table e (d date, s varchar2(20), n number)"));
  ASSERT_EQ(0, run("insert into e values (to_date('02032001040506','MMDDYYYYHH24MISS'), 'abc  ', 12.7)"));
  struct Q {
    const char* select;
    const char* expect;
  };
  // The expectations follow from that row. 2001-02-03 is day 34 of the year, so WW is (34 - 1) / 7
  // + 1 = 5. DARODO7.INSERT_STRING('abcdef', 2, 3, 'XY') replaces "bcd" to give aXYef. The first
  // row's rowid digits, after the six leading letters, are 000000000001.
  const Q qs[] = {
      {"select to_number(to_char(d,'MI')), to_number(to_char(d,'HH24')), to_number(to_char(d,'SS')) from e", "5|4|6"},
      {"select to_number(to_char(d,'YYYY')), to_number(to_char(d,'MM')), to_number(to_char(d,'DD')) from e", "2001|2|3"},
      {"select to_number(to_char(d,'Q')), to_number(to_char(d,'WW')), to_number(to_char(d,'DDD')) from e", "1|5|34"},
      {"select rtrim(to_char(d,'Month')), rtrim(to_char(d,'Day')), to_number(to_char(d,'D')) from e",
       "February|Saturday|7"},
      {"select  log(10,(1000)),  ln(exp(2)), lengthb(s)*8,  length(rtrim(s)) from e", "3|2|40|3"},
      {"select  nls_upper(s), nls_lower('ABC'),  chr(65), ceil(n), trunc(to_number('12.7')) from e",
       "ABC  |abc|A|13|12"},
      {"select 3.14159265358979 * 2, to_char(n), to_date('02032001','MMDDYYYY') from e",
       "6.28318530717958|12.7|2001-02-03 00:00:00"},
      {"select  DARODO7.LEFT(s, 2), DARODO7.RIGHT('abc', 2), DARODO7.REPEAT('ab', 3), DARODO7.LOCATE('c', s) from e",
       "ab|bc|ababab|3"},
      {"select DARODO7.INSERT_STRING('abcdef', 2, 3, 'XY'), round(DARODO7.DEGREES(3.14159265358979)) from e",
       "aXYef|180"},
      {"select  DARODO7.TIMESTAMPADD('SQL_TSI_DAY', 1, d), DARODO7.TIMESTAMPDIFF('SQL_TSI_HOUR', d, d + 1) from e",
       "2001-02-04 04:05:06|24"},
      {"select to_date(to_char(d,'YYYY-MM-DD'),'YYYY-MM-DD'), nvl(n, 0), to_char(d,'HH24:MI:SS') from e",
       "2001-02-03 00:00:00|12.7|04:05:06"},
      {"select substr(rowidtochar(ROWID), 7) as \"rowid\", n from e", "000000000001|12.7"},
      {"select trunc(to_number(n)), to_number(n), to_char(n) from e", "12|12.7|12.7"},
  };
  for (const Q& q : qs) EXPECT_EQ(q.expect, rows(q.select)) << q.select;
}

// TIMESTAMPADD and TIMESTAMPDIFF at their edges: fractions of a second in
// billionths (ODBC's unit), carried either way; whole months between two
// months' last days; counts beyond any datetime refused, never wrapped.
TEST_F(DialectDb, TimestampIntervalsAtTheirEdges) {
  // The base value carries a quarter second. Adding 750000000 billionths gives exactly 10:00:01.
  // Subtracting 500000000 borrows a second, giving 09:59:59.75. Adding 2500000001 carries two
  // whole seconds and leaves 0.750000001. Months between 01-31 and 02-29 count as 1 because both
  // are last days, but 02-28 counts 0.
  const std::string t = "timestamp '2024-01-31 10:00:00.25'";
  struct Q {
    std::string select;
    const char* expect;
  };
  const Q qs[] = {
      {"DARODO7.TIMESTAMPADD('SQL_TSI_FRAC_SECOND', 750000000, " + t + ")", "2024-01-31 10:00:01.000000000"},
      {"DARODO7.TIMESTAMPADD('SQL_TSI_FRAC_SECOND', -500000000, " + t + ")", "2024-01-31 09:59:59.750000000"},
      {"DARODO7.TIMESTAMPADD('SQL_TSI_FRAC_SECOND', 2500000001, " + t + ")", "2024-01-31 10:00:02.750000001"},
      {"DARODO7.TIMESTAMPDIFF('SQL_TSI_FRAC_SECOND', " + t + ", timestamp '2024-01-31 10:00:01')", "750000000"},
      {"DARODO7.TIMESTAMPDIFF('SQL_TSI_MONTH', date '2024-01-31', date '2024-02-29')", "1"},
      {"DARODO7.TIMESTAMPDIFF('SQL_TSI_MONTH', date '2024-01-31', date '2024-02-28')", "0"},
      {"DARODO7.TIMESTAMPDIFF('SQL_TSI_MONTH', date '2024-02-29', date '2024-01-31')", "-1"},
      {"DARODO7.TIMESTAMPDIFF('SQL_TSI_QUARTER', date '2024-01-31', date '2024-04-30')", "1"},
      {"DARODO7.TIMESTAMPDIFF('SQL_TSI_FRAC_SECOND', date '0001-01-01', date '9999-01-01')", "ORA-1426"},
      {"DARODO7.TIMESTAMPADD('SQL_TSI_WEEK', 9000000000000000000, date '2024-01-01')", "ORA-1841"},
      {"DARODO7.TIMESTAMPADD('SQL_TSI_SECOND', -9000000000000000000, date '2024-01-01')", "ORA-1841"},
  };
  for (const Q& q : qs) {
    int ora = 0;
    std::string got = rows("select " + q.select + " from dual", &ora);
    // A failure keeps only the code, so these cases compare "ORA-1426" and "ORA-1841" without the
    // message text.
    if (ora) got = "ORA-" + std::to_string(ora);
    EXPECT_EQ(q.expect, got) << q.select;
  }
}

// Shapes the driver's catalog queries use: NULL columns with aliases, DECODE,
// UNION with ORDER BY positions, || and NVL.
TEST(DialectTranslate, NumbersBeyondTheExactRangeAreRefusedNotRounded) {
  // A literal is taken only if it can be held exactly: an integer up to 2^63 - 1, or a value of at
  // most 15 significant digits. 1234567890123456 is accepted as an integer, but 1234567890123456.5
  // has 17 significant digits and is refused. 100000000000000000000000 is accepted, with one
  // significant digit, while 12345678901234567890123 has 23 and is refused.
  struct Case {
    const char* literal;
    int code;
  } cases[] = {
      {"9223372036854775807", 0},     {"9223372036854775808", 3001}, {"123456789012345", 0},
      {"1234567890123456", 0},        {"1234567890123456.5", 3001},   {"0.123456789012345", 0},
      {"0.1234567890123456", 3001},   {"1e30", 0},                    {"12345678901234567890123", 3001},
      {"100000000000000000000000", 0}, {"0.000", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code, tr_error(std::string("SELECT ") + c.literal + " FROM DUAL")) << c.literal;
  // The message names the value and the limit.
  DlStatement st;
  DlError err;
  const std::string sql = "SELECT 12345678901234567890123 FROM DUAL";
  ASSERT_EQ(3001, dl_translate(sql.data(), sql.size(), nullptr, &st, &err));
  EXPECT_NE(std::string(err.message).find("12345678901234567890123"), std::string::npos) << err.message;
  EXPECT_NE(std::string(err.message).find("15 significant digits"), std::string::npos) << err.message;
  // dl_number_exact takes the text and its length: -2^63 is exact and one below it is not.
  EXPECT_TRUE(dl_number_exact("-9223372036854775808", 20));
  EXPECT_FALSE(dl_number_exact("-9223372036854775809", 20));
  // Exponents past what a long holds: decided without overflow.
  for (const char* t : {"1777777777777777e77777777777777777777777777", "1777777777777777e-77777777777777777777777777",
                        "-1777777777777777e99999999999999999999"})
    EXPECT_FALSE(dl_number_exact(t, std::strlen(t))) << t;
  const char* small = "17e-77777777777777777777777777";
  // The very small exponent is judged exact while the large ones above are not; only the returned
  // answers are checked.
  EXPECT_TRUE(dl_number_exact(small, std::strlen(small)));
}

// A value given as text for a DATE or TIMESTAMP column is read as Oracle's
// 'YYYY-MM-DD HH24:MI:SS.FF' reads it: 0 to 9 fractional digits, or a date
// alone; the column's precision rounds it.
TEST_F(DialectDb, DatetimeTextWithAnyFractionOrADateAloneIsTaken) {
  // One value is written to a TIMESTAMP(9), a TIMESTAMP(3) and a DATE column. The DATE drops the
  // fraction without rounding (.5 still stores 23:59:59), while TIMESTAMP(3) rounds. For example
  // .9996 becomes 1.000 and carries into 2025-01-01 00:00:00.
  ASSERT_EQ(0, run("create table tt (id number(3), t9 timestamp(9), t3 timestamp(3), d date)"));
  struct Case {
    const char* text;
    const char* stored;  // t9|t3|d, or nullptr: refused
  } cases[] = {
      {"2024-12-31 23:59:59", "2024-12-31 23:59:59.000000000|2024-12-31 23:59:59.000000000|2024-12-31 23:59:59"},
      {"2024-12-31 23:59:59.5", "2024-12-31 23:59:59.500000000|2024-12-31 23:59:59.500000000|2024-12-31 23:59:59"},
      {"2024-12-31 23:59:59.500", "2024-12-31 23:59:59.500000000|2024-12-31 23:59:59.500000000|2024-12-31 23:59:59"},
      {"2024-12-31 23:59:59.123", "2024-12-31 23:59:59.123000000|2024-12-31 23:59:59.123000000|2024-12-31 23:59:59"},
      {"2024-12-31 23:59:59.12345678",
       "2024-12-31 23:59:59.123456780|2024-12-31 23:59:59.123000000|2024-12-31 23:59:59"},
      {"2024-12-31 23:59:59.123456789",
       "2024-12-31 23:59:59.123456789|2024-12-31 23:59:59.123000000|2024-12-31 23:59:59"},
      // rounded to the column's precision, carried into the next year
      {"2024-12-31 23:59:59.9996", "2024-12-31 23:59:59.999600000|2025-01-01 00:00:00.000000000|2024-12-31 23:59:59"},
      {"2024-12-31", "2024-12-31 00:00:00.000000000|2024-12-31 00:00:00.000000000|2024-12-31 00:00:00"},
      {"2024-12-31 23:59:59.1234567891", nullptr},
      {"2024-12-31 23:59:59.", nullptr},
      {"2024-12-31 23:59:59.5x", nullptr},
      {"2024-12-31 23:59", nullptr},
      {"2024-02-30", nullptr},
      {"2024-12-31 24:00:00", nullptr},
      {"2024-12-31x", nullptr},
  };
  // Each case gets its own id, even a refused one, so every accepted row can be found by itself.
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ++id;
    const std::string v = std::string("'") + c.text + "'";
    // The same text goes to all three columns, so a value refused by any of them fails the whole
    // insert and no row is written.
    const int rc = run("insert into tt values (" + std::to_string(id) + ", " + v + ", " + v + ", " + v + ")");
    if (!c.stored) {
      EXPECT_NE(0, rc);
      continue;
    }
    ASSERT_EQ(0, rc);
    // The stored text shows each column's rounding; the DATE column is printed without a fraction.
    EXPECT_EQ(c.stored, rows("select t9, t3, d from tt where id = " + std::to_string(id)));
    // The same text finds the row it wrote.
    EXPECT_EQ(std::to_string(id), rows("select id from tt where id = " + std::to_string(id) + " and t9 = " + v));
  }
}

// CAST to a TIMESTAMP of a precision rounds the fraction to it, as a column
// of that precision does, carrying into the minute, day and year.
TEST_F(DialectDb, CastToTimestampRoundsToItsPrecision) {
  // Casting rounds the fraction half up to the target precision, carrying into higher fields.
  // 10:59:59.5 to TIMESTAMP(0) gives 11:00:00. .1234565 to TIMESTAMP, whose default here is six
  // digits, gives .123457. A cast to DATE drops the fraction: .5 stays 10:00:00.
  const ValueCase cases[] = {
      {"CAST(TIMESTAMP '2024-01-01 10:00:00.5' AS TIMESTAMP(0))", "2024-01-01 10:00:01.000000000"},
      {"CAST(TIMESTAMP '2024-01-01 10:00:00.4' AS TIMESTAMP(0))", "2024-01-01 10:00:00.000000000"},
      {"CAST(TIMESTAMP '2024-01-01 10:59:59.5' AS TIMESTAMP(0))", "2024-01-01 11:00:00.000000000"},
      {"CAST(TIMESTAMP '2024-02-29 23:59:59.75' AS TIMESTAMP(1))", "2024-02-29 23:59:59.800000000"},
      {"CAST(TIMESTAMP '2024-02-29 23:59:59.96' AS TIMESTAMP(1))", "2024-03-01 00:00:00.000000000"},
      {"CAST(TIMESTAMP '2024-12-31 23:59:59.9995' AS TIMESTAMP(3))", "2025-01-01 00:00:00.000000000"},
      {"CAST(TIMESTAMP '2024-01-01 10:00:00.1234565' AS TIMESTAMP)", "2024-01-01 10:00:00.123457000"},
      {"CAST(TIMESTAMP '2024-01-01 10:00:00.123456789' AS TIMESTAMP(9))", "2024-01-01 10:00:00.123456789"},
      {"CAST(DATE '2024-01-01' AS TIMESTAMP(0))", "2024-01-01 00:00:00.000000000"},
      {"CAST(TIMESTAMP '2024-01-01 10:00:00.5' AS DATE)", "2024-01-01 10:00:00"},
  };
  for (const ValueCase& c : cases) EXPECT_EQ(c.expect, value(c.expr)) << c.expr;
  // As described: the precision cast to.
  DlStatement st;
  DlError err;
  // The described item records the precision cast to in its scale field: 0 for TIMESTAMP(0).
  const std::string sql = "SELECT CAST(SYSTIMESTAMP AS TIMESTAMP(0)) FROM DUAL";
  ASSERT_EQ(0, dl_translate(sql.data(), sql.size(), &ses_, &st, &err)) << err.message;
  ASSERT_EQ(1u, st.items.size());
  EXPECT_EQ(DL_T_TIMESTAMP, st.items[0].type.type);
  EXPECT_EQ(0, st.items[0].type.scale);
}

// CAST to text of a length in bytes takes values of that many bytes of
// UTF-8, as it is described; a length in characters (CHAR, the national
// types) counts characters. CHAR pads to its length in its own measure.
TEST_F(DialectDb, CastToTextMeasuresItsLengthAsDeclared) {
  // Three 3-byte characters make nine bytes. That is too long for VARCHAR2(3), which counts bytes,
  // and for CHAR(8); it fits VARCHAR2(9 BYTE), VARCHAR2(3 CHAR) and NVARCHAR2(3). One such
  // character in CHAR(5) is padded with two blanks to five bytes. In CHAR(3 CHAR) it is padded
  // with two blanks to three characters.
  const std::string e3 = "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC";  // three 3-byte characters
  const ValueCase cases[] = {
      {"CAST('abc' AS VARCHAR2(3))", "abc"},
      {"CAST('abcd' AS VARCHAR2(3))", "ORA-25137 Data value out of range"},
      {"CAST('\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC' AS VARCHAR2(3))", "ORA-25137 Data value out of range"},
      {"CAST('\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC' AS VARCHAR2(9 BYTE))", nullptr},
      {"CAST('\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC' AS VARCHAR2(3 CHAR))", nullptr},
      {"CAST('\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC' AS NVARCHAR2(3))", nullptr},
      {"CAST('\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC' AS CHAR(8))", "ORA-25137 Data value out of range"},
      {"CAST('\xE2\x82\xAC' AS CHAR(5))", "\xE2\x82\xAC  "},
      {"CAST('\xE2\x82\xAC' AS CHAR(3 CHAR))", "\xE2\x82\xAC  "},
  };
  // A null expectation stands for the value coming back unchanged, the nine bytes in e3.
  for (const ValueCase& c : cases) EXPECT_EQ(c.expect ? c.expect : e3, value(c.expr)) << c.expr;
}

// A TIMESTAMP minus a datetime is an INTERVAL DAY TO SECOND in Oracle, which
// the embedded database does not have: refused, never a number. A DATE minus
// a DATE stays a number of days.
TEST_F(DialectDb, TimestampDifferencesAreRefusedAsIntervals) {
  // Each statement subtracts involving a TIMESTAMP and must be refused with 3001. Where the
  // failure came after translation, the text rows() returns includes the message, and that message
  // must mention INTERVAL DAY TO SECOND.
  ASSERT_EQ(0, run("create table td (t timestamp, d date)"));
  ASSERT_EQ(0, run("insert into td values (timestamp '2024-01-02 00:00:00', date '2024-01-01')"));
  for (const char* sql : {"select systimestamp - systimestamp from dual", "select systimestamp - sysdate from dual",
                          "select sysdate - systimestamp from dual",
                          "select timestamp '2024-01-02 00:00:00' - date '2024-01-01' from dual",
                          "select t - d from td", "select d - t from td", "select t - t from td"}) {
    SCOPED_TRACE(sql);
    int ora = 0;
    const std::string got = rows(sql, &ora);
    EXPECT_EQ(3001, ora) << got;
    // A translation refusal makes rows() return only "ORA-3001", eight characters. The message
    // check applies only when the returned text is longer than that, meaning the failure happened
    // at prepare or step.
    if (got.size() > 10) {
      EXPECT_NE(std::string::npos, got.find("INTERVAL DAY TO SECOND")) << got;
    }
  }
  DlStatement st;
  DlError err;
  const std::string sql = "SELECT SYSTIMESTAMP - SYSTIMESTAMP FROM DUAL";
  // Here the refusal happens at translation, and the dialect's own message carries the interval
  // wording.
  ASSERT_EQ(3001, dl_translate(sql.data(), sql.size(), &ses_, &st, &err));
  EXPECT_NE(std::string::npos, std::string(err.message).find("INTERVAL DAY TO SECOND")) << err.message;
  // DATE minus DATE still gives days: (d + 1) - d is 1, and sysdate - sysdate is 0. A TIMESTAMP
  // minus a number is accepted.
  EXPECT_EQ("1", rows("select d + 1 - d from td"));
  EXPECT_EQ("0", value("sysdate - sysdate"));
  EXPECT_EQ("2024-01-01 00:00:00", rows("select t - 1 from td"));
}

// The edges of 64-bit integers as literals: -2^63 is within them though its
// magnitude is not; one past either edge is refused.
TEST_F(DialectDb, IntegerLiteralsAtTheEdgesOf64Bits) {
  // -2^63 is a valid literal although its magnitude alone is not: the minus sign, even with a
  // blank before the digits, belongs to the literal. -(9223372036854775808) puts the magnitude
  // alone in parentheses and is refused. -2^63 - 1 leaves 64 bits and is refused, while -2^63 + 1
  // is fine.
  const ValueCase cases[] = {
      {"9223372036854775806", "9223372036854775806"},
      {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", "ORA-3001"},
      {"-9223372036854775807", "-9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"- 9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "ORA-3001"},
      {"-9223372036854775808 + 1", "-9223372036854775807"},
      {"-9223372036854775808 - 1", "ORA-3001"},
      {"-(9223372036854775808)", "ORA-3001"},
  };
  for (const ValueCase& c : cases) {
    int ora = 0;
    std::string got = value(c.expr);
    // The second run only fills ora; when it is set, the compared text becomes "ORA-n" without a
    // message, whichever step failed.
    rows("SELECT " + std::string(c.expr) + " FROM DUAL", &ora);
    if (ora) got = "ORA-" + std::to_string(ora);
    EXPECT_EQ(c.expect, got) << c.expr;
  }
}

// TO_NUMBER refuses text whose value it could not hold exactly, as literals are refused; blanks
// around a number are ignored. Integer results beyond 64 bits are kept when the double is exact:
// 1000000000000 * 10000000000 is 10^22 = 2^22 * 5^22, and 5^22 is below 2^53. 10^19 = 2^19 * 5^19
// holds likewise.
TEST_F(DialectDb, ToNumberAndIntegerOverflowRefuseWhatTheyWouldRound) {
  int ora = 0;
  rows("SELECT TO_NUMBER('12345678901234567890123') FROM DUAL", &ora);
  EXPECT_EQ(3001, ora);
  EXPECT_EQ("12345", value("TO_NUMBER(' 12345 ')"));
  // Integer arithmetic leaving 64 bits: kept only where a double is exact.
  struct Case {
    const char* expr;
    const char* value;  // nullptr: refused with ORA-03001
  } cases[] = {
      {"9223372036854775807 + 1", nullptr},
      {"-9223372036854775807 - 2", nullptr},
      {"9223372036854775807 * 3", nullptr},
      {"-(-9223372036854775807 - 1)", nullptr},
      {"9223372036854775806 + 1", "9223372036854775807"},
      {"1000000000000 * 10000000000", "10000000000000000000000"},
      {"5000000000000000000 + 5000000000000000000", "10000000000000000000"},
  };
  // ora is cleared before each case because rows() sets it only when asked, and a refused case is
  // recognized by ora alone.
  for (const Case& c : cases) {
    ora = 0;
    const std::string got = rows(std::string("SELECT ") + c.expr + " FROM DUAL", &ora);
    if (c.value) EXPECT_EQ(c.value, got) << c.expr;
    else EXPECT_EQ(3001, ora) << c.expr << " gave " << got;
  }
}

TEST_F(DialectDb, CompoundQueryDescribesEachColumnFromEveryMember) {
  ASSERT_EQ(0, run("create table m (n number(4), s varchar2(5), l varchar2(40))"));
  // Each union column is described by its widest member. A is NULL in the first member and l
  // VARCHAR2(40) in the second, giving 40. B is s VARCHAR2(5) against an 11-character literal,
  // giving 11. C is 'NO' or 'YES' against 'X', giving 3.
  const std::string sql =
      "SELECT NULL A, s B, DECODE(n, 1, 'NO', 'YES') C FROM m UNION SELECT l, 'longer text', 'X' FROM m";
  DlStatement st;
  DlError err;
  ASSERT_EQ(0, dl_translate(sql.data(), sql.size(), &ses_, &st, &err)) << err.message;
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db_, st.sql.c_str(), -1, &s, nullptr));
  uint32_t want[] = {40, 11, 3};
  for (int c = 0; c < 3; ++c) {
    DlColType t;
    // A null name pointer is accepted when only the type is needed.
    dl_describe_column(&st, s, c, &t, nullptr);
    EXPECT_EQ(t.type, DL_T_VARCHAR2) << c;
    EXPECT_EQ(t.size, want[c]) << c;
  }
  sqlite3_finalize(s);
}

// The created column's SYSDATE default fills both rows, so both pass the not-null test and the
// comparison with the current SYSDATE. The DECODE turns the NULL row count into 'TABLE'. The
// union's second member contributes no rows, and ORDER BY 2, 3 sorts by schema, putting HR before
// SCOTT.
TEST_F(DialectDb, CatalogQueryShapes) {
  ASSERT_EQ(0, run("create table cat (owner varchar2(30), table_name varchar2(30), num_rows number, "
                   "created date default sysdate)"));
  ASSERT_EQ(0, run("insert into cat (owner, table_name, num_rows) values ('SCOTT', 'EMP', 3)"));
  ASSERT_EQ(0, run("insert into cat (owner, table_name) values ('HR', 'DEPT')"));
  EXPECT_EQ("2", rows("select count(*) from cat where created is not null and created <= sysdate"));
  EXPECT_EQ("<null>|HR|DEPT|TABLE|0;<null>|SCOTT|EMP|VIEW|3",
            rows("SELECT NULL \"TABLE_CAT\", T.OWNER \"TABLE_SCHEM\", T.TABLE_NAME \"TABLE_NAME\", "
                 "DECODE (T.NUM_ROWS, NULL, 'TABLE', 'VIEW') \"TABLE_TYPE\", NVL(T.NUM_ROWS, 0) \"N\" "
                 "FROM CAT T WHERE T.OWNER LIKE '%' AND 1 = 1 UNION SELECT NULL, 'X', 'Y', 'Z', 1 FROM DUAL WHERE 1 = 0 "
                 "ORDER BY 2, 3"));
  EXPECT_EQ("HR.DEPT;SCOTT.EMP", rows("select owner || '.' || table_name from cat order by 1"));
}

// A scalar subquery giving more than one row fails with 1427 while the statement runs, in the
// select list or in WHERE alike. One giving no row yields NULL. The correlated count sees one row
// for k = 1 and two for k = 2.
TEST_F(DialectDb, ScalarSubqueryGivesAtMostOneRow) {
  ASSERT_EQ(0, run("create table o (k number, v varchar2(5))"));
  ASSERT_EQ(0, run("insert into o values (1, 'a')"));
  ASSERT_EQ(0, run("insert into o values (2, 'b')"));
  ASSERT_EQ(0, run("insert into o values (2, 'c')"));
  EXPECT_EQ("a", rows("select (select v from o where k = 1) from dual"));
  EXPECT_EQ("<null>", rows("select (select v from o where k = 3) from dual"));
  int ora = 0;
  rows("select (select v from o where k = 2) from dual", &ora);
  EXPECT_EQ(1427, ora);
  rows("select k from o where v = (select v from o)", &ora);
  EXPECT_EQ(1427, ora);
  // correlated, one row each
  EXPECT_EQ("1|1;2|2;2|2", rows("select k, (select count(*) from o i where i.k = o.k) from o order by k"));
}

// CURRVAL before any NEXTVAL in the session fails with 8002. The sequence starts at 10, steps by 5
// and stops at 20, so the values are 10, 15, 20, and the next NEXTVAL fails with 8004. The cycling
// sequence gives one value per row of q (two rows), then wraps from 2 back to 1.
TEST_F(DialectDb, Sequences) {
  int ora = 0;
  rows("select s.currval from dual", &ora);
  EXPECT_EQ(8002, ora);
  ASSERT_EQ(0, run("create sequence s start with 10 increment by 5 maxvalue 20"));
  EXPECT_EQ(955, run("create sequence s"));
  ASSERT_EQ(0, run("create table q (id number)"));
  ASSERT_EQ(0, run("insert into q values (s.nextval)"));
  // A schema-qualified sequence name reaches the same sequence as the bare name, continuing from
  // 10 to 15.
  ASSERT_EQ(0, run("insert into q values (scott.s.nextval)"));
  EXPECT_EQ("10;15", rows("select id from q order by id"));
  EXPECT_EQ("15", rows("select s.currval from dual"));
  EXPECT_EQ("20", rows("select s.nextval from dual"));
  rows("select s.nextval from dual", &ora);
  EXPECT_EQ(8004, ora);
  ASSERT_EQ(0, run("create sequence c minvalue 1 maxvalue 2 cycle"));
  // q holds two rows at this point, so the query steps the sequence twice.
  EXPECT_EQ("1;2", rows("select c.nextval from q"));
  EXPECT_EQ("1", rows("select c.nextval from dual"));
  ASSERT_EQ(0, run("drop sequence s"));
  EXPECT_EQ(2289, run("drop sequence s"));
  rows("select nosuch.nextval from dual", &ora);
  EXPECT_EQ(2289, ora);
  EXPECT_EQ(4004, run("create sequence b minvalue 5 maxvalue 1"));
}

// Oracle steps a sequence once for each row, however many times the row
// names NEXTVAL; CURRVAL in that row gives the same number, wherever it
// stands.
TEST_F(DialectDb, SequencesStepOncePerRow) {
  // Tracing the cases, the sequence gives each row one number. Row one gets 1 and row two gets 2,
  // with CURRVAL in that row also 2 although it stands first. src then gives 3 to 5 and 6 to 8,
  // and the insert takes 9. The insert-select gives 10 to 12, and the update of the rows with a of
  // 1 and 2 gives 13 and 14.
  ASSERT_EQ(0, run("create sequence r"));
  ASSERT_EQ(0, run("create table sr (a number, b number, c number)"));
  ASSERT_EQ(0, run("create table src (k number)"));
  for (int k = 1; k <= 3; ++k) ASSERT_EQ(0, run("insert into src values (" + std::to_string(k) + ")"));
  const struct {
    const char* sql;
    const char* rows;  // of the query, or of sr once the DML ran
  } cases[] = {
      {"select r.nextval, r.nextval from dual", "1|1"},
      {"select r.currval, r.nextval, scott.r.nextval from dual", "2|2|2"},
      {"select r.nextval, r.currval from src", "3|3;4|4;5|5"},
      {"select r.nextval from src", "6;7;8"},
      {"insert into sr values (r.nextval, r.nextval, r.currval)", "9|9|9"},
      {"insert into sr (c, b, a) select r.currval, r.nextval, k from src", "1|10|10;2|11|11;3|12|12;9|9|9"},
      {"update sr set a = r.nextval, c = r.nextval where a < 3", "3|12|12;9|9|9;13|10|13;14|11|14"},
  };
  for (const auto& c : cases) {
    // Queries begin with 's' and are compared directly; the DML cases are run, and then the whole
    // of sr is listed in order of a and b.
    if (c.sql[0] == 's') {
      EXPECT_EQ(c.rows, rows(c.sql)) << c.sql;
      continue;
    }
    ASSERT_EQ(0, run(c.sql)) << c.sql;
    EXPECT_EQ(c.rows, rows("select a, b, c from sr order by a, b")) << c.sql;
  }
  // A row skipping one of them could not tell the next row's number from
  // its own: refused rather than answered wrong.
  for (const char* sql : {"select case when k > 1 then r.nextval end, r.nextval from src",
                          "select r.currval, nvl(k, r.nextval) from src",
                          "select decode(k, 1, 0, r.nextval), r.nextval from src"}) {
    // Making NEXTVAL conditional (CASE, NVL, DECODE) is refused with 3001 for every one of these
    // statements.
    int ora = 0;
    rows(sql, &ora);
    EXPECT_EQ(3001, ora) << sql;
  }
  // The refused statements consumed no numbers: CURRVAL is still the 14 the update took last.
  EXPECT_EQ("14", rows("select r.currval from dual"));
}

// SYSDATE prints in the stored form, nineteen characters: "YYYY-MM-DD HH24:MI:SS".
TEST_F(DialectDb, SysdateIsFixedPerStatementAndInRange) {
  std::string a = value("sysdate");
  ASSERT_EQ(19u, a.size()) << a;
  EXPECT_EQ("1", value("case when sysdate = sysdate then 1 else 0 end"));
  EXPECT_EQ("1", value("case when systimestamp >= sysdate then 1 else 0 end"));
  // SYSDATE sorts with stored dates
  EXPECT_EQ("1", value("case when sysdate > date '2020-01-01' then 1 else 0 end"));
  // The clock is read once in a statement, however many rows ask (4096 reads
  // of a microsecond clock would not all agree), and anew in the next one.
  ASSERT_EQ(0, run("create table sd (n number)"));
  ASSERT_EQ(0, run("insert into sd values (1)"));
  // Twelve doublings of one row give 2^12 = 4096 rows, all of which must see the same
  // SYSTIMESTAMP.
  for (int i = 0; i < 12; ++i) ASSERT_EQ(0, run("insert into sd select n from sd"));
  EXPECT_EQ("1", rows("select count(distinct to_char(systimestamp, 'HH24:MI:SS.FF6')) from sd"));
  // The next statement's clock must read strictly later than this one's microseconds, so the clock
  // is read anew in each statement.
  const std::string first = value("to_char(systimestamp, 'YYYY-MM-DD HH24:MI:SS.FF6')");
  EXPECT_EQ("1", rows("select count(*) from dual where to_char(systimestamp, 'YYYY-MM-DD HH24:MI:SS.FF6') > '" +
                      first + "'"));
}

TEST_F(DialectDb, AlterSessionChangesTheDateFormat) {
  // The format set here governs TO_CHAR and TO_DATE when no format is given, and it shows in the
  // very next query.
  ASSERT_EQ(0, run("alter session set nls_date_format = 'YYYY/MM/DD'"));
  EXPECT_EQ("2001/02/03", value("to_char(date '2001-02-03')"));
  EXPECT_EQ("2001-02-03 00:00:00", value("to_date('2001/02/03')"));
  // A format that does not parse is refused with 1821, and the earlier format stays.
  EXPECT_EQ(1821, run("alter session set nls_date_format = 'YYYY-ZZ'"));
  EXPECT_EQ(2248, run("alter session set sql_fancy = true"));
  // several pairs apply together, or none when one is wrong
  ASSERT_EQ(0, run("alter session set nls_language = american nls_date_format = 'DD.MM.YYYY'"));
  EXPECT_EQ("03.02.2001", value("to_char(date '2001-02-03')"));
  // The second pair names an unknown parameter, so the whole statement is refused with 2248. The
  // check just below shows the date format from the first pair was not applied either.
  EXPECT_EQ(2248, run("alter session set nls_date_format = 'YYYY' bogus = 1"));
  EXPECT_EQ("03.02.2001", value("to_char(date '2001-02-03')"));
}

// ----------------------------------------------------------- tables

TEST_F(DialectDb, ColumnRulesFollowOracle) {
  // Tracing the first row: CHAR(4) pads 'ab' to four characters. NUMBER(5,2) rounds 1.005 to 1.01,
  // decimally and half up. RAW(2) stores two bytes, printed as hex. Later, 1000 and 999.999 both
  // fail with 1438, since 999.999 rounds to 1000.00, beyond the five digits.
  ASSERT_EQ(0, run("create table t (id number(5) primary key, c char(4), v varchar2(3), "
                   "n number(5,2), d date, r raw(2), nc nvarchar2(2))"));
  ASSERT_EQ(0, run("insert into t (id, c, v, n, d, r) values (1, 'ab', 'xyz', 1.005, "
                   "to_date('2024-01-02', 'YYYY-MM-DD'), hextoraw('ABCD'))"));
  // CHAR is blank-padded; NUMBER(5,2) rounds to its scale
  EXPECT_EQ("ab  |xyz|1.01|2024-01-02 00:00:00|0xABCD",
            rows("select c, v, n, d, r from t where id = 1"));
  // CHAR compares with blank-padded semantics
  EXPECT_EQ("1", rows("select id from t where c = 'ab  '"));
  EXPECT_EQ("1", rows("select id from t where c = 'ab'"));
  // a DATE equals the TIMESTAMP of the same instant
  EXPECT_EQ("1", rows("select id from t where d = timestamp '2024-01-02 00:00:00'"));
  EXPECT_EQ("", rows("select id from t where d > timestamp '2024-01-02 00:00:00'"));
  // values that do not fit
  DlError err;
  // The message names the owner from the session's schema, the table and the column, with the
  // actual and allowed lengths.
  EXPECT_EQ(12899, run("insert into t (id, v) values (2, 'wxyz')", &err));
  EXPECT_STREQ("value too large for column \"SCOTT\".\"T\".\"V\" (actual: 4, maximum: 3)", err.message);
  // NVARCHAR2(2) counts characters: 'abc' is three and refused, while 'éé' is two characters in
  // four bytes and fits.
  EXPECT_EQ(12899, run("insert into t (id, nc) values (2, 'abc')"));
  EXPECT_EQ(0, run("insert into t (id, nc) values (2, 'éé')"));
  EXPECT_EQ(1438, run("insert into t (id, n) values (3, 1000)"));
  EXPECT_EQ(1438, run("insert into t (id, n) values (3, 999.999)"));
  EXPECT_EQ(1722, run("insert into t (id, n) values (3, 'abc')"));
  // Text converted to a number ignores surrounding blanks, as TO_NUMBER does.
  EXPECT_EQ(0, run("insert into t (id, n) values (3, ' 12.5 ')"));
  EXPECT_EQ("12.5", rows("select n from t where id = 3"));
  // text into DATE converts with the session's format, as Oracle's implicit conversion
  EXPECT_EQ(0, run("insert into t (id, d) values (4, '05-MAR-24')"));
  EXPECT_EQ("2024-03-05 00:00:00", rows("select d from t where id = 4"));
  // and so does a string compared with a DATE column
  EXPECT_EQ("4", rows("select id from t where d = '05-MAR-24'"));
  EXPECT_EQ("4", rows("select id from t where d > '01-MAR-24' and d < '10-MAR-24'"));
  EXPECT_EQ(1861, run("insert into t (id, d) values (5, '2024-03-05 x')"));
  // Text that is not hexadecimal cannot go into a RAW column and is refused with 1465.
  EXPECT_EQ(1465, run("insert into t (id, r) values (5, 'xyz')"));
  EXPECT_EQ(0, run("update t set c = 'z', n = 2.555 where id = 1"));
  EXPECT_EQ("z   |2.56", rows("select c, n from t where id = 1"));
  EXPECT_EQ(1400, run("insert into t (id, v) values (null, 'a')", &err));
  // Inserting id 1 a second time violates the primary key, mapped to Oracle error 1.
  EXPECT_EQ(1, run("insert into t (id) values (1)", &err));
  // the empty string is NULL in inserted values
  EXPECT_EQ(0, run("insert into t (id, v) values (6, '')"));
  EXPECT_EQ("6", rows("select id from t where v is null and id = 6"));
}

// A CHAR is padded by its whole length: a NUL inside the value neither
// ends it nor hides the characters after it.
TEST_F(DialectDb, CharPadsValuesHoldingANul) {
  // The NUL is kept as a character in each of the three CHAR types, so every value pads to its
  // full length of four. 'a', NUL, 'b' becomes "a#b " once the NUL is replaced.
  ASSERT_EQ(0, run("create table cz (id number, c char(4), cc char(4 char), n nchar(4))"));
  ASSERT_EQ(0, run("insert into cz values (1, 'a'||chr(0)||'b', 'a'||chr(0)||'b', 'a'||chr(0)||'b')"));
  ASSERT_EQ(0, run("insert into cz values (2, chr(0), chr(0), chr(0))"));
  EXPECT_EQ("a#b |4|a#b |4|a#b |4;#   |4|#   |4|#   |4",
            rows("select replace(c, chr(0), '#'), length(c), replace(cc, chr(0), '#'), length(cc), "
                 "replace(n, chr(0), '#'), length(n) from cz order by id"));
}

// The columns of a table of the test's database, as the statement layer
// hands them to the translation.
int db_table_columns(void* ctx, const std::string&, const std::string& table,
                     std::vector<std::pair<std::string, std::string>>* out) {
  // The table-columns hook for the session. It lists a table's columns with their declared types
  // from the test database; the schema argument is not used. It returns -1 when the query cannot
  // be prepared, 0 when the table has no columns (unknown), and 1 otherwise.
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(static_cast<sqlite3*>(ctx), "SELECT name, type FROM pragma_table_info(?1)", -1, &s,
                         nullptr) != SQLITE_OK)
    return -1;
  // SQLITE_TRANSIENT makes SQLite copy the name, since the string belongs to the caller.
  sqlite3_bind_text(s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(s) == SQLITE_ROW)
    out->emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                      reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
  sqlite3_finalize(s);
  // An unknown table yields no rows and so returns 0, leaving out empty.
  return out->empty() ? 0 : 1;
}

// An INSERT ... VALUES marks the placeholders that are whole values of a
// NUMBER column with a precision, and gives a second text that leaves their
// rounding out (and only theirs); none when it has no such placeholder.
// Run with integers and NULLs, the two texts store the same and fail alike.
TEST_F(DialectDb, InsertGivesATextWithoutTheRoundingOfWholeNumberBinds) {
  // The hook lets the translation learn each target column's declared type, which decides which
  // values are wrapped in ORA_NUM_FIX.
  ses_.table_columns = db_table_columns;
  ses_.table_columns_ctx = db_;
  // k has scale 0, a scale 2 and c scale -2; d has no precision, and s is text.
  ASSERT_EQ(0, run("create table n (k number(10), a number(10,2), c number(5,-2), d number, s varchar2(10))"));
  const struct {
    const char* oracle;
    const char* sql;
    const char* unrounded;  // "" none
    // The marks have one character per bind: 'r' for a bind that is the whole value of a column
    // with a precision and a scale of zero or more, '.' for any other.
    const char* marks;      // per placeholder, 'r' rounded as a whole
  } cases[] = {
      {"insert into n values (:1, :2, :3, :4, :5)",
       "INSERT INTO main.\"N\" VALUES (ORA_NUM_FIX(?1, 0), ORA_NUM_FIX(?2, 2), ORA_NUM_FIX(?3, -2), ?4, ?5)",
       "INSERT INTO main.\"N\" VALUES (?1, ?2, ORA_NUM_FIX(?3, -2), ?4, ?5)", "rr..."},
      {"insert into n (s, a, d) values (:s, :a, :d)",
       "INSERT INTO main.\"N\" (\"S\", \"A\", \"D\") VALUES (?1, ORA_NUM_FIX(?2, 2), ?3)",
       "INSERT INTO main.\"N\" (\"S\", \"A\", \"D\") VALUES (?1, ?2, ?3)", ".r."},
      {"insert into n (k, a, c) values (:1 + 1, :2, 5)",
       "INSERT INTO main.\"N\" (\"K\", \"A\", \"C\") VALUES (ORA_NUM_FIX(ORA_ADD(?1, 1), 0), ORA_NUM_FIX(?2, 2), "
       "ORA_NUM_FIX(5, -2))",
       "INSERT INTO main.\"N\" (\"K\", \"A\", \"C\") VALUES (ORA_NUM_FIX(ORA_ADD(?1, 1), 0), ?2, ORA_NUM_FIX(5, -2))",
       ".r"},
      {"insert into n (k) values (7)", "INSERT INTO main.\"N\" (\"K\") VALUES (ORA_NUM_FIX(7, 0))", "", ""},
      {"insert into n (d, s) values (:1, :2)", "INSERT INTO main.\"N\" (\"D\", \"S\") VALUES (?1, ?2)", "", ".."},
      {"insert into n (k, a) select :1, :2 from dual", nullptr, "", ".."},
      {"update n set k = :1, a = :2", "UPDATE main.\"N\" SET \"K\" = ORA_NUM_FIX(?1, 0), \"A\" = ORA_NUM_FIX(?2, 2)", "",
       ".."},
  };
  // The SQL is checked only where a case gives it. The unrounded text and the marks are checked
  // for every case. An INSERT ... SELECT and an UPDATE give no unrounded text and mark nothing.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.oracle);
    DlStatement st;
    DlError err;
    ASSERT_EQ(0, dl_translate(k.oracle, std::strlen(k.oracle), &ses_, &st, &err)) << err.message;
    if (k.sql) {
      EXPECT_EQ(k.sql, st.sql);
    }
    EXPECT_EQ(k.unrounded, st.unrounded_sql);
    std::string marks;
    // The marks are rebuilt from each bind's rounded flag in bind order.
    for (const DlBind& b : st.binds) marks += b.rounded ? 'r' : '.';
    EXPECT_EQ(k.marks, marks);
  }

  // A statement writing all four numeric columns from binds. Its two texts are compared by storing
  // rows of integers and NULLs through each.
  DlStatement st;
  DlError err;
  const std::string ins = "insert into n (k, a, c, d) values (:1, :2, :3, :4)";
  ASSERT_EQ(0, dl_translate(ins.data(), ins.size(), &ses_, &st, &err));
  ASSERT_FALSE(st.unrounded_sql.empty());
  // Runs one text with the row (nullptr: NULL); the stored row or the error.
  auto insert = [&](const std::string& sql, const std::vector<const char*>& row) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr)) << sqlite3_errmsg(db_);
    for (size_t i = 0; i < row.size(); ++i) {
      // Values are bound as 64-bit integers parsed in base ten, so they reach SQLite as integers,
      // not text.
      if (row[i]) sqlite3_bind_int64(s, static_cast<int>(i + 1), std::strtoll(row[i], nullptr, 10));
      else sqlite3_bind_null(s, static_cast<int>(i + 1));
    }
    std::string out;
    if (sqlite3_step(s) != SQLITE_DONE) {
      DlError e;
      dl_map_sqlite_error(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_), &e);
      out = "ORA-" + std::to_string(e.code) + " " + e.message;
    }
    sqlite3_finalize(s);
    if (out.empty()) {
      // quote() tells an integer from a real of the same value.
      EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db_, "SELECT quote(K) || ' ' || quote(A) || ' ' || quote(C) || ' ' || "
                                                   "quote(D) FROM N", -1, &s, nullptr));
      // quote() prints an integer without a decimal point and a real with one, so the two texts
      // must agree on storage class as well as value.
      if (sqlite3_step(s) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      sqlite3_finalize(s);
    }
    EXPECT_EQ(0, run("delete from n"));
    return out;
  };
  // The rows sit at the edges of the columns. -9999999999 has ten digits and fits NUMBER(10).
  // 99999999 fills the eight whole digits of NUMBER(10,2). -999900 fits the seven digits
  // NUMBER(5,-2) allows. 12345678901, 123456789 and 12345678 each exceed their column by one
  // digit, and 1250 in c is stored as 1300.
  const std::vector<const char*> values[] = {
      {"1", "2", "300", "4"},
      {nullptr, nullptr, nullptr, nullptr},
      {"-9999999999", "-99999999", "-999900", "12345678901234"},
      {"0", "99999999", "1250", nullptr},
      {"12345678901", "0", "0", "0"},
      {"1", "123456789", "0", "0"},
      {"1", "0", "12345678", "0"},
  };
  for (const auto& row : values) {
    const std::string rounded = insert(st.sql, row);
    // The result is never empty: it is either the stored row or an error text, and the unrounded
    // text must give the same.
    EXPECT_NE("", rounded);
    EXPECT_EQ(rounded, insert(st.unrounded_sql, row));
  }
}

// A negative scale rounds whole numbers as it rounds fractions, half away
// from zero, however the value arrives: a bound integer or text of an
// INSERT, and an UPDATE (its trigger).
TEST_F(DialectDb, NegativeScaleRoundsWholeNumbers) {
  // A scale of -2 rounds to hundreds, half away from zero: 1250 gives 1300, 1249 gives 1200, 50
  // gives 100 and 49 gives 0. Text values are converted first: '12.5' gives 0 and '1250.5' gives
  // 1300.
  ses_.table_columns = db_table_columns;
  ses_.table_columns_ctx = db_;
  ASSERT_EQ(0, run("create table h (c number(5,-2))"));
  const struct {
    const char* value;  // bound as an integer, or as text when quoted
    const char* c;      // stored in C, quote()d
  } cases[] = {
      {"1250", "1300"},   {"1249", "1200"},  {"-1250", "-1300"}, {"-1249", "-1200"}, {"1200", "1200"},
      {"49", "0"},        {"50", "100"},     {"0", "0"},         {"'1250'", "1300"}, {"'-1249'", "-1200"},
      {"'12.5'", "0"},    {"'1250.5'", "1300"},
  };
  DlStatement ins, upd;
  DlError err;
  const std::string i = "insert into h (c) values (:1)", u = "update h set c = :1";
  ASSERT_EQ(0, dl_translate(i.data(), i.size(), &ses_, &ins, &err)) << err.message;
  ASSERT_EQ(0, dl_translate(u.data(), u.size(), &ses_, &upd, &err)) << err.message;
  auto stored = [&](const DlStatement& st, const char* value) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db_, st.sql.c_str(), -1, &s, nullptr)) << sqlite3_errmsg(db_);
    // A value written with quotes is bound as text without them, skipping the first character and
    // taking the length minus two; any other value is bound as an integer.
    if (value[0] == '\'') sqlite3_bind_text(s, 1, value + 1, static_cast<int>(std::strlen(value)) - 2, SQLITE_TRANSIENT);
    else sqlite3_bind_int64(s, 1, std::strtoll(value, nullptr, 10));
    EXPECT_EQ(SQLITE_DONE, sqlite3_step(s)) << sqlite3_errmsg(db_);
    sqlite3_finalize(s);
    std::string out;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db_, "SELECT quote(C) FROM H", -1, &s, nullptr));
    if (sqlite3_step(s) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    return out;
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.value);
    EXPECT_EQ(k.c, stored(ins, k.value));
    // The UPDATE has no WHERE clause and needs a row to change. After the insert's result is
    // checked, the row is reset to 0 and then updated through the translated UPDATE.
    ASSERT_EQ(0, run("update h set c = 0"));
    EXPECT_EQ(k.c, stored(upd, k.value));
    // The table is emptied, so the next value's INSERT result shows only that value.
    ASSERT_EQ(0, run("delete from h"));
  }
}

// A whole number fits NUMBER(p, s) when it has at most p - s digits, counted
// exactly at every precision (a double would call 10^18 - 1 too long), and
// goes in as the integer it is, whatever the scale.
TEST_F(DialectDb, WholeNumbersFitTheirPrecisionDigitForDigit) {
  // The whole-digit limit is p - s. NUMBER(5,2) allows three digits, so 999 fits and 1000 is
  // refused. NUMBER(3,3) allows none, so only 0 fits. 999999999999999999, eighteen nines, must fit
  // NUMBER(18); 9007199254740993 is 2^53 + 1, which a double cannot hold, and must come back digit
  // for digit.
  const struct {
    const char* type;
    const char* value;
    int code;  // 0: stored as given
  } cases[] = {
      {"number(1)", "9", 0},
      {"number(1)", "-9", 0},
      {"number(1)", "10", 1438},
      {"number(2)", "99", 0},
      {"number(2)", "-100", 1438},
      {"number(9)", "999999999", 0},
      {"number(9)", "1000000000", 1438},
      {"number(10)", "9999999999", 0},
      {"number(10)", "-10000000000", 1438},
      {"number(17)", "99999999999999999", 0},
      {"number(17)", "100000000000000000", 1438},
      {"number(18)", "999999999999999999", 0},
      {"number(18)", "-999999999999999999", 0},
      {"number(18)", "1000000000000000000", 1438},
      {"number(18)", "9007199254740993", 0},
      {"number(19)", "9223372036854775807", 0},
      {"number(5,2)", "999", 0},
      {"number(5,2)", "1000", 1438},
      {"number(5,2)", "-999", 0},
      {"number(3,3)", "0", 0},
      {"number(3,3)", "1", 1438},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.type) + " " + k.value);
    // Every case makes its own table, so each type is tested on a fresh column.
    ASSERT_EQ(0, run(std::string("create table w (n ") + k.type + ")"));
    EXPECT_EQ(k.code, run(std::string("insert into w (n) values (") + k.value + ")"));
    // TO_CHAR of a stored value must equal the literal exactly; a refused insert leaves the table
    // empty.
    EXPECT_EQ(k.code ? "" : k.value, rows("select to_char(n) from w"));
    // NULL is accepted by every column, so the count is two after an accepted value and one after
    // a refused one.
    EXPECT_EQ(0, run("insert into w (n) values (null)"));
    EXPECT_EQ(k.code ? "1" : "2", rows("select count(*) from w"));
    // Dropping the table lets the next case make w again with another type.
    ASSERT_EQ(0, run("drop table w"));
  }
}

// ORA-12899 names the owner of the table, which is the schema the table was
// made or altered in, not the user who made it.
TEST_F(DialectDb, ColumnTooLongNamesTheTablesOwner) {
  // HR is attached as a second schema so that tables can be made and altered there while the
  // session's user is still SCOTT.
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(db_, "ATTACH ':memory:' AS \"HR\"", nullptr, nullptr, nullptr));
  // The table is made in HR and the NVARCHAR2 column is added there later. The messages must name
  // HR for both, while the table made in the session's own schema names SCOTT.
  ASSERT_EQ(0, run("create table hr.x (s varchar2(2), r raw(1))"));
  ASSERT_EQ(0, run("alter table hr.x add (t nvarchar2(1))"));
  ASSERT_EQ(0, run("create table y (s varchar2(2))"));
  const struct {
    const char* insert;
    const char* message;
  } cases[] = {
      {"insert into hr.x (s) values ('abc')", "value too large for column \"HR\".\"X\".\"S\" (actual: 3, maximum: 2)"},
      {"insert into hr.x (r) values (hextoraw('0102'))",
       "value too large for column \"HR\".\"X\".\"R\" (actual: 2, maximum: 1)"},
      {"insert into hr.x (t) values ('ab')", "value too large for column \"HR\".\"X\".\"T\" (actual: 2, maximum: 1)"},
      {"insert into y (s) values ('abc')", "value too large for column \"SCOTT\".\"Y\".\"S\" (actual: 3, maximum: 2)"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.insert);
    DlError err;
    EXPECT_EQ(12899, run(k.insert, &err));
    EXPECT_STREQ(k.message, err.message);
  }
}

// A RENAME of a table or of a column leaves ORA-12899 naming the table and
// the column by their names after it, in a table made now as in one made
// by an earlier version (its stored text below); the rules work on.
TEST_F(DialectDb, RenamesReachTheNamesInColumnRules) {
  // t is made now. OLD is made directly in SQLite with the stored text of an earlier version, its
  // checks naming SCOTT, OLD and each column as literals. Every rename below must update those
  // names in both kinds of table.
  ASSERT_EQ(0, run("create table t (s varchar2(2), r raw(1), n number(2), c char(2 char))"));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(db_,
                                    "CREATE TABLE \"OLD\" (\"S\" VARCHAR2(2) CHECK (ORA_CHK_LEN(\"S\", 2, 0, 'SCOTT', "
                                    "'OLD', 'S')), \"R\" RAW BLOB(1) CHECK (ORA_CHK_RAW(\"R\", 1, 'SCOTT', 'OLD', 'R')))",
                                    nullptr, nullptr, nullptr));
  // The last rename gives a column a name holding a quote, which must come through intact in the
  // message.
  for (const char* ddl : {"alter table t rename column s to s2", "alter table t rename to t2", "rename old to old2",
                          "alter table old2 rename column s to s3", "alter table t2 rename column r to \"r'2\""})
    ASSERT_EQ(0, run(ddl)) << ddl;
  const struct {
    const char* insert;
    const char* message;
  } cases[] = {
      {"insert into t2 (s2) values ('abc')", "\"SCOTT\".\"T2\".\"S2\" (actual: 3, maximum: 2)"},
      {"insert into t2 (\"r'2\") values (hextoraw('0102'))", "\"SCOTT\".\"T2\".\"r'2\" (actual: 2, maximum: 1)"},
      {"insert into t2 (c) values ('abc')", "\"SCOTT\".\"T2\".\"C\" (actual: 3, maximum: 2)"},
      {"insert into old2 (s3) values ('abc')", "\"SCOTT\".\"OLD2\".\"S3\" (actual: 3, maximum: 2)"},
      {"insert into old2 (r) values (hextoraw('0102'))", "\"SCOTT\".\"OLD2\".\"R\" (actual: 2, maximum: 1)"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.insert);
    DlError err;
    EXPECT_EQ(12899, run(k.insert, &err));
    EXPECT_EQ(std::string("value too large for column ") + k.message, err.message);
  }
  EXPECT_EQ(1438, run("insert into t2 (n) values (100)"));
  EXPECT_EQ(1722, run("insert into t2 (n) values ('x')"));
  // A valid row still goes in after the renames. The CHAR(2 CHAR) column pads é to two characters,
  // so it prints followed by one blank.
  ASSERT_EQ(0, run("insert into t2 values ('ab', hextoraw('01'), 99, '\xC3\xA9')"));
  EXPECT_EQ("ab|0x01|99|\xC3\xA9 ", rows("select s2, \"r'2\", n, c from t2"));
  // A rename SQLite refuses changes nothing.
  EXPECT_NE(0, run("alter table t2 rename column nope to n2"));
  // The refused rename left the table and its one row as they were.
  EXPECT_EQ("1", rows("select count(*) from t2"));
}

// The triggers that round a column follow a RENAME of its table or of the
// column, in the session's schema as in another: the column drops after,
// a table made under an old name gets triggers of its own, and the renamed
// columns round on.
TEST_F(DialectDb, RenamesKeepTheRoundingTriggersOfTheirColumns) {
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(db_, "ATTACH ':memory:' AS \"HR\"", nullptr, nullptr, nullptr));
  // The renames move columns and tables in both schemas. The added column m and the renamed
  // columns must still be rounded by their triggers afterwards.
  for (const char* ddl : {"create table t (id number, n number(5,2), d date, c char(3))",
                          "alter table t add (m number(4,1))", "alter table t rename column n to n2",
                          "alter table t rename to t2", "rename t2 to t3", "alter table t3 rename column d to d2",
                          "create table hr.h (id number, n number(3,1))", "alter table hr.h rename column n to n2",
                          "alter table hr.h rename to h2"})
    ASSERT_EQ(0, run(ddl)) << ddl;
  // n2 1.234 rounds to 1.23, m 1.25 to 1.3, and the UPDATE's 2.345 to 2.35 through the update
  // trigger. In HR, NUMBER(3,1) rounds 1.25 to 1.3.
  for (const char* dml : {"insert into t3 (id, n2, m, c) values (1, 1.234, 1.25, 'a')",
                          "insert into t3 (id, n2) values (2, 0)", "update t3 set n2 = 2.345 where id = 2",
                          "insert into hr.h2 values (1, 1.25)"})
    ASSERT_EQ(0, run(dml)) << dml;
  EXPECT_EQ("1|1.23|1.3|a  ;2|2.35|<null>|<null>", rows("select id, n2, m, c from t3 order by id"));
  EXPECT_EQ("1.3", rows("select n2 from hr.h2"));
  // EXPECT rather than ASSERT lets each step be tried. The old names are reused by new tables,
  // which get their own triggers. Dropping the renamed columns and then t3 must succeed, and the
  // new t and hr.h must round: 1.235 gives 1.24.
  for (const char* ddl : {"create table t (n number(5,2))", "create table t2 (n2 number(5,2), d2 date)",
                          "create table hr.h (n number(3,1))", "alter table t3 drop column n2",
                          "alter table t3 drop (d2, c)", "alter table hr.h2 drop column n2", "drop table t3",
                          "insert into t values (1.235)", "insert into hr.h values (1.25)"})
    EXPECT_EQ(0, run(ddl)) << ddl;
  EXPECT_EQ("1.24", rows("select n from t"));
  EXPECT_EQ("1.3", rows("select n from hr.h"));
}

// A value bound to a statement as SQLite takes it.
struct Bound {
  // Holds one value to bind: type picks which of i, d or s is used.
  int type;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
  int64_t i = 0;
  double d = 0;
  std::string s;
  // Builds a label for failure messages. Reals print with seventeen significant digits, so
  // neighbouring doubles produced by nextafter read differently.
  std::string label() const {
    char buf[64];
    switch (type) {
      case SQLITE_INTEGER: return std::to_string(i);
      case SQLITE_FLOAT: std::snprintf(buf, sizeof buf, "%.17g (real)", d); return buf;
      case SQLITE_TEXT: return "'" + s + "'";
      case SQLITE_BLOB: return "blob of " + std::to_string(s.size());
      default: return "NULL";
    }
  }
  // Always binds parameter 1, the only placeholder in each statement of
  // ColumnRulesJudgeAsTheRulesOfEarlierTables.
  void bind(sqlite3_stmt* st) const {
    switch (type) {
      case SQLITE_INTEGER: sqlite3_bind_int64(st, 1, i); break;
      case SQLITE_FLOAT: sqlite3_bind_double(st, 1, d); break;
      // Text and blobs are bound with their exact length, so bytes that are not valid UTF-8 and
      // embedded NULs go through unchanged.
      case SQLITE_TEXT: sqlite3_bind_text(st, 1, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT); break;
      case SQLITE_BLOB: sqlite3_bind_blob(st, 1, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT); break;
      default: sqlite3_bind_null(st, 1);
    }
  }
};

// A column's rules, as made now, accept and refuse every value exactly as
// the rules of a table made by an earlier version, which kept a check
// function per column (the stored text below is theirs): by the same error
// and message, on INSERT and on UPDATE, storing the same. The values go to
// either side of every limit: the largest number of each precision and
// scale, a double's step around it and around the half unit that rounds up
// to the limit, 2^63, 1E126, text, dates and blobs in
// number columns, numbers in text columns, characters of several bytes.
TEST_F(DialectDb, ColumnRulesJudgeAsTheRulesOfEarlierTables) {
  const struct {
    const char* name;
    const char* type;
    const char* old_check;
    // p is -1 for columns that are not NUMBER, which skips the numeric limit values. p 0 is a
    // NUMBER without a precision, whose limits are not generated.
    int p, s;  // a NUMBER's precision and scale (p 0: none), else -1
  } cols[] = {
      {"N1", "number(1)", "ORA_CHK_NUM(\"N1\", 1, 0, 1)", 1, 0},
      {"N5_2", "number(5,2)", "ORA_CHK_NUM(\"N5_2\", 5, 2, 1)", 5, 2},
      {"N5_M2", "number(5,-2)", "ORA_CHK_NUM(\"N5_M2\", 5, -2, 1)", 5, -2},
      {"N2_5", "number(2,5)", "ORA_CHK_NUM(\"N2_5\", 2, 5, 1)", 2, 5},
      {"N10", "number(10)", "ORA_CHK_NUM(\"N10\", 10, 0, 1)", 10, 0},
      {"N15_3", "number(15,3)", "ORA_CHK_NUM(\"N15_3\", 15, 3, 1)", 15, 3},
      {"N16", "number(16)", "ORA_CHK_NUM(\"N16\", 16, 0, 1)", 16, 0},
      {"N17_1", "number(17,1)", "ORA_CHK_NUM(\"N17_1\", 17, 1, 1)", 17, 1},
      {"N18", "number(18)", "ORA_CHK_NUM(\"N18\", 18, 0, 1)", 18, 0},
      {"N18_20", "number(18,-20)", "ORA_CHK_NUM(\"N18_20\", 18, -20, 1)", 18, -20},
      {"N19", "number(19)", "ORA_CHK_NUM(\"N19\", 19, 0, 1)", 19, 0},
      {"N20_2", "number(20,2)", "ORA_CHK_NUM(\"N20_2\", 20, 2, 1)", 20, 2},
      {"N38", "integer", "ORA_CHK_NUM(\"N38\", 38, 0, 1)", 38, 0},
      {"N38_10", "number(38,10)", "ORA_CHK_NUM(\"N38_10\", 38, 10, 1)", 38, 10},
      {"N3_1", "number(3,1)", "ORA_CHK_NUM(\"N3_1\", 3, 1, 1)", 3, 1},
      {"N4_4", "number(4,4)", "ORA_CHK_NUM(\"N4_4\", 4, 4, 1)", 4, 4},
      {"N12_2", "number(12,2)", "ORA_CHK_NUM(\"N12_2\", 12, 2, 1)", 12, 2},
      {"N14_M3", "number(14,-3)", "ORA_CHK_NUM(\"N14_M3\", 14, -3, 1)", 14, -3},
      {"N18_17", "number(18,17)", "ORA_CHK_NUM(\"N18_17\", 18, 17, 1)", 18, 17},
      {"N21_M1", "number(21,-1)", "ORA_CHK_NUM(\"N21_M1\", 21, -1, 1)", 21, -1},
      {"N30_15", "number(30,15)", "ORA_CHK_NUM(\"N30_15\", 30, 15, 1)", 30, 15},
      {"N38_38", "number(38,38)", "ORA_CHK_NUM(\"N38_38\", 38, 38, 1)", 38, 38},
      {"N1_M84", "number(1,-84)", "ORA_CHK_NUM(\"N1_M84\", 1, -84, 1)", 1, -84},
      {"N", "number", "ORA_CHK_NUM(\"N\", 0, 0, 1)", 0, 0},
      {"F", "float", "ORA_CHK_NUM(\"F\", 0, 0, 1)", 0, 0},
      {"BF", "binary_float", "ORA_CHK_NUM(\"BF\", 0, 0)", -1, 0},
      {"BD", "binary_double", "ORA_CHK_NUM(\"BD\", 0, 0)", -1, 0},
      {"V", "varchar2(3)", "ORA_CHK_LEN(\"V\", 3, 0, 'SCOTT', 'T', 'V')", -1, 0},
      {"VC", "varchar2(3 char)", "ORA_CHK_LEN(\"VC\", 3, 1, 'SCOTT', 'T', 'VC')", -1, 0},
      {"C", "char(3)", "ORA_CHK_LEN(\"C\", 3, 0, 'SCOTT', 'T', 'C')", -1, 0},
      {"CC", "char(3 char)", "ORA_CHK_LEN(\"CC\", 3, 1, 'SCOTT', 'T', 'CC')", -1, 0},
      {"NV", "nvarchar2(3)", "ORA_CHK_LEN(\"NV\", 3, 1, 'SCOTT', 'T', 'NV')", -1, 0},
      {"NC", "nchar(3)", "ORA_CHK_LEN(\"NC\", 3, 1, 'SCOTT', 'T', 'NC')", -1, 0},
      {"V4000", "varchar2(4000)", "ORA_CHK_LEN(\"V4000\", 4000, 0, 'SCOTT', 'T', 'V4000')", -1, 0},
      {"R", "raw(3)", "ORA_CHK_RAW(\"R\", 3, 'SCOTT', 'T', 'R')", -1, 0},
  };

  // The values: every column's limits, and what no column's type expects.
  std::vector<Bound> values = {{SQLITE_NULL}};
  // Adds one integer value; its real and text fields stay zero and empty.
  const auto add_int = [&](int64_t i) { values.push_back({SQLITE_INTEGER, i}); };
  // Each call adds six values: the number, its negative, and for each of the two the next double
  // above and below, to test just inside and just outside a limit.
  const auto add_real = [&](double d) {
    for (double x : {d, -d}) {
      values.push_back({SQLITE_FLOAT, 0, x});
      values.push_back({SQLITE_FLOAT, 0, std::nextafter(x, HUGE_VAL)});
      values.push_back({SQLITE_FLOAT, 0, std::nextafter(x, -HUGE_VAL)});
    }
  };
  const auto add_text = [&](const std::string& t) { values.push_back({SQLITE_TEXT, 0, 0, t}); };
  // ten takes the values 10^0 to 10^18, and each gives ten - 1, ten and ten + 1 with their
  // negatives: 19 × 6 = 114 integers. The guard keeps the last increment from computing 10^19,
  // which exceeds int64.
  for (int64_t ten = 1, k = 0; k <= 18; ++k, ten = k <= 18 ? ten * 10 : ten)
    for (int64_t i : {ten - 1, ten, ten + 1}) {
      add_int(i);
      add_int(-i);
    }
  // 9999900 is the largest value of NUMBER(5,-2), 99999 hundreds. 9999949 rounds down to it, while
  // 9999950 rounds to 10000000, one digit too many. -9999951 rounds to -10000000.
  for (int64_t i : {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
                    std::numeric_limits<int64_t>::max() - 1, int64_t{9999900}, int64_t{9999949}, int64_t{9999950},
                    int64_t{-9999951}})
    add_int(i);
  // The numbers about the limits of the NUMBER columns, which the others
  // take alike: only the numbers' columns try them.
  const size_t general = values.size();
  // For each NUMBER with a precision, limit is 10^(p - s) and unit is 10^-s. For NUMBER(5,2) that
  // is 1000 and .01, adding 1000, the largest value 999.99 and the half step 999.995, which rounds
  // up to 1000. Each comes with its sign and its neighbouring doubles.
  for (const auto& c : cols) {
    if (c.p <= 0) continue;
    const double limit = std::pow(10.0, c.p - c.s), unit = std::pow(10.0, -c.s);
    for (double d : {limit, limit - unit, limit - unit / 2}) add_real(d);
  }
  // Values stored between general and limits are tried only on NUMBER columns; all other values
  // are tried on every column.
  const size_t limits = values.size();
  // 9223372036854775808.0 is 2^63. 9223372036854774784.0 is 2^63 - 1024, the largest double below
  // it, since doubles between 2^62 and 2^63 are 1024 apart. 0.5, 1.5 and 2.5 are exact halves for
  // rounding.
  for (double d : {1e126, 9.99999999999999e125, 9223372036854775808.0, 9223372036854774784.0, 0.5, 1.5, 2.5,
                   1e-130, 1e200})
    add_real(d);
  // The infinities and NaN are added alone, with no neighbours.
  for (double d : {HUGE_VAL, -HUGE_VAL, std::nan("")}) values.push_back({SQLITE_FLOAT, 0, d});
  for (const char* t : {"12", " 12.5 ", "abc", "1e5", "2024-01-02 00:00:00", "2024-01-02 00:00:00.000000",
                        "99999999999999999999999", "-1e126", "1e126", "9999999999.5", "10000000000", "+5", ".5",
                        "", "ab", "abcd", "\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9\xC3\xA9",
                        "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "a\xC3\xA9", "ABCDEF", "ABCDEF01", "zz", "abc "})
    add_text(t);
  // 4000 and 4001 bytes sit either side of VARCHAR2(4000).
  add_text(std::string(4000, 'x'));
  add_text(std::string(4001, 'x'));
  // 1999 x followed by a 2-byte character is 2001 bytes but 2000 characters.
  add_text(std::string(1999, 'x') + "\xC3\xA9");
  // 1334 bytes of 0xE2, each the lead byte of a 3-byte sequence with no continuation bytes, are
  // not valid UTF-8.
  add_text(std::string(1334, '\xE2'));  // not UTF-8
  // Blobs of 1, 3 and 4 bytes sit either side of RAW(3).
  for (size_t n : {1, 3, 4}) values.push_back({SQLITE_BLOB, 0, 0, std::string(n, '\x01')});

  // The table as made now, through the translation, and as made by an
  // earlier version: the same columns and triggers, the old checks.
  std::string create = "create table t (";
  // Builds the CREATE TABLE through the translation, with the columns in the order of cols.
  for (const auto& c : cols) create += std::string(c.name) + " " + c.type + ", ";
  // The loop leaves a trailing ", " after the last column, which is replaced by the closing
  // parenthesis.
  create.replace(create.size() - 2, 2, ")");
  ASSERT_EQ(0, run(create));
  sqlite3* old_db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(":memory:", &old_db));
  // The second connection gets the library through the same slot, so its check functions and
  // triggers resolve exactly as on db_.
  ASSERT_EQ(SQLITE_OK, dl_register(old_db, &slot_));
  std::string old_sql = "CREATE TABLE \"T\" (";
  {
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db_, "SELECT type FROM pragma_table_info('T')", -1, &st, nullptr));
    for (const auto& c : cols) {
      ASSERT_EQ(SQLITE_ROW, sqlite3_step(st));
      old_sql += std::string(&c == &cols[0] ? "" : ", ") + "\"" + c.name + "\" " +
                 reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) + " CHECK (" + c.old_check + ")";
    }
    sqlite3_finalize(st);
    old_sql += ")";
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(old_db, old_sql.c_str(), nullptr, nullptr, nullptr)) << sqlite3_errmsg(old_db);
    // Every trigger the translation made on db_ is copied to old_db, so the two tables differ only
    // in how each column is checked.
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db_, "SELECT sql FROM sqlite_master WHERE type = 'trigger'", -1, &st,
                                            nullptr));
    while (sqlite3_step(st) == SQLITE_ROW)
      ASSERT_EQ(SQLITE_OK, sqlite3_exec(old_db, reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), nullptr,
                                        nullptr, nullptr));
    sqlite3_finalize(st);
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db_, "SELECT sql FROM sqlite_master WHERE name = 'T'", -1, &st, nullptr));
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(st));
    // The stored text of the table made now must differ from the old text, so the comparison is
    // between two different rule forms and not the same text twice.
    EXPECT_STRNE(old_sql.c_str(), reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
  }

  // One side's statements on a column: what a statement with the value
  // does there, "ok" and the stored value, or SQLite's message
  // (ORA-nnnnn: ...).
  struct Side {
    // One side's statements on one column: an insert of the value, an update to it, a select of
    // every stored quote(), a delete of all rows, and an insert of a row of defaults.
    sqlite3* db;
    sqlite3_stmt *ins = nullptr, *upd = nullptr, *sel = nullptr, *del = nullptr, *blank = nullptr;
    void prepare(const std::string& col) {
      const std::string q = "\"" + col + "\"";
      const std::string texts[] = {"INSERT INTO T (" + q + ") VALUES (?1)", "UPDATE T SET " + q + " = ?1",
                                   "SELECT quote(" + q + ") FROM T", "DELETE FROM T", "INSERT INTO T DEFAULT VALUES"};
      sqlite3_stmt** sts[] = {&ins, &upd, &sel, &del, &blank};
      for (int i = 0; i < 5; ++i) EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, texts[i].c_str(), -1, sts[i], nullptr));
    }
    void finish() {
      for (sqlite3_stmt* st : {ins, upd, sel, del, blank}) sqlite3_finalize(st);
    }
    // Steps a statement and resets it, ignoring the result; used only for the delete and the
    // default insert.
    static void run(sqlite3_stmt* st) {
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    // Returns "ok" followed by each stored value after a successful step, or SQLite's message on
    // failure. Bindings are cleared after each use, so nothing from this value carries into the
    // next.
    std::string outcome(sqlite3_stmt* st, const Bound& v) {
      v.bind(st);
      std::string out = sqlite3_step(st) == SQLITE_DONE ? "ok" : sqlite3_errmsg(db);
      sqlite3_reset(st);
      sqlite3_clear_bindings(st);
      while (out == "ok" && sqlite3_step(sel) == SQLITE_ROW)
        out += std::string(" ") + reinterpret_cast<const char*>(sqlite3_column_text(sel, 0));
      sqlite3_reset(sel);
      return out;
    }
  };
  Side now_side{db_}, old_side{old_db};
  int refused = 0, passed = 0;
  for (const auto& c : cols) {
    SCOPED_TRACE(c.type);
    now_side.prepare(c.name);
    old_side.prepare(c.name);
    for (size_t n = 0; n < values.size(); ++n) {
      // Columns that are not NUMBER skip the NUMBER limit values.
      if (c.p < 0 && n >= general && n < limits) continue;
      const Bound& v = values[n];
      // Both tables are emptied, so the insert's result shows only the one row it wrote.
      for (Side* side : {&now_side, &old_side}) Side::run(side->del);
      const std::string now = now_side.outcome(now_side.ins, v);
      if (now != old_side.outcome(old_side.ins, v)) ADD_FAILURE() << "INSERT of " << v.label() << ": " << now;
      (now.compare(0, 2, "ok") == 0 ? passed : refused)++;
      // Before the update, each table is emptied and given one row of defaults, so the UPDATE,
      // which has no WHERE clause, changes exactly one row on both sides.
      for (Side* side : {&now_side, &old_side}) {
        Side::run(side->del);
        Side::run(side->blank);
      }
      const std::string upd = now_side.outcome(now_side.upd, v);
      if (upd != old_side.outcome(old_side.upd, v)) ADD_FAILURE() << "UPDATE to " << v.label() << ": " << upd;
    }
    now_side.finish();
    old_side.finish();
  }
  // Both sides saw values they take and values they refuse.
  EXPECT_GT(passed, 1000);
  // Counting only the inserts on the side made now, more than a thousand outcomes of each kind
  // show that the values reached both sides of the limits.
  EXPECT_GT(refused, 1000);
  sqlite3_close(old_db);
}

// NULL sorts after every value in ascending order and before every value in descending order. An
// explicit NULLS FIRST overrides this, here with the column given by position.
TEST_F(DialectDb, NullsSortAsInOracle) {
  ASSERT_EQ(0, run("create table s (a number)"));
  ASSERT_EQ(0, run("insert into s values (2)"));
  ASSERT_EQ(0, run("insert into s values (null)"));
  ASSERT_EQ(0, run("insert into s values (1)"));
  EXPECT_EQ("1;2;<null>", rows("select a from s order by a"));
  EXPECT_EQ("<null>;2;1", rows("select a from s order by a desc"));
  EXPECT_EQ("<null>;1;2", rows("select a from s order by 1 nulls first"));
}

// LIKE compares case by case, so 'a%' does not match 'Abc'. A double-quoted name is an identifier,
// never a string, so an unknown one fails with 904.
TEST_F(DialectDb, LikeIsCaseSensitiveAndNamesAreNotStrings) {
  ASSERT_EQ(0, run("create table l (a varchar2(10))"));
  ASSERT_EQ(0, run("insert into l values ('Abc')"));
  EXPECT_EQ("", rows("select a from l where a like 'a%'"));
  EXPECT_EQ("Abc", rows("select a from l where a like 'A%'"));
  int ora = 0;
  rows("select \"NOPE\" from l", &ora);
  EXPECT_EQ(904, ora);
}

// The five rows go in with a = 1 to 5 in that order. rownum < 3 gives the first two rows. In an
// ordered inline view, ROWNUM takes the sort's first rows, 5 and 4.
TEST_F(DialectDb, RownumAndRowid) {
  ASSERT_EQ(0, run("create table r (a number)"));
  for (int i = 1; i <= 5; ++i) ASSERT_EQ(0, run("insert into r values (" + std::to_string(i) + ")"));
  EXPECT_EQ("1;2", rows("select a from r where rownum < 3"));
  EXPECT_EQ("5;4", rows("select * from (select a from r order by a desc) where rownum <= 2"));
  EXPECT_EQ("1|1;2|2", rows("select rownum, a from r where rownum <= 2"));
  // ROWNUM numbers the rows before the sort: the first rows, then sorted
  // (taking the sort's first rows would answer 5;4;3).
  const struct {
    const char* sql;
    const char* rows;
  } limited_then_sorted[] = {
      {"select a from r where rownum <= 3 order by a desc", "3;2;1"},
      {"select * from r where rownum <= 3 order by 1 desc", "3;2;1"},
      {"select a x from r where a > 1 and rownum < 3 order by x desc nulls last", "3;2"},
      {"select r.a from r where rownum <= 2 order by r.a desc, 1", "2;1"},
      {"select * from (select a from r where rownum <= 3) order by a desc", "3;2;1"},
      {"select a from (select a from r where rownum <= 3 order by a desc) where rownum <= 2", "3;2"},
  };
  // Each case limits the rows first and sorts afterwards; the last case limits inside the view,
  // sorts, and limits again.
  for (const auto& c : limited_then_sorted) EXPECT_EQ(c.rows, rows(c.sql)) << c.sql;
  // A ROWID names its table: six letters, then the rowid's digits. It
  // finds its row again, as does the bare rowid's text; another table's
  // ROWID (or one that is no ROWID) finds none.
  const std::string rid = rows("select rowid from r where a = 3");
  // A ROWID is eighteen characters: six naming its table and twelve digits. Row 3's digits are
  // 000000000003.
  ASSERT_EQ(18u, rid.size());
  EXPECT_EQ("000000000003", rid.substr(6));
  ASSERT_EQ(0, run("create table r2 (a number)"));
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(0, run("insert into r2 values (" + std::to_string(i) + ")"));
  const std::string other = rows("select rowid from r2 where a = 3");
  // Another table's ROWID begins with different letters, which is why it finds no row in r.
  EXPECT_NE(rid.substr(0, 6), other.substr(0, 6));
  // The bare eighteen-digit form finds the row, as does the ROWID on either side of = or in an IN
  // list. Another table's ROWID and the text 'x' find nothing.
  const struct {
    std::string where, want;
  } finds[] = {
      {"rowid = '" + rid + "'", "3"},
      {"rowid = '000000000000000003'", "3"},
      {"rowid in ('" + other + "', '" + rid + "')", "3"},
      {"r.rowid = '" + rid + "' or rowid = '" + rid + "'", "3"},
      {"'" + rid + "' = rowid", "3"},
      {"rowid = '" + other + "'", ""},
      {"rowid in ('" + other + "')", ""},
      {"rowid = 'x'", ""},
      {"rowid <> '" + other + "' and a = 2", "2"},
  };
  for (const auto& f : finds) EXPECT_EQ(f.want, rows("select a from r where " + f.where)) << f.where;
  // r2 also has a row with rowid 3, but r's ROWID names r and so finds nothing in r2, bare or
  // through an alias.
  EXPECT_EQ("", rows("select a from r2 where rowid = '" + rid + "'"));
  EXPECT_EQ("0", rows("select count(*) from r2 x where x.rowid = '" + rid + "'"));
  // Each alias's ROWID is matched against its own table, so the join finds row 3 of r paired with
  // row 3 of r2.
  EXPECT_EQ("3", rows("select x.a from r x, r2 y where x.rowid = '" + rid + "' and y.rowid = '" + other + "'"));
  // rowid text sorts like the rowid
  EXPECT_EQ("000000000001;000000000002", rows("select substr(rowidtochar(rowid), 7) from r where a < 3 order by rowid"));
  // Sorting by the ROWID's text gives the same order as sorting by the rowid.
  EXPECT_EQ("1;2", rows("select a from r where a < 3 order by rowidtochar(rowid)"));
  // A ROWID inside an inline view names that view's table, not the block's.
  EXPECT_EQ("000000000003", rows("select substr(q.rid, 7) from r2, (select rowid rid from r where a = 3) q "
                                 "where r2.a = 1"));
  // A ROWID from a scalar subquery names the subquery's table, r, so it equals the ROWID read from
  // r directly.
  EXPECT_EQ(rid, rows("select (select rowid from r where a = 3) from r2 where a = 1"));
}

// ROWNUM is given to a row only once it passes: the first candidate is
// always ROWNUM 1, so a condition it fails holds for no row at all.
TEST_F(DialectDb, RownumConditionsTheFirstRowFails) {
  // ROWNUM counts only rows that have passed, so the next candidate is always numbered one more
  // than the rows kept. For "rownum != 3", rows 1 and 2 pass, and every later candidate would be
  // number 3 and fail, giving 1;2. Any condition row one fails, such as "rownum > 1", passes no
  // row at all.
  ASSERT_EQ(0, run("create table r (a number)"));
  for (int i = 1; i <= 4; ++i) ASSERT_EQ(0, run("insert into r values (" + std::to_string(i) + ")"));
  const struct {
    const char* sql;
    const char* rows;
  } cases[] = {
      {"select a, rownum from r where rownum > 1", ""},
      {"select a from r where rownum = 2", ""},
      {"select a from r where rownum >= 2", ""},
      {"select a from r where 1 < rownum", ""},
      {"select a from r where rownum <> 1", ""},
      {"select a from r where a > 1 and rownum > 1 order by a desc", ""},
      {"select count(*) from r where rownum > 1", "0"},
      {"select a from r where rownum > 0", "1;2;3;4"},
      {"select a from r where rownum >= 1 and rownum <= 2", "1;2"},
      {"select a from r where rownum != 3", "1;2"},
      {"select a from r where rownum = 1", "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rows, rows(c.sql)) << c.sql;
  int ora = 0;
  // An OR joining ROWNUM to another condition cannot be turned into a limit, so it is refused with
  // 3001.
  rows("select a from r where rownum > 1 or a = 2", &ora);
  EXPECT_EQ(3001, ora);
}

// Oracle pads the shorter side with blanks only when both sides are CHAR
// (a CHAR column, a text literal): a CHAR column against a VARCHAR2 one
// compares the padded value as it is.
TEST_F(DialectDb, BlankPaddedOnlyWhenBothSidesAreChar) {
  // c is CHAR(4) and c6 is CHAR(6). 'a' stores as "a   " in c, so it differs from v = 'a', while
  // row 3's v holds "c   ", the same four characters as c. Two CHAR values compare padded, so c
  // and c6 agree for rows 1 and 2. NOT IN over a set holding NULL yields no row.
  ASSERT_EQ(0, run("create table ct (n number, c char(4), v varchar2(10), c6 char(6))"));
  ASSERT_EQ(0, run("insert into ct values (1, 'a', 'a', 'a')"));
  ASSERT_EQ(0, run("insert into ct values (2, 'b ', 'b ', 'b')"));
  ASSERT_EQ(0, run("insert into ct values (3, 'c', 'c   ', 'x')"));
  ASSERT_EQ(0, run("insert into ct values (4, null, null, null)"));
  const struct {
    const char* sql;
    const char* rows;
  } cases[] = {
      {"select count(*) from dual where 'a ' = 'a'", "1"},
      {"select count(*) from dual where 'a' <> 'a  '", "0"},
      {"select count(*) from dual where 'a ' > 'a'", "0"},
      {"select n from ct where c = v", "3"},
      {"select n from ct where v = c", "3"},
      {"select n from ct where c <> v order by n", "1;2"},
      {"select n from ct where v <> c order by n", "1;2"},
      {"select n from ct where c = c6 order by n", "1;2"},
      {"select n from ct where c6 = c order by n", "1;2"},
      {"select n from ct where c = 'a'", "1"},
      {"select n from ct where c = 'a '", "1"},
      {"select n from ct where 'b' = c", "2"},
      {"select n from ct where v = 'a '", ""},
      {"select n from ct where c in ('a', 'b') order by n", "1;2"},
      {"select x.n, y.n from ct x join ct y on x.c = y.v order by 1", "3|3"},
      {"select x.n, y.n from ct x, ct y where x.c = y.c6 order by 1", "1|1;2|2"},
      {"select n from ct where c in (select v from ct) order by n", "3"},
      {"select n from ct where c not in (select v from ct where n < 4) order by n", "1;2"},
      {"select n from ct where c not in (select v from ct) order by n", ""},
      {"select n from ct where v in (select c from ct) order by n", "3"},
      {"select n from ct where c in (select c6 from ct) order by n", "1;2"},
      {"select n from ct where c6 not in (select c from ct where n < 4) order by n", "3"},
      {"select n from ct x where x.c in (select y.v from ct y where y.n = x.n) order by n", "3"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rows, rows(c.sql)) << c.sql;
}

// A text column compared with a number literal compares as numbers, as
// Oracle converts the column's values; a NUMBER column is unchanged.
TEST_F(DialectDb, NumberLiteralsCompareTextColumnsAsNumbers) {
  // s holds '002' in the row with n = 2, so s = 2 matches it as a number, while s = '2' compares
  // text and matches nothing. s > 2 matches only '10', since '1' and '002' are 1 and 2.
  ASSERT_EQ(0, run("create table nt (n number, s varchar2(10), c char(4))"));
  ASSERT_EQ(0, run("insert into nt values (1, '1', '1')"));
  ASSERT_EQ(0, run("insert into nt values (10, '10', '10')"));
  ASSERT_EQ(0, run("insert into nt values (2, '002', '2')"));
  const struct {
    const char* where;
    const char* rows;
  } cases[] = {
      {"s > 2", "10"},
      {"2 < s", "10"},
      {"s = 2", "2"},
      {"s = 2.0", "2"},
      {"s between 2 and 10", "2;10"},
      {"s <> 1", "2;10"},
      {"c = 10", "10"},
      {"c >= 2", "2;10"},
      {"n > 1.5", "2;10"},
      {"n = 10", "10"},
      {"s = '10'", "10"},
      {"s = '2'", ""},
      {"s in (2, 10)", "2;10"},
      {"s not in (1, 2)", "10"},
      {"c in (10, 2.0)", "2;10"},
      {"n in (1, 2)", "1;2"},
      {"s in ('2', '10')", "10"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.rows, rows(std::string("select n from nt where ") + c.where + " order by n")) << c.where;
}

// A grouped block gives a row per group: what its select list names outside
// aggregates must be grouped, as Oracle checks before it runs.
TEST_F(DialectDb, GroupedBlocksCheckTheirSelectList) {
  // A block with an aggregate and no GROUP BY is one group: naming v outside an aggregate fails
  // with 937. With GROUP BY, an expression that is not grouped fails with 979. In GROUP BY, a
  // number is a constant expression, not a column position, so "group by 1" leaves v ungrouped.
  // Constants, SYSDATE - SYSDATE and subqueries in the select list are accepted.
  ASSERT_EQ(0, run("create table g (k number, v varchar2(5), w varchar2(5))"));
  ASSERT_EQ(0, run("insert into g values (1, 'a', 'x')"));
  ASSERT_EQ(0, run("insert into g values (1, 'b', 'x')"));
  ASSERT_EQ(0, run("insert into g values (2, 'a', 'y')"));
  const struct {
    const char* sql;
    const char* rows;  // or "ORA-n"
  } cases[] = {
      {"select v, count(*) from g", "ORA-937"},
      {"select count(*), k + 1 from g", "ORA-937"},
      {"select v, count(*) from g group by k", "ORA-979"},
      {"select k, count(*) from g group by k having v = 'a'", "ORA-979"},
      {"select k, upper(v) from g group by k", "ORA-979"},
      {"select k, count(*) from g group by k order by k", "1|2;2|1"},
      {"select g.k, count(*) from g group by k order by 1", "1|2;2|1"},
      {"select k + 1, max(v) from g group by k order by 1", "2|b;3|a"},
      {"select upper(w) || 'z', count(*) from g group by upper(w) order by 1", "Xz|2;Yz|1"},
      {"select k, w, count(*) from g group by k, w order by k", "1|x|2;2|y|1"},
      {"select 1, 'x', count(*), sysdate - sysdate from g", "1|x|3|0"},
      {"select count(*) from g having count(*) > 1", "3"},
      {"select k from g group by k having count(*) > 1", "1"},
      {"select k, (select count(*) from g i where i.v = 'a') from g group by k order by k", "1|2;2|2"},
      {"select max(v) from g where w in (select w from g group by w)", "b"},
      {"select v, count(*) from g group by 1", "ORA-979"},
      {"select count(*) from g group by 1", "3"},
      {"select 1, count(*) from g group by 1", "1|3"},
      {"select k, count(*) from g group by k, 1 order by k", "1|2;2|1"},
      {"select count(*) from g group by -1, 2.5", "3"},
  };
  for (const auto& c : cases) {
    int ora = 0;
    const std::string got = rows(c.sql, &ora);
    EXPECT_EQ(c.rows, ora ? "ORA-" + std::to_string(ora) : got) << c.sql;
  }
  DlError err;
  // The two errors come with Oracle's standard wording.
  ASSERT_EQ(979, run("select v, count(*) from g group by k", &err));
  EXPECT_STREQ("not a GROUP BY expression", err.message);
  ASSERT_EQ(937, run("select v, count(*) from g", &err));
  EXPECT_STREQ("not a single-group group function", err.message);
}

// TABLESPACE and PCTFREE are accepted. The foreign key cascades deletes, the unique index is on an
// expression, and the default 'x' fills name. A missing parent fails with 2291, and deleting the
// parent empties c.
TEST_F(DialectDb, DdlTranslations) {
  ASSERT_EQ(0, run("create table scott.p (id number(10) not null, name varchar2(20 char) default 'x', "
                   "constraint p_pk primary key (id)) tablespace users pctfree 10"));
  ASSERT_EQ(0, run("create table c (id number primary key, pid number references p (id) on delete cascade)"));
  ASSERT_EQ(0, run("create unique index p_name on p (upper(name))"));
  ASSERT_EQ(0, run("insert into p (id) values (1)"));
  EXPECT_EQ("x", rows("select name from p"));
  EXPECT_EQ(2291, run("insert into c values (1, 99)"));
  ASSERT_EQ(0, run("insert into c values (1, 1)"));
  ASSERT_EQ(0, run("delete from p"));
  EXPECT_EQ("0", rows("select count(*) from c"));
  ASSERT_EQ(0, run("alter table p add (born date, note char(2))"));
  ASSERT_EQ(0, run("insert into p (id, note) values (2, 'a')"));
  // The added CHAR(2) pads 'a' to "a ", and the added DATE column is NULL in the row inserted
  // after it was added.
  EXPECT_EQ("a |<null>", rows("select note, born from p"));
  // Adding a column that already exists fails with 1430. Adding a NOT NULL column to a table with
  // rows fails with 1758.
  EXPECT_EQ(1430, run("alter table p add (note char(3))"));
  EXPECT_EQ(1430, run("alter table scott.p add born number"));
  EXPECT_EQ(1758, run("alter table p add extra number not null"));
  ASSERT_EQ(0, run("alter table p drop column note"));
  ASSERT_EQ(0, run("alter table p rename column born to birth"));
  ASSERT_EQ(0, run("create or replace view pv as select id, birth from p"));
  ASSERT_EQ(0, run("create or replace view pv as select id from p"));
  EXPECT_EQ("2", rows("select * from pv"));
  // A view cannot be renamed, and the refusal is 3001; renaming a table works.
  EXPECT_EQ(3001, run("rename pv to pv2"));  // SQLite cannot rename a view
  ASSERT_EQ(0, run("create table q (a number)"));
  ASSERT_EQ(0, run("rename q to q2"));
  EXPECT_EQ("0", rows("select count(*) from q2"));
  EXPECT_EQ(955, run("create table p (a number)"));
  EXPECT_EQ(942, run("drop table nosuch"));
  ASSERT_EQ(0, run("truncate table p"));
  EXPECT_EQ("0", rows("select count(*) from p"));
  ASSERT_EQ(0, run("drop table c cascade constraints"));
  ASSERT_EQ(0, run("comment on table p is 'people'"));
}

// The copied columns keep their declared Oracle types and rules. The computed ones are typed from
// their expressions: n * 2 as NUMBER, d + 1 as DATE, and the literal as CHAR. d's NOT NULL is
// copied, so an insert without d fails with 1400.
TEST_F(DialectDb, CreateTableAsSelectKeepsOracleTypes) {
  ASSERT_EQ(0, run("create table src (d date not null, n number(5,2), v varchar2(7), c char(2))"));
  ASSERT_EQ(0, run("insert into src values (date '2024-01-02', 1.5, 'abc', 'x')"));
  ASSERT_EQ(0, run("create table dst as select d, n, v, c, n * 2 twice, d + 1 next_day, 'lit' l from src"));
  EXPECT_EQ("2024-01-02 00:00:00|1.5|abc|x |3|2024-01-03 00:00:00|lit", rows("select * from dst"));
  // the copied columns keep their rules
  EXPECT_EQ(12899, run("insert into dst (d, v) values (sysdate, 'too long!')"));
  // NOT NULL is carried over from src.d; v keeps VARCHAR2(7), which is why 'too long!' fails with
  // 12899 above.
  EXPECT_EQ(1400, run("insert into dst (v) values ('a')"));
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db_, "SELECT * FROM \"DST\"", -1, &s, nullptr));
  const uint16_t types[] = {DL_T_DATE, DL_T_NUMBER, DL_T_VARCHAR2, DL_T_CHAR, DL_T_NUMBER, DL_T_DATE, DL_T_CHAR};
  for (int i = 0; i < sqlite3_column_count(s); ++i) {
    DlColType t;
    std::string name;
    // Without a statement, the description comes from the declared types of the stored table
    // alone.
    dl_describe_column(nullptr, s, i, &t, &name);
    EXPECT_EQ(types[i], t.type) << name;
  }
  sqlite3_finalize(s);
  // the same through the statement's own text, as a caller that runs DDL
  // text directly does
  {
    // The translated text run directly with sqlite3_exec makes the table with its types, just as
    // run() does.
    const char* sql = "create table dst2 as select d, c from src";
    DlStatement st;
    DlError err;
    ASSERT_EQ(0, dl_translate(sql, std::strlen(sql), &ses_, &st, &err));
    char* msg = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db_, st.sql.c_str(), nullptr, nullptr, &msg)) << (msg ? msg : "");
    EXPECT_EQ("2024-01-02 00:00:00|x ", rows("select * from dst2"));
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db_, "SELECT * FROM \"DST2\"", -1, &s, nullptr));
    DlColType t;
    dl_describe_column(nullptr, s, 0, &t, nullptr);
    EXPECT_EQ(DL_T_DATE, t.type);
    sqlite3_finalize(s);
    // Running the same text again fails because the table exists; mapping the returned message
    // gives 955.
    ASSERT_NE(SQLITE_OK, sqlite3_exec(db_, st.sql.c_str(), nullptr, nullptr, &msg));
    DlError e2;
    EXPECT_EQ(955, dl_map_sqlite_error(sqlite3_extended_errcode(db_), msg, &e2));
    sqlite3_free(msg);
  }
  // Three statements are refused, each with its code: an expression column without an alias (998),
  // a column that is only NULL (1723), and a bind in DDL (1027).
  EXPECT_EQ(998, run("create table bad as select n + 1 from src"));
  EXPECT_EQ(1723, run("create table bad as select null x from src"));
  EXPECT_EQ(1027, run("create table bad as select n from src where n = :1"));
}

// ------------------------------------------------------------- describe

TEST_F(DialectDb, DescribeReportsOracleTypesAndNames) {
  ASSERT_EQ(0, run("create table dt (n number not null, n52 number(5,2), i integer, f float, "
                   "v varchar2(10), vc varchar2(10 char), c char(3), nc nchar(2), nv nvarchar2(4), "
                   "d date, ts timestamp(3), r raw(8), l long, cl clob, ncl nclob, b blob, "
                   "bf binary_float, bd binary_double)"));
  // The statement selects all eighteen columns of dt and eleven expressions, twenty-nine in all,
  // which the count check below confirms.
  const char* sql = "select dt.*, n + 1, d + 1, d - d, count(*) over (), 'abc', null, sysdate, "
                    "to_char(n), upper(v), rowid, nvl(d, sysdate) from dt";
  DlStatement st;
  DlError err;
  ASSERT_EQ(0, dl_translate(sql, std::strlen(sql), &ses_, &st, &err)) << err.message;
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db_, st.sql.c_str(), -1, &s, nullptr)) << sqlite3_errmsg(db_);
  struct Expect {
    const char* name;
    uint16_t type;
    uint32_t size;
    int precision;
    int scale;
    int csform;
  };
  // A NUMBER without precision reports precision 0 and scale -127, and FLOAT reports 126 and -127.
  // A length in characters is reported in bytes at four per character: VARCHAR2(10 CHAR) is 40.
  // The national types report two bytes per character with csform 2, so NCHAR(2) is 4. Names are
  // the upper-cased expression text without blanks.
  const Expect ex[] = {
      {"N", DL_T_NUMBER, 22, 0, -127, 1},
      {"N52", DL_T_NUMBER, 22, 5, 2, 1},
      {"I", DL_T_NUMBER, 22, 38, 0, 1},
      {"F", DL_T_NUMBER, 22, 126, -127, 1},
      {"V", DL_T_VARCHAR2, 10, 0, 0, 1},
      {"VC", DL_T_VARCHAR2, 40, 0, 0, 1},
      {"C", DL_T_CHAR, 3, 0, 0, 1},
      {"NC", DL_T_CHAR, 4, 0, 0, 2},
      {"NV", DL_T_VARCHAR2, 8, 0, 0, 2},
      {"D", DL_T_DATE, 7, 0, 0, 1},
      {"TS", DL_T_TIMESTAMP, 11, 0, 3, 1},
      {"R", DL_T_RAW, 8, 0, 0, 1},
      {"L", DL_T_LONG, 0, 0, 0, 1},
      {"CL", DL_T_CLOB, 4000, 0, 0, 1},
      {"NCL", DL_T_CLOB, 4000, 0, 0, 2},
      {"B", DL_T_BLOB, 4000, 0, 0, 1},
      {"BF", DL_T_BINARY_FLOAT, 4, 0, 0, 1},
      {"BD", DL_T_BINARY_DOUBLE, 8, 0, 0, 1},
      {"N+1", DL_T_NUMBER, 22, 0, -127, 1},
      {"D+1", DL_T_DATE, 7, 0, 0, 1},
      {"D-D", DL_T_NUMBER, 22, 0, -127, 1},
      {"COUNT(*)OVER()", DL_T_NUMBER, 22, 0, 0, 1},
      {"'ABC'", DL_T_CHAR, 3, 0, 0, 1},
      {"NULL", DL_T_VARCHAR2, 0, 0, 0, 1},
      {"SYSDATE", DL_T_DATE, 7, 0, 0, 1},
      {"TO_CHAR(N)", DL_T_VARCHAR2, 4000, 0, 0, 1},
      {"UPPER(V)", DL_T_VARCHAR2, 10, 0, 0, 1},
      {"ROWID", DL_T_ROWID, 18, 0, 0, 1},
      {"NVL(D,SYSDATE)", DL_T_DATE, 7, 0, 0, 1},
  };
  // The translation must add no columns and drop none.
  ASSERT_EQ((int)(sizeof ex / sizeof ex[0]), sqlite3_column_count(s));
  for (int i = 0; i < sqlite3_column_count(s); ++i) {
    DlColType t;
    std::string name;
    dl_describe_column(&st, s, i, &t, &name);
    EXPECT_EQ(ex[i].name, name) << i;
    EXPECT_EQ(ex[i].type, t.type) << ex[i].name;
    EXPECT_EQ(ex[i].size, t.size) << ex[i].name;
    EXPECT_EQ(ex[i].precision, t.precision) << ex[i].name;
    EXPECT_EQ(ex[i].scale, t.scale) << ex[i].name;
    EXPECT_EQ(ex[i].csform, t.csform) << ex[i].name;
    // Only N, declared NOT NULL, is described as not nullable.
    EXPECT_EQ(i != 0, t.nullable) << ex[i].name;
  }
  sqlite3_finalize(s);
}

// A choice among results is described as long as its longest result, so
// that no value is cut to the first result's length; a scalar subquery as
// the column it gives.
TEST_F(DialectDb, ChoicesDescribeTheirLongestResult) {
  // A choice is as wide as its widest result. When every result is a literal of the same length,
  // it is CHAR; with any longer or column result, it is VARCHAR2. nvl(vc, 'abcd') is 12, because
  // VARCHAR2(3 CHAR) is described as 12 bytes. A scalar subquery is described as the column it
  // gives.
  ASSERT_EQ(0, run("create table ch (n number, v varchar2(10), vc varchar2(3 char), d date)"));
  const struct {
    const char* expr;
    uint16_t type;
    uint32_t size;
  } cases[] = {
      {"case when n = 1 then 'no' else 'a longer answer' end", DL_T_VARCHAR2, 15},
      {"case n when 1 then 'no' when 2 then 'a longer answer' end", DL_T_VARCHAR2, 15},
      {"case when n = 1 then 'yes' else 'no!' end", DL_T_CHAR, 3},
      {"case when n = 1 then 'a' else null end", DL_T_CHAR, 1},
      {"case when n = 1 then v else 'a longer answer' end", DL_T_VARCHAR2, 15},
      {"case when n = 1 then 'a' else v end", DL_T_VARCHAR2, 10},
      {"nvl(v, 'a much longer default')", DL_T_VARCHAR2, 21},
      {"nvl(v, 'x')", DL_T_VARCHAR2, 10},
      {"nvl(vc, 'abcd')", DL_T_VARCHAR2, 12},
      {"coalesce(null, v, 'abcdefghijklmnop')", DL_T_VARCHAR2, 16},
      {"nvl2(v, 'yes', 'a much longer')", DL_T_VARCHAR2, 13},
      {"decode(n, 1, v, 'a longer answer')", DL_T_VARCHAR2, 15},
      {"nvl(substr('abc', 5), 'NULL')", DL_T_VARCHAR2, 4},
      {"nvl(substr(v, 1, 3), 'a longer answer')", DL_T_VARCHAR2, 4000},
      {"nvl(d, sysdate)", DL_T_DATE, 7},
      {"nvl(n, 0)", DL_T_NUMBER, 22},
      {"(select n from ch)", DL_T_NUMBER, 22},
      {"(select v from ch)", DL_T_VARCHAR2, 10},
      {"(select max(d) from ch)", DL_T_DATE, 7},
  };
  for (const auto& c : cases) {
    const std::string sql = std::string("select ") + c.expr + " from ch";
    DlStatement st;
    DlError err;
    ASSERT_EQ(0, dl_translate(sql.data(), sql.size(), &ses_, &st, &err)) << sql << ": " << err.message;
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db_, st.sql.c_str(), -1, &s, nullptr)) << st.sql;
    DlColType t;
    dl_describe_column(&st, s, 0, &t, nullptr);
    sqlite3_finalize(s);
    EXPECT_EQ(c.type, t.type) << c.expr;
    EXPECT_EQ(c.size, t.size) << c.expr;
  }
}

// A column of an inline view keeps the type of the expression it comes from,
// through every level, named or under "*", as the same expression describes
// without the inline view.
TEST_F(DialectDb, InlineViewColumnsKeepTheTypesOfTheirExpressions) {
  // Each wrapped query must describe its columns exactly as the plain query does: type, size,
  // precision and scale, through every nesting, aliases and "*".
  ASSERT_EQ(0, run("create table iv (n number(5,2), d date, v varchar2(7))"));
  const auto describe = [&](const std::string& sql) {
    std::vector<DlColType> out;
    DlStatement st;
    DlError err;
    EXPECT_EQ(0, dl_translate(sql.data(), sql.size(), &ses_, &st, &err)) << sql << ": " << err.message;
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db_, st.sql.c_str(), -1, &s, nullptr)) << st.sql;
    // When prepare fails, s is null and no columns are described; the earlier EXPECT has already
    // reported the failure.
    for (int i = 0; s && i < sqlite3_column_count(s); ++i) {
      DlColType t;
      dl_describe_column(&st, s, i, &t, nullptr);
      out.push_back(t);
    }
    sqlite3_finalize(s);
    return out;
  };
  const struct {
    const char* plain;
    const char* wrapped;
  } cases[] = {
      {"select 1 n, count(*) c from dual", "select n, c from (select 1 n, count(*) c from dual)"},
      {"select 1 n, count(*) c from dual", "select * from (select q.* from (select 1 n, count(*) c from dual) q)"},
      {"select upper(v) s, d + 1 e, d - d f, n from iv",
       "select x.s, x.e, f, n from (select upper(v) s, d + 1 e, d - d f, n from iv) x"},
      {"select sysdate t, 'ab' a from dual",
       "select y.t, a from (select t, a from (select sysdate t, 'ab' a from dual)) y, iv"},
  };
  for (const auto& c : cases) {
    const std::vector<DlColType> want = describe(c.plain), got = describe(c.wrapped);
    ASSERT_EQ(want.size(), got.size()) << c.wrapped;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(want[i].type, got[i].type) << c.wrapped << " #" << i;
      EXPECT_EQ(want[i].size, got[i].size) << c.wrapped << " #" << i;
      EXPECT_EQ(want[i].precision, got[i].precision) << c.wrapped << " #" << i;
      EXPECT_EQ(want[i].scale, got[i].scale) << c.wrapped << " #" << i;
    }
  }
  // Not text: a number and a date.
  const std::vector<DlColType> got = describe("select c, e from (select count(*) c, max(d) + 1 e from iv)");
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(DL_T_NUMBER, got[0].type);
  EXPECT_EQ(DL_T_DATE, got[1].type);
}

// ---------------------------------------------------------- error mapping

TEST(DialectErrors, MapsSqliteFailuresToOracleErrors) {
  // Each SQLite code and message must map to the Oracle number and the exact message. Names in
  // SQLite's messages are carried into Oracle's wording: "T.X" becomes "\"T\".\"X\"", and "T.A,
  // T.B" becomes "T.A,T.B". A message already beginning "ORA-01722:" keeps its number and the text
  // after it.
  struct Case {
    int rc;
    const char* msg;
    int ora;
    const char* text;
  };
  const Case cases[] = {
      {SQLITE_ERROR, "no such table: T", 942, "table or view does not exist"},
      {SQLITE_ERROR, "no such table: HR.T", 942, "table or view does not exist"},
      {SQLITE_ERROR, "no such column: T.X", 904, "\"T\".\"X\": invalid identifier"},
      {SQLITE_ERROR, "table \"T\" already exists", 955, "name is already used by an existing object"},
      {SQLITE_ERROR, "index P_PK already exists", 955, "name is already used by an existing object"},
      {SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: T.ID", 1, "unique constraint (T.ID) violated"},
      {SQLITE_CONSTRAINT_PRIMARYKEY, "UNIQUE constraint failed: T.A, T.B", 1, "unique constraint (T.A,T.B) violated"},
      {SQLITE_CONSTRAINT_NOTNULL, "NOT NULL constraint failed: T.ID", 1400, "cannot insert NULL into (\"T\".\"ID\")"},
      {SQLITE_CONSTRAINT_FOREIGNKEY, "FOREIGN KEY constraint failed", 2291, "integrity constraint () violated - parent key not found"},
      {SQLITE_CONSTRAINT_CHECK, "CHECK constraint failed: CK1", 2290, "check constraint (CK1) violated"},
      {SQLITE_INTERRUPT, "interrupted", 1013, "user requested cancel of current operation"},
      {SQLITE_BUSY, "database is locked", 54, "resource busy and acquire with NOWAIT specified or timeout expired"},
      {SQLITE_ERROR, "ORA-01722: invalid number", 1722, "invalid number"},
      {SQLITE_ERROR, "wrong number of arguments to function ORA_LOG()", 909, "invalid number of arguments"},
      {SQLITE_ERROR, "table T has 2 columns but 3 values were supplied", 913, "too many values"},
      {SQLITE_ERROR, "table T has 3 columns but 2 values were supplied", 947, "not enough values"},
      {SQLITE_ERROR, "SELECTs to the left and right of UNION do not have the same number of result columns", 1789,
       "query block has incorrect number of result columns"},
      {SQLITE_ERROR, "ambiguous column name: A", 918, "column ambiguously defined"},
      {SQLITE_ERROR, "1st ORDER BY term out of range - should be between 1 and 1", 1785,
       "ORDER BY item must be the number of a SELECT-list expression"},
      {SQLITE_ERROR, "misuse of aggregate: count()", 934, "group function is not allowed here"},
      {SQLITE_ERROR, "no such savepoint: S1", 1086, "savepoint 'S1' never established in this session or is invalid"},
      {SQLITE_NOMEM, "out of memory", 4030, "out of process memory when trying to allocate bytes"},
      {SQLITE_READONLY, "attempt to write a readonly database", 16000, "database open for read-only access"},
  };
  for (const Case& c : cases) {
    DlError err;
    // The returned code and the code stored in err must agree.
    EXPECT_EQ(c.ora, dl_map_sqlite_error(c.rc, c.msg, &err)) << c.msg;
    EXPECT_EQ(c.ora, err.code) << c.msg;
    EXPECT_STREQ(c.text, err.message) << c.msg;
  }
}

TEST(DialectErrors, StandardTexts) {
  DlError err;
  // dl_set_error returns the code it sets and fills in the standard message.
  EXPECT_EQ(1017, dl_set_error(&err, 1017));
  EXPECT_STREQ("invalid username/password; logon denied", err.message);
  EXPECT_STREQ("table or view does not exist", dl_ora_message(942));
  // An unknown number has no message from dl_ora_message, while dl_set_error writes a "not found"
  // text instead.
  EXPECT_EQ(nullptr, dl_ora_message(99999));
  dl_set_error(&err, 99999);
  EXPECT_STREQ("Message 99999 not found", err.message);
}

// ------------------------------------------------------------ value forms

TEST(DialectValues, NumberAndDatetimeForms) {
  // dl_number_text writes Oracle's form into the buffer: no leading zero before the point, and at
  // most fifteen significant digits. 1e39 comes out in full while -1.5e45 uses E notation.
  struct N {
    double v;
    const char* text;
  };
  const N nums[] = {{0.5, ".5"}, {-0.5, "-.5"}, {100, "100"}, {1.25e-7, ".000000125"},
                    {123456.789, "123456.789"}, {1e39, "1000000000000000000000000000000000000000"},
                    {-1.5e45, "-1.5E+45"}, {0.1 + 0.2, ".3"}, {1.0 / 3, ".333333333333333"}};
  char buf[64];
  for (const N& n : nums) {
    dl_number_text(n.v, buf);
    EXPECT_STREQ(n.text, buf) << n.v;
  }
  int64_t i = 0;
  double d = 0;
  // dl_parse_number returns 1 for an integral value with its integer, 2 for a fractional one with
  // its double, and 0 for text that is not a number. " 42 " with blanks is 42, "1.0" counts as
  // integral, and "1e" or an empty string is 0.
  EXPECT_EQ(1, dl_parse_number(" 42 ", 4, &i, &d));
  EXPECT_EQ(42, i);
  EXPECT_EQ(1, dl_parse_number("1.0", 3, &i, &d));
  EXPECT_EQ(2, dl_parse_number("-.5", 3, &i, &d));
  EXPECT_EQ(-0.5, d);
  EXPECT_EQ(0, dl_parse_number("1e", 2, &i, &d));
  EXPECT_EQ(0, dl_parse_number("", 0, &i, &d));

  DlDateTime dt;
  bool ts = true;
  // With no fraction the text is read as a DATE (ts false). February 29 is refused in a year that
  // is not a leap year. A nine-digit fraction reads as a TIMESTAMP, with nanos 1 for .000000001.
  ASSERT_TRUE(dl_datetime_parse("2024-02-29 23:59:58", 19, &dt, &ts));
  EXPECT_FALSE(ts);
  EXPECT_EQ(2024, dt.year);
  EXPECT_FALSE(dl_datetime_parse("2023-02-29 00:00:00", 19, &dt, &ts));
  ASSERT_TRUE(dl_datetime_parse("2024-02-29 23:59:58.000000001", 29, &dt, &ts));
  EXPECT_TRUE(ts);
  EXPECT_EQ(1, dt.nanos);
  dl_datetime_text(&dt, true, buf);
  EXPECT_STREQ("2024-02-29 23:59:58.000000001", buf);
  // A rowid's text is eighteen digits, padded with zeros on the left.
  dl_rowid_text(42, buf);
  EXPECT_STREQ("000000000000000042", buf);
}

// These are the declared types as stored in SQLite, parsed back into Oracle types. A length in
// characters is stored as "VARCHAR2 CHAR(20)" and reported as 80 bytes, four per character. RAW
// and LONG RAW carry BLOB in their declared type. An unknown name or a null pointer is refused.
TEST(DialectValues, DecltypesRoundTrip) {
  struct Case {
    const char* decl;
    uint16_t type;
    uint32_t size;
    int precision, scale;
  };
  const Case cases[] = {
      {"NUMBER", DL_T_NUMBER, 22, 0, -127},   {"NUMBER(10)", DL_T_NUMBER, 22, 10, 0},
      {"NUMBER(5,-2)", DL_T_NUMBER, 22, 5, -2}, {"FLOAT(63)", DL_T_NUMBER, 22, 63, -127},
      {"VARCHAR2(20)", DL_T_VARCHAR2, 20, 0, 0}, {"VARCHAR2 CHAR(20)", DL_T_VARCHAR2, 80, 0, 0},
      {"CHAR(1)", DL_T_CHAR, 1, 0, 0},          {"TIMESTAMP(9)", DL_T_TIMESTAMP, 11, 0, 9},
      {"RAW BLOB(16)", DL_T_RAW, 16, 0, 0},     {"LONG RAW BLOB", DL_T_LONG_RAW, 0, 0, 0},
  };
  for (const Case& c : cases) {
    DlColType t;
    ASSERT_TRUE(dl_parse_decltype(c.decl, &t)) << c.decl;
    EXPECT_EQ(c.type, t.type) << c.decl;
    EXPECT_EQ(c.size, t.size) << c.decl;
    EXPECT_EQ(c.precision, t.precision) << c.decl;
    EXPECT_EQ(c.scale, t.scale) << c.decl;
  }
  DlColType t;
  EXPECT_FALSE(dl_parse_decltype("WIDGET", &t));
  EXPECT_FALSE(dl_parse_decltype(nullptr, &t));
}

}  // namespace

// A LONG or LONG RAW column in any member of UNION, UNION ALL or MINUS is refused with 997 once
// the statement is prepared. INTERSECT of text columns, or a plain select of the LONG columns,
// passes with 0.
TEST_F(DialectDb, LongInASetOperationIsRefused) {
  ASSERT_EQ(0, run("create table lt (l long, r long raw, v varchar2(10))"));
  struct Case {
    const char* sql;
    int code;
  } cases[] = {
      {"select l from lt union select v from lt", 997},
      {"select v from lt union all select l from lt", 997},
      {"select v, r from lt minus select v, null from lt", 997},
      {"select v from lt intersect select v from lt", 0},
      {"select l, r from lt", 0},
  };
  for (const Case& c : cases) {
    DlStatement st;
    DlError err;
    // Each statement translates and prepares; only dl_check_set_operation decides whether it is
    // refused.
    ASSERT_EQ(0, dl_translate(c.sql, std::strlen(c.sql), &ses_, &st, &err)) << c.sql << ": " << err.message;
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db_, st.sql.c_str(), -1, &s, nullptr)) << c.sql;
    EXPECT_EQ(c.code, dl_check_set_operation(&st, s, &err)) << c.sql;
    sqlite3_finalize(s);
  }
}
