# python3-pyodbc through unixODBC with both drivers on the agent, with the
# deferred long read on and off: a 10 MiB str holding é, 中 and 😀 and
# 10 MiB of bytes go into CLOB and BLOB columns (pyodbc sends such values as
# data at execution; the ANSI driver gets the text narrowed) and come back
# exactly; multi-byte text read in pyodbc's pieces (it takes each cut piece
# as the whole buffer less the terminator) comes back exactly read wide,
# narrow as UTF-8 and by default. LONG and LONG RAW columns likewise (with
# the deferred read, their pieces come from the statement one at a time).
# b'' is NULL in a BLOB, as in a RAW.
# Run by kvd_pyrun (the Driver Manager's ini files, KVD_BUILD_DIR).
import pyodbc

import kvd_pyodbc

failures = []
SIZE = 10 << 20


def check(what, got, want):
    if got != want:
        where = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
        failures.append("%s: %d items, want %d; first difference at %d" % (what, len(got), len(want), where))


def text():
    unit = "\u00e9\u4e2d\U0001F600abc"
    return unit * (SIZE // len(unit.encode("utf-8")))


# How pyodbc is told to read narrow text: its default, UTF-8 as SQL_C_CHAR,
# UTF-16 as SQL_C_WCHAR.
DECODINGS = (
    ("default", None),
    ("utf-8 narrow", dict(encoding="utf-8", ctype=pyodbc.SQL_CHAR)),
    ("utf-16 wide", dict(encoding="utf-16le", ctype=pyodbc.SQL_WCHAR)),
)

# Text whose characters straddle pyodbc's piece ends.
PIECED = (
    ("mixed", "\u00e9\u4e2d\U0001F600x" * 30000 + "\u00e9" * 3001),
    ("2-byte", "\u00e9" * 3000),
    ("4-byte", "\U0001F600" * 5000),
)


TEXT = text()
BYTES = bytes((i * 7 + i // 251) & 0xFF for i in range(SIZE))


def run(dsn):
    for dlf in ("NO", "YES"):
        conn = pyodbc.connect("DSN=%s;UID=scott;PWD=tiger;DLF=%s" % (dsn, dlf), autocommit=True)
        cur = conn.cursor()
        table = "pl_%s_%s" % (dsn, dlf)
        cur.execute("create table %s (id number(10), c clob, nc nclob, b blob)" % table)
        where = "%s DLF=%s" % (dsn, dlf)
        cur.execute("create table %s_l (id number(10), l long)" % table)
        cur.execute("create table %s_r (id number(10), r long raw)" % table)
        for i, (name, value) in enumerate(PIECED):
            cur.execute("insert into %s (id, c, nc) values (?, ?, ?)" % table, i + 10, value, value)
            cur.execute("insert into %s_l values (?, ?)" % table, i + 10, value)
        for label, decoding in DECODINGS:
            if decoding:
                conn.setdecoding(pyodbc.SQL_CHAR, **decoding)
            for i, (name, value) in enumerate(PIECED):
                row = cur.execute("select c, nc from %s where id = ?" % table, i + 10).fetchone()
                check("%s %s %s CLOB" % (where, label, name), row[0], value)
                check("%s %s %s NCLOB" % (where, label, name), row[1], value)
                row = cur.execute("select id, l from %s_l where id = ?" % table, i + 10).fetchone()
                check("%s %s %s LONG" % (where, label, name), row[1], value)
        conn.setdecoding(pyodbc.SQL_CHAR, encoding="utf-8")
        t = TEXT
        cur.execute("insert into %s (id, c, b) values (1, ?, ?)" % table, t, BYTES)
        row = cur.execute("select c, b from %s where id = 1" % table).fetchone()
        check(where + " 10 MiB text", row[0], t)
        check(where + " 10 MiB bytes", bytes(row[1]), BYTES)
        cur.execute("insert into %s_l values (1, ?)" % table, t)
        cur.execute("insert into %s_r values (1, ?)" % table, BYTES)
        check(where + " 10 MiB LONG", cur.execute("select id, l from %s_l where id = 1" % table).fetchone()[1], t)
        check(where + " 10 MiB LONG RAW", bytes(cur.execute("select id, r from %s_r where id = 1" % table).fetchone()[1]),
              BYTES)
        for suffix in ("", "_l", "_r"):
            cur.execute("drop table %s%s" % (table, suffix))
        conn.close()


# b'' is NULL in a BLOB as in a RAW or LONG RAW column, as Oracle stores a
# value of no bytes, by execute, executemany and fast_executemany (a
# bounded input size: pyodbc sizes a BLOB marker by its whole column
# otherwise); EMPTY_BLOB() stays an empty LOB.
def empty_bytes(dsn):
    check = kvd_pyodbc.checker(failures)
    conn = pyodbc.connect("DSN=%s;UID=scott;PWD=tiger" % dsn, autocommit=True)
    cur = conn.cursor()
    table = "pe_%s" % dsn
    cur.execute("create table %s (id number(10), b blob, r raw(10), lr long raw)" % table)
    for column in ("b", "r", "lr"):
        cur.execute("delete from %s" % table)
        insert = "insert into %s (id, %s) values (?, ?)" % (table, column)
        cur.execute(insert, 1, b"")
        cur.executemany(insert, [(2, b""), (3, b"x")])
        cur.fast_executemany = True
        cur.setinputsizes([(pyodbc.SQL_INTEGER, 0, 0), (pyodbc.SQL_LONGVARBINARY, 100, 0)])
        cur.executemany(insert, [(4, b""), (5, b"x")])
        cur.fast_executemany = False
        cur.setinputsizes(None)
        nulls = [r[0] for r in cur.execute("select id from %s where %s is null order by id" % (table, column))]
        check("%s b'' into %s is NULL" % (dsn, column), nulls, [1, 2, 4])
        got = [r[0] for r in cur.execute("select %s from %s order by id" % (column, table))]
        check("%s b'' into %s reads None" % (dsn, column), got, [None, None, b"x", None, b"x"])
    cur.execute("delete from %s" % table)
    cur.execute("insert into %s (id, b) values (1, empty_blob())" % table)
    check(dsn + " EMPTY_BLOB() stays", [r[0] for r in cur.execute("select b from %s where b is not null" % table)],
          [b""])
    cur.execute("drop table %s" % table)
    conn.close()


def main(db):
    kvd_pyodbc.each_dsn(failures, run)
    kvd_pyodbc.each_dsn(failures, empty_bytes)
    return failures


kvd_pyodbc.main("kvd_pyodbc_lob_", main)
