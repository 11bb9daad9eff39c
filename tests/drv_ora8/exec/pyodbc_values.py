# python3-pyodbc through unixODBC with both drivers on the agent: values come
# back as they were stored (fixed-width text in characters, an unconstrained
# NUMBER exactly) and a datetime.time parameter goes into DATE and VARCHAR2;
# text parameters holding a NUL arrive whole.
# Run by kvd_pyrun (the Driver Manager's ini files, KVD_BUILD_DIR).
import datetime

import pyodbc

import kvd_pyodbc

failures = []


check = kvd_pyodbc.checker(failures)


def run(dsn):
    conn = kvd_pyodbc.connect(dsn)
    cur = conn.cursor()
    table = "pv_" + dsn
    cur.execute("create table %s (c char(6 char), n number, d date, v varchar2(20))" % table)
    cur.execute("insert into %s (c, n) values ('ab', 0.1)" % table)
    row = cur.execute("select c, n from %s" % table).fetchone()
    check(dsn + " CHAR(6 CHAR)", row[0], "ab    ")
    check(dsn + " NUMBER 0.1", row[1], 0.1)
    check(dsn + " CHAR(6 CHAR) size", cur.description[0][3], 6)

    cur.execute("delete from %s" % table)
    t = datetime.time(13, 14, 15)
    cur.execute("insert into %s (d, v) values (?, ?)" % table, t, t)
    row = cur.execute("select to_char(d, 'HH24:MI:SS'), v from %s" % table).fetchone()
    check(dsn + " time into DATE", row[0], "13:14:15")
    check(dsn + " time into VARCHAR2", row[1] is not None and "13:14:15" in row[1], True)
    cur.execute("drop table %s" % table)

    nul_text(dsn, cur)
    lob_array(dsn, cur)
    conn.close()


# pyodbc's fast executemany sizes its rows by the parameters' column sizes,
# a BLOB's 0xFFFFFFFF among them: the rows are refused or stored as they
# are, never read from the wrong place.
def lob_array(dsn, cur):
    table = "pb_" + dsn
    cur.execute("create table %s (id number, b blob)" % table)
    rows = [(1, b"abc"), (2, None), (3, bytes(range(256)) * 20)]
    cur.fast_executemany = True
    try:
        cur.executemany("insert into %s values (?, ?)" % table, rows)
    except pyodbc.Error:
        pass
    cur.fast_executemany = False
    got = [tuple(r) for r in cur.execute("select id, b from %s order by id" % table).fetchall()]
    check(dsn + " BLOB rows by fast executemany", got in ([], rows), True)
    cur.execute("drop table %s" % table)


# Text holding a NUL keeps every character after it (NULs with nothing
# after them are a buffer's padding, where text ends), by execute and by
# executemany (row by row and as one array), mixed with NULLs and plain
# text in the same column; a CHAR pads it to its length.
NUL_VALUES = ["x", "a\0b", None, "\0b", "\u20ac\0\U0001F600", "abc", "a\0\0b", "yz"]


def nul_text(dsn, cur):
    table = "pz_" + dsn
    cur.execute("create table %s (id number, v varchar2(10), c char(10), n nvarchar2(5), cl clob)" % table)
    want = [(v, None if v is None else v + " " * (10 - len(v.encode())), v, v) for v in NUL_VALUES]
    for how in ("execute", "executemany", "fast executemany"):
        cur.execute("delete from %s" % table)
        rows = [(i, v, v, v, v) for i, v in enumerate(NUL_VALUES)]
        insert = "insert into %s values (?, ?, ?, ?, ?)" % table
        if how == "execute":
            for row in rows:
                cur.execute(insert, *row)
        else:
            cur.fast_executemany = how.startswith("fast")
            # The CLOB column goes without: pyodbc sizes an array of it by
            # its whole declared size.
            cur.executemany(insert.replace("?, ?)", "?, null)"), [r[:4] for r in rows])
            cur.fast_executemany = False
        got = [tuple(r) for r in cur.execute("select v, c, n, cl from %s order by id" % table).fetchall()]
        check("%s NUL in text by %s" % (dsn, how), got,
              want if how == "execute" else [w[:3] + (None,) for w in want])
    # A long value goes in pieces at execution.
    long = "q" * 70000 + "\0" + "r" * 10
    cur.execute("insert into %s (id, cl) values (100, ?)" % table, long)
    got = cur.execute("select cl from %s where id = 100" % table).fetchone()[0]
    check("%s NUL in a long text: length" % dsn, len(got or ""), len(long))
    check("%s NUL in a long text" % dsn, got == long, True)
    cur.execute("drop table %s" % table)


def main(db):
    kvd_pyodbc.each_dsn(failures, run)
    return failures


kvd_pyodbc.main("kvd_pyodbc_values_", main)
