# python3-pyodbc through unixODBC with both drivers on the embedded default:
# what the driver's claims and common client code rely on the server for.
# TIMESTAMP(n) columns keep n fractional digits, rounded, and describe
# their precision; a REF CURSOR over PL/SQL variables describes them by
# their names and types.
# Run by kvd_pyrun (the Driver Manager's ini files, KVD_BUILD_DIR).
import datetime
import decimal

import pyodbc

import kvd_pyodbc

failures = []

def check(what, got, want):
    if got != want:
        failures.append("%s: got %r, want %r" % (what, got, want))


FF9 = "to_char(%s, 'YYYY-MM-DD HH24:MI:SS.FF9')"

# A TIMESTAMP(n) column keeps n fractional digits, rounded half up with the
# carry into the seconds and on: (column, value written, value kept).
ROUNDING = [
    ("t0", "2024-01-01 10:00:59.4999", "2024-01-01 10:00:59.000000000"),
    ("t0", "2024-01-01 10:00:59.5", "2024-01-01 10:01:00.000000000"),
    ("t3", "2024-01-01 10:00:00.123456", "2024-01-01 10:00:00.123000000"),
    ("t3", "2024-01-01 10:00:00.1235", "2024-01-01 10:00:00.124000000"),
    ("t3", "2024-12-31 23:59:59.9995", "2025-01-01 00:00:00.000000000"),
    ("t6", "2024-01-01 10:00:00.1234565", "2024-01-01 10:00:00.123457000"),
    ("t9", "2024-01-01 10:00:00.123456789", "2024-01-01 10:00:00.123456789"),
]


def timestamp_precision(dsn, cur):
    cur.execute("create table ts_round (id number, t0 timestamp(0), t3 timestamp(3), t6 timestamp, t9 timestamp(9))")
    for i, (col, value, kept) in enumerate(ROUNDING):
        lit = "timestamp '%s'" % value
        # Written by a literal, by a bound value and by an UPDATE.
        cur.execute("insert into ts_round (id, %s) values (?, %s)" % (col, lit), 3 * i)
        check("%s insert %s %s" % (dsn, col, value),
              cur.execute("select %s from ts_round where id = ?" % (FF9 % col), 3 * i).fetchone()[0], kept)
        bound = datetime.datetime.strptime(value[:26].ljust(26, "0"), "%Y-%m-%d %H:%M:%S.%f")
        if len(value) <= 26:  # what a datetime holds
            cur.execute("insert into ts_round (id, %s) values (?, ?)" % col, 3 * i + 1, bound)
            check("%s bound %s %s" % (dsn, col, value),
                  cur.execute("select %s from ts_round where id = ?" % (FF9 % col), 3 * i + 1).fetchone()[0], kept)
        cur.execute("insert into ts_round (id) values (?)", 3 * i + 2)
        cur.execute("update ts_round set %s = %s where id = ?" % (col, lit), 3 * i + 2)
        check("%s update %s %s" % (dsn, col, value),
              cur.execute("select %s from ts_round where id = ?" % (FF9 % col), 3 * i + 2).fetchone()[0], kept)
    cur.execute("drop table ts_round")


# SQLDescribeCol and SQLColumns agree: a TIMESTAMP(s) has size 20 + s (19
# for s = 0) and s decimal digits.
def timestamp_sizes(dsn, cur):
    cur.execute("create table ts_size (t0 timestamp(0), t3 timestamp(3), t6 timestamp, t9 timestamp(9), d date)")
    want = [("T0", 19, 0), ("T3", 23, 3), ("T6", 26, 6), ("T9", 29, 9), ("D", 19, 0)]
    cur.execute("select * from ts_size")
    check(dsn + " described timestamp sizes", [(d[0], d[4], d[5]) for d in cur.description], want)
    got = [(r.column_name, r.column_size, r.decimal_digits or 0) for r in cur.columns(table="TS_SIZE")]
    check(dsn + " catalogued timestamp sizes", got, want)
    cur.execute("drop table ts_size")


# A REF CURSOR over PL/SQL variables: its columns are named and typed as
# the variables, as a server describes them.
def refcursor_variables(dsn, cur):
    cur.execute("""create or replace procedure rc_vars(rc OUT SYS_REFCURSOR) as
  d NUMBER := 5;
  t DATE := DATE '2024-03-15';
  v VARCHAR2(10) := 'x';
  n NUMBER(5,2) := 1.25;
begin
  open rc for select d, t, d + 1, v, n, d as dd from dual;
end;""")
    cur.execute("{call rc_vars}")
    row = tuple(cur.fetchone())
    check(dsn + " cursor over variables: values", row,
          (5, datetime.datetime(2024, 3, 15), 6, "x", decimal.Decimal("1.25"), 5))
    # A NUMBER is a SQL_FLOAT (a float here), as a NUMBER column is.
    check(dsn + " cursor over variables: columns", [(d[0], d[1], d[4], d[5]) for d in cur.description],
          [("D", float, 15, 0), ("T", datetime.datetime, 19, 0), ("D+1", float, 15, 0), ("V", str, 10, 0),
           ("N", decimal.Decimal, 5, 2), ("DD", float, 15, 0)])
    cur.execute("drop procedure rc_vars")


def run(dsn):
    conn = pyodbc.connect("DSN=%s;UID=scott;PWD=tiger" % dsn, autocommit=True)
    cur = conn.cursor()
    timestamp_precision(dsn, cur)
    timestamp_sizes(dsn, cur)
    refcursor_variables(dsn, cur)
    conn.close()


def main(db):
    kvd_pyodbc.each_dsn(failures, run)
    return failures


kvd_pyodbc.main("kvd_pyodbc_oracle_", main)
