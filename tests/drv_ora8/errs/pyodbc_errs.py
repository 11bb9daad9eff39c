# python3-pyodbc picks its exception class from the SQLSTATE: a duplicate key
# must raise IntegrityError, a syntax error ProgrammingError and a too-long
# value DataError, with both drivers through unixODBC. A row a query cannot
# make fails the fetch that reaches it, after the rows before it.
# Run by kvd_pyrun (the Driver Manager's ini files, KVD_BUILD_DIR).

import pyodbc

import kvd_pyodbc

failures = []

check = kvd_pyodbc.checker(failures)


def expect(dsn, what, cur, sql, cls, state, native):
    try:
        cur.execute(sql)
    except pyodbc.Error as e:
        text = str(e)
        if type(e) is not cls:
            failures.append("%s %s: raised %s, want %s: %s" % (dsn, what, type(e).__name__, cls.__name__, text))
        if e.args[0] != state:
            failures.append("%s %s: SQLSTATE %s, want %s" % (dsn, what, e.args[0], state))
        if "(%d)" % native not in text:
            failures.append("%s %s: native error %d not in %r" % (dsn, what, native, text))
        return
    failures.append("%s %s: no error" % (dsn, what))


def run(dsn):
    conn = kvd_pyodbc.connect(dsn)
    cur = conn.cursor()
    t = "pe_" + dsn
    cur.execute("create table %s (k number(5) primary key, v varchar2(3))" % t)
    cur.execute("insert into %s values (1, 'a')" % t)
    expect(dsn, "duplicate key", cur, "insert into %s values (1, 'b')" % t, pyodbc.IntegrityError, "23000", 1)
    expect(dsn, "syntax error", cur, "selec k from %s" % t, pyodbc.ProgrammingError, "42000", 900)
    expect(dsn, "too-long value", cur, "insert into %s values (2, 'abcd')" % t, pyodbc.DataError, "22001", 12899)
    cur.execute("drop table %s" % t)
    failing_row(dsn, cur)
    conn.close()


# The row of k = bad divides by zero; the driver fetches about 60 rows at a
# time. The rows before it arrive, then ORA-01476, and reading on never
# hands out rows again (the query is spent until it runs again).
FAILING_ROWS = [2, 30, 60, 61, 100]


def failing_row(dsn, cur):
    t = "pf_" + dsn
    cur.execute("create table %s (k number)" % t)
    cur.fast_executemany = True
    cur.executemany("insert into %s values (?)" % t, [(k,) for k in range(1, 131)])
    for bad in FAILING_ROWS:
        cur.execute("select k, 1 / (k - %d) from %s" % (bad, t))
        got = []
        try:
            while True:
                row = cur.fetchone()
                if row is None:
                    break
                got.append(int(row[0]))
            failures.append("%s row %d: no error" % (dsn, bad))
        except pyodbc.DataError as e:
            check("%s row %d: the error" % (dsn, bad), (e.args[0], "ORA-01476" in str(e)), ("22012", True))
        check("%s row %d: the rows before it" % (dsn, bad), got, list(range(1, bad)))
        try:
            check("%s row %d: read on" % (dsn, bad), cur.fetchone(), "an error")
        except pyodbc.Error:
            pass
    check(dsn + " after the failing rows", cur.execute("select count(*) from %s" % t).fetchone()[0], 130)
    cur.execute("drop table %s" % t)


def main(db):
    kvd_pyodbc.each_dsn(failures, run)
    return failures


kvd_pyodbc.main("kvd_pyodbc_errs_", main)
