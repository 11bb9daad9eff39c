# python3-pyodbc through unixODBC with both drivers on the agent, over a
# database made with the OCI stand-in's admin tool: DDL, the row counts of
# DML, commit and rollback with autocommit off seen from a second
# connection, SQL with escapes and parameter markers, and one prepared
# statement run again with values of other Python types.
# Run by kvd_pyrun (the Driver Manager's ini files, KVD_BUILD_DIR).
import decimal
import os

import pyodbc

import kvd_pyodbc

failures = []


check = kvd_pyodbc.checker(failures)


def run(dsn):
    conn = "DSN=%s;UID=scott;PWD=tiger" % dsn
    work = pyodbc.connect(conn, autocommit=False)
    other = pyodbc.connect(conn, autocommit=True)
    cur, look = work.cursor(), other.cursor()
    table = "px_" + dsn

    def seen():
        return [tuple(r) for r in look.execute("select a, b from %s order by a" % table).fetchall()]

    cur.execute("create table %s (a number(10), b varchar2(20))" % table)
    work.commit()

    check(dsn + " insert rowcount", cur.execute("insert into %s values (1, 'x')" % table).rowcount, 1)
    cur.executemany("insert into %s values (?, ?)" % table, [(2, "y"), (3, "y")])
    check(dsn + " uncommitted rows seen by another connection", seen(), [])
    work.commit()
    check(dsn + " committed rows", seen(), [(1, "x"), (2, "y"), (3, "y")])

    check(dsn + " update rowcount", cur.execute("update %s set b = ? where b = ?" % table, "z", "y").rowcount, 2)
    check(dsn + " update of no rows", cur.execute("update %s set b = 'q' where a = 99" % table).rowcount, 0)
    check(dsn + " delete rowcount", cur.execute("delete from %s where a = ?" % table, 1).rowcount, 1)
    check(dsn + " own uncommitted view",
          [tuple(r) for r in cur.execute("select a, b from %s order by a" % table).fetchall()],
          [(2, "z"), (3, "z")])
    work.rollback()
    check(dsn + " after rollback", seen(), [(1, "x"), (2, "y"), (3, "y")])
    check(dsn + " own view after rollback",
          [tuple(r) for r in cur.execute("select a, b from %s order by a" % table).fetchall()],
          [(1, "x"), (2, "y"), (3, "y")])

    # Escapes and markers run translated.
    row = cur.execute("select {fn ucase(b)}, {fn CONVERT(a, SQL_VARCHAR)} from %s where a = ?" % table, 1).fetchone()
    check(dsn + " escapes", tuple(row), ("X", "1"))

    # Statements whose words meet without a blank: queries return their
    # rows, and DML counts its rows.
    for sql, want in (("select*from dual", ("X",)), ("select(1)from dual", (1,)), ("select'a'from dual", ("a",))):
        check(dsn + " " + sql, [tuple(r) for r in cur.execute(sql).fetchall()], [want])
    for sql, want in (("insert/*+ append */into %s values (4, 'w')", 1), ("update/* all */%s set b = b", 4),
                      ("delete/* one */from %s where a = 4", 1)):
        check(dsn + " row count of " + sql, cur.execute(sql % table).rowcount, want)
    work.rollback()

    # A statement failing in autocommit leaves no transaction open: the same
    # session and another write and read at once (no lock wait, no ORA-08177).
    auto = pyodbc.connect(conn, autocommit=True)
    auto.execute("create table %s_nn (a number(10) not null)" % table)
    try:
        auto.execute("insert into %s_nn values (null)" % table)
        failures.append(dsn + " NOT NULL violation succeeded")
    except pyodbc.Error as e:
        check(dsn + " NOT NULL violation text", "ORA-01400" in str(e), True)
    auto.execute("insert into %s_nn values (1)" % table)
    look.execute("insert into %s_nn values (2)" % table)
    check(dsn + " after a failed autocommit statement",
          [tuple(r) for r in auto.execute("select a from %s_nn order by a" % table).fetchall()], [(1,), (2,)])
    check(dsn + " seen by the other session",
          [tuple(r) for r in look.execute("select a from %s_nn order by a" % table).fetchall()], [(1,), (2,)])
    auto.execute("drop table %s_nn" % table)
    auto.close()

    cur.execute("drop table %s" % table)
    work.commit()
    work.close()
    other.close()


# pyodbc runs the same SQL again on its prepared statement, binding each
# value as its type asks: a str as UTF-16, a Decimal and an int past 32 bits
# as narrow text. Each value arrives as it was, whatever came before it on
# the same marker, row by row and as arrays (fast_executemany).
REBOUND = ["abc", decimal.Decimal("1.25"), "d", 10 ** 15, None, decimal.Decimal("-7.5"), 42, "e"]


def rebound_types(dsn):
    conn = kvd_pyodbc.connect(dsn)
    cur = conn.cursor()
    table = "pr_" + dsn
    cur.execute("create table %s (k number(3), v varchar2(40))" % table)
    sql = "insert into %s values (?, ?)" % table
    for k, v in enumerate(REBOUND):
        cur.execute(sql, k, v)
    # (fast_executemany sends a Decimal as the marker's description says.)
    arrays = [v for v in REBOUND if not isinstance(v, decimal.Decimal)]
    cur.fast_executemany = True
    for k, v in enumerate(arrays):
        cur.executemany(sql, [(100 + k, v), (200 + k, v)])
    got = [r[0] for r in cur.execute("select v from %s order by k" % table).fetchall()]
    check(dsn + " values rebound row by row", got[:len(REBOUND)], [None if v is None else str(v) for v in REBOUND])
    check(dsn + " values rebound as arrays", got[len(REBOUND):], [None if v is None else str(v) for v in arrays * 2])
    check(dsn + " a str, then a Decimal selected",
          [cur.execute("select ? from dual", v).fetchone()[0] for v in ("x", decimal.Decimal("2.5"))], ["x", "2.5"])
    cur.execute("drop table %s" % table)
    conn.close()


# A query reads its rows as of its start: copying each row it reads into
# the same table, through another cursor of the same connection, ends
# with the original rows read once each (more than a fetch block, so that
# the copies are made while rows are still to come).
def read_while_copying(dsn):
    conn = "DSN=%s;UID=scott;PWD=tiger" % dsn
    work = pyodbc.connect(conn, autocommit=False)
    reader, writer = work.cursor(), work.cursor()
    table = "ri_" + dsn
    writer.execute("create table %s (id number(10), v varchar2(10))" % table)
    writer.fast_executemany = True
    writer.executemany("insert into %s values (?, 'orig')" % table, [(i,) for i in range(100)])
    writer.fast_executemany = False
    work.commit()
    read = []
    reader.execute("select id from %s" % table)
    for row in iter(reader.fetchone, None):
        read.append(int(row[0]))
        writer.execute("insert into %s values (?, 'copy')" % table, int(row[0]) + 1000)
        if len(read) > 300:  # the copies' copies: stop, the count tells
            break
    check(dsn + " rows read while each was copied", read, list(range(100)))
    check(dsn + " copies made", writer.execute("select count(*) from %s where v = 'copy'" % table).fetchone()[0],
          len(read))
    work.rollback()
    writer.execute("drop table %s" % table)
    work.close()


def main(db):
    os.environ["OCILITE_LOCK_TIMEOUT"] = "3000"  # a lock left behind fails fast
    kvd_pyodbc.each_dsn(failures, run)
    kvd_pyodbc.each_dsn(failures, rebound_types)
    kvd_pyodbc.each_dsn(failures, read_while_copying)
    return failures


kvd_pyodbc.main("kvd_pyodbc_exec_", main)
