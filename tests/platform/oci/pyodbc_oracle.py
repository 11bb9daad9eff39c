# python3-pyodbc through unixODBC with both drivers on the embedded default:
# what the driver's claims and common client code rely on the server for.
# TIMESTAMP(n) columns keep n fractional digits, rounded; they describe
# their precision; a REF CURSOR over PL/SQL variables describes them by
# their names and types; every scalar function, CONVERT target and
# TIMESTAMPADD/DIFF interval SQLGetInfo claims runs and gives ODBC's answer;
# every table the catalog lists has its columns.
# Run by kvd_pyrun (the Driver Manager's ini files, KVD_BUILD_DIR).
import datetime
import decimal
import re

import pyodbc

import kvd_pyodbc

failures = []

check = kvd_pyodbc.checker(failures)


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
  "q" VARCHAR2(5) := 'ab';
  s TIMESTAMP(3) := TIMESTAMP '2024-01-01 10:00:00.123';
begin
  open rc for select d, t, d + 1, v, n, d as dd, "q", s from dual;
end;""")
    cur.execute("{call rc_vars}")
    row = tuple(cur.fetchone())
    check(dsn + " cursor over variables: values", row,
          (5, datetime.datetime(2024, 3, 15), 6, "x", decimal.Decimal("1.25"), 5, "ab",
           datetime.datetime(2024, 1, 1, 10, 0, 0, 123000)))
    # A NUMBER is a SQL_FLOAT (a float here), as a NUMBER column is.
    check(dsn + " cursor over variables: columns", [(d[0], d[1], d[4], d[5]) for d in cur.description],
          [("D", float, 15, 0), ("T", datetime.datetime, 19, 0), ("D+1", float, 15, 0), ("V", str, 10, 0),
           ("N", decimal.Decimal, 5, 2), ("DD", float, 15, 0), ("q", str, 5, 0), ("S", datetime.datetime, 23, 3)])
    cur.execute("drop procedure rc_vars")


TS = "{ts '2024-03-15 13:45:30'}"  # a Friday, day 75 of a leap year
D = "{d '2024-03-15'}"


def matches(pattern):
    """A check of a value's text (for the clock's answers)."""
    return lambda v: re.fullmatch(pattern, str(v)) is not None


# SQLGetInfo bitmask bit -> (escape call, expected value, or a test of it).
STRING_FUNCTIONS = {
    0x1: ("{fn CONCAT('ab', 'cd')}", "abcd"),
    0x2: ("{fn INSERT('abcdef', 2, 3, 'XY')}", "aXYef"),
    0x4: ("{fn LEFT('abcdef', 2)}", "ab"),
    0x8: ("{fn LTRIM('  ab')}", "ab"),
    0x10: ("{fn LENGTH('abc  ')}", 3),
    0x20: ("{fn LOCATE('cd', 'abcdcd')}", 3),
    0x40: ("{fn LCASE('AbC')}", "abc"),
    0x80: ("{fn REPEAT('ab', 3)}", "ababab"),
    0x100: ("{fn REPLACE('abcabc', 'b', 'X')}", "aXcaXc"),
    0x200: ("{fn RIGHT('abcdef', 2)}", "ef"),
    0x400: ("{fn RTRIM('ab  ')}", "ab"),
    0x800: ("{fn SUBSTRING('abcdef', 2, 3)}", "bcd"),
    0x1000: ("{fn UCASE('AbC')}", "ABC"),
    0x2000: ("{fn ASCII('A')}", 65),
    0x4000: ("{fn CHAR(65)}", "A"),
    0x8000: ("{fn DIFFERENCE('Robert', 'Rupert')}", 4),
    0x10000: ("{fn LOCATE('cd', 'abcdcd', 4)}", 5),
    0x20000: ("{fn SOUNDEX('Robert')}", "R163"),
    0x40000: ("{fn SPACE(3)}", "   "),
    0x80000: ("{fn BIT_LENGTH('abc')}", 24),
    0x100000: ("{fn CHAR_LENGTH('abc')}", 3),
    0x200000: ("{fn CHARACTER_LENGTH('abc')}", 3),
    0x400000: ("{fn OCTET_LENGTH('abc')}", 3),
    0x800000: ("{fn POSITION('cd' IN 'abcd')}", 3),
}
NUMERIC_FUNCTIONS = {
    0x1: ("{fn ABS(-2)}", 2),
    0x2: ("{fn ACOS(1)}", 0),
    0x4: ("{fn ASIN(0)}", 0),
    0x8: ("{fn ATAN(0)}", 0),
    0x10: ("{fn ATAN2(0, 1)}", 0),
    0x20: ("{fn CEILING(1.2)}", 2),
    0x40: ("{fn COS(0)}", 1),
    0x80: ("{fn ROUND({fn COT(1)}, 4)}", 0.6421),
    0x100: ("{fn EXP(0)}", 1),
    0x200: ("{fn FLOOR(1.8)}", 1),
    0x400: ("{fn ROUND({fn LOG(10)}, 4)}", 2.3026),
    0x800: ("{fn MOD(7, 3)}", 1),
    0x1000: ("{fn SIGN(-5)}", -1),
    0x2000: ("{fn SIN(0)}", 0),
    0x4000: ("{fn SQRT(4)}", 2),
    0x8000: ("{fn TAN(0)}", 0),
    0x10000: ("{fn ROUND({fn PI()}, 4)}", 3.1416),
    0x20000: ("{fn RAND(1)}", lambda v: 0 <= float(v) < 1),
    0x40000: ("{fn ROUND({fn DEGREES(1)}, 4)}", 57.2958),
    0x80000: ("{fn LOG10(100)}", 2),
    0x100000: ("{fn POWER(2, 3)}", 8),
    0x200000: ("{fn ROUND({fn RADIANS(180)}, 4)}", 3.1416),
    0x400000: ("{fn ROUND(1.25, 1)}", 1.3),
    0x800000: ("{fn TRUNCATE(1.29, 1)}", 1.2),
}
TIMEDATE_FUNCTIONS = {
    0x1: ("{fn NOW()}", lambda v: isinstance(v, datetime.datetime)),
    0x2: ("{fn CURDATE()}", lambda v: isinstance(v, (datetime.date, datetime.datetime))),
    0x4: ("{fn DAYOFMONTH(%s)}" % TS, 15),
    0x8: ("{fn DAYOFWEEK(%s)}" % TS, 6),
    0x10: ("{fn DAYOFYEAR(%s)}" % TS, 75),
    0x20: ("{fn MONTH(%s)}" % TS, 3),
    0x40: ("{fn QUARTER(%s)}" % TS, 1),
    0x80: ("{fn WEEK(%s)}" % TS, 11),
    0x100: ("{fn YEAR(%s)}" % D, 2024),
    0x200: ("{fn CURTIME()}", matches(r"\d\d:\d\d:\d\d")),
    0x400: ("{fn HOUR(%s)}" % TS, 13),
    0x800: ("{fn MINUTE(%s)}" % TS, 45),
    0x1000: ("{fn SECOND(%s)}" % TS, 30),
    0x2000: ("{fn TIMESTAMPADD(SQL_TSI_DAY, 1, %s)}" % TS, datetime.datetime(2024, 3, 16, 13, 45, 30)),
    0x4000: ("{fn TIMESTAMPDIFF(SQL_TSI_DAY, %s, {ts '2024-03-20 13:45:30'})}" % TS, 5),
    0x8000: ("{fn DAYNAME(%s)}" % TS, "Friday"),
    0x10000: ("{fn MONTHNAME(%s)}" % TS, "March"),
    0x20000: ("{fn CURRENT_DATE()}", lambda v: isinstance(v, (datetime.date, datetime.datetime))),
    0x40000: ("{fn CURRENT_TIME()}", matches(r"\d\d:\d\d:\d\d")),
    0x80000: ("{fn CURRENT_TIMESTAMP()}", lambda v: isinstance(v, datetime.datetime)),
    0x100000: ("{fn EXTRACT(YEAR FROM %s)}" % TS, 2024),
}
SYSTEM_FUNCTIONS = {
    0x1: ("{fn USER()}", "SCOTT"),
    0x2: ("{fn DATABASE()}", lambda v: v is not None),
    0x4: ("{fn IFNULL(NULL, 7)}", 7),
}
# TIMESTAMPADD of 1 (FRAC_SECOND: a second's worth of billionths) to the end
# of January, and TIMESTAMPDIFF from it to a time that many units later.
START = "{ts '2024-01-31 10:00:00'}"
INTERVALS = {
    0x1: ("SQL_TSI_FRAC_SECOND", 1000000000, datetime.datetime(2024, 1, 31, 10, 0, 1), "{ts '2024-01-31 10:00:01'}"),
    0x2: ("SQL_TSI_SECOND", 1, datetime.datetime(2024, 1, 31, 10, 0, 1), "{ts '2024-01-31 10:00:01'}"),
    0x4: ("SQL_TSI_MINUTE", 1, datetime.datetime(2024, 1, 31, 10, 1), "{ts '2024-01-31 10:01:00'}"),
    0x8: ("SQL_TSI_HOUR", 1, datetime.datetime(2024, 1, 31, 11, 0), "{ts '2024-01-31 11:00:00'}"),
    0x10: ("SQL_TSI_DAY", 1, datetime.datetime(2024, 2, 1, 10, 0), "{ts '2024-02-01 10:00:00'}"),
    0x20: ("SQL_TSI_WEEK", 1, datetime.datetime(2024, 2, 7, 10, 0), "{ts '2024-02-07 10:00:00'}"),
    0x40: ("SQL_TSI_MONTH", 1, datetime.datetime(2024, 2, 29, 10, 0), "{ts '2024-02-29 10:00:00'}"),
    0x80: ("SQL_TSI_QUARTER", 1, datetime.datetime(2024, 4, 30, 10, 0), "{ts '2024-04-30 10:00:00'}"),
    0x100: ("SQL_TSI_YEAR", 1, datetime.datetime(2025, 1, 31, 10, 0), "{ts '2025-01-31 10:00:00'}"),
}
# CONVERT: a value of each source type the claims name, and what it becomes
# as each target type.
CONVERT_SOURCES = {
    pyodbc.SQL_CONVERT_CHAR: "'12'",
    pyodbc.SQL_CONVERT_VARCHAR: "'12'",
    pyodbc.SQL_CONVERT_NUMERIC: "12",
    pyodbc.SQL_CONVERT_DECIMAL: "12",
    pyodbc.SQL_CONVERT_INTEGER: "12",
    pyodbc.SQL_CONVERT_SMALLINT: "12",
    pyodbc.SQL_CONVERT_TINYINT: "12",
    pyodbc.SQL_CONVERT_BIGINT: "12",
    pyodbc.SQL_CONVERT_FLOAT: "12",
    pyodbc.SQL_CONVERT_REAL: "12",
    pyodbc.SQL_CONVERT_DOUBLE: "12",
    pyodbc.SQL_CONVERT_BIT: "1",
    pyodbc.SQL_CONVERT_DATE: D,
    pyodbc.SQL_CONVERT_TIMESTAMP: TS,
}
CONVERT_TARGETS = {
    0x1: "SQL_CHAR", 0x2: "SQL_NUMERIC", 0x4: "SQL_DECIMAL", 0x8: "SQL_INTEGER", 0x10: "SQL_SMALLINT",
    0x20: "SQL_FLOAT", 0x40: "SQL_REAL", 0x80: "SQL_DOUBLE", 0x100: "SQL_VARCHAR", 0x200: "SQL_LONGVARCHAR",
    0x400: "SQL_BINARY", 0x800: "SQL_VARBINARY", 0x1000: "SQL_BIT", 0x2000: "SQL_TINYINT", 0x4000: "SQL_BIGINT",
    0x8000: "SQL_DATE", 0x10000: "SQL_TIME", 0x20000: "SQL_TIMESTAMP", 0x40000: "SQL_LONGVARBINARY",
}


def value_ok(got, want):
    if callable(want):
        return want(got)
    if isinstance(want, (int, float)) and not isinstance(got, str):
        return got is not None and float(got) == float(want)
    return got == want


def one(cur, expr):
    cur.execute("select %s from dual" % expr)
    return cur.fetchone()[0]


def claimed_calls(dsn, conn, cur):
    """Every claimed function and interval runs and answers as ODBC says."""
    for info, table in (("string", STRING_FUNCTIONS), ("numeric", NUMERIC_FUNCTIONS),
                        ("timedate", TIMEDATE_FUNCTIONS), ("system", SYSTEM_FUNCTIONS)):
        mask = conn.getinfo(getattr(pyodbc, "SQL_%s_FUNCTIONS" % info.upper()))
        check("%s %s functions claimed beyond the table" % (dsn, info), mask & ~sum(table), 0)
        for bit, (expr, want) in table.items():
            if not mask & bit:
                continue
            try:
                got = one(cur, expr)
                if not value_ok(got, want):
                    failures.append("%s %s: got %r, want %r" % (dsn, expr, got, want))
            except pyodbc.Error as e:
                failures.append("%s %s: %s" % (dsn, expr, e))
    adds = conn.getinfo(pyodbc.SQL_TIMEDATE_ADD_INTERVALS)
    diffs = conn.getinfo(pyodbc.SQL_TIMEDATE_DIFF_INTERVALS)
    check(dsn + " intervals claimed beyond the table", (adds | diffs) & ~sum(INTERVALS), 0)
    for bit, (tsi, n, added, later) in INTERVALS.items():
        for claimed, expr, want in (
                (adds, "{fn TIMESTAMPADD(%s, %d, %s)}" % (tsi, n, START), added),
                (diffs, "{fn TIMESTAMPDIFF(%s, %s, %s)}" % (tsi, START, later), n)):
            if not claimed & bit:
                continue
            try:
                check(dsn + " " + expr, one(cur, expr), want)
            except pyodbc.Error as e:
                failures.append("%s %s: %s" % (dsn, expr, e))
    if conn.getinfo(pyodbc.SQL_CONVERT_FUNCTIONS) & 0x1:
        for source, value in CONVERT_SOURCES.items():
            targets = conn.getinfo(source)
            for bit, target in CONVERT_TARGETS.items():
                if not targets & bit:
                    continue
                expr = "{fn CONVERT(%s, %s)}" % (value, target)
                try:
                    if one(cur, expr) is None:
                        failures.append("%s %s: NULL" % (dsn, expr))
                except pyodbc.Error as e:
                    failures.append("%s %s: %s" % (dsn, expr, e))




# Every table and view SQLTables lists has its columns in SQLColumns; DUAL's
# is DUMMY VARCHAR2(1).
def catalog_columns(dsn, cur):
    check(dsn + " DUAL's columns",
          [(r.column_name, r.type_name, r.column_size) for r in cur.columns(table="DUAL", schema="SYS")],
          [("DUMMY", "VARCHAR2", 1)])
    cur.execute("create table cat_cols (a number)")
    cur.execute("create view cat_cols_v as select a from cat_cols")
    listed = [(r.table_schem, r.table_name) for r in cur.tables()]
    for schema in ("SYS", "SCOTT"):
        check(dsn + " tables of " + schema, any(s == schema for s, _ in listed), True)
    with_columns = {(r.table_schem, r.table_name) for r in cur.columns()}
    check(dsn + " listed without columns", [t for t in listed if t not in with_columns], [])
    cur.execute("drop view cat_cols_v")
    cur.execute("drop table cat_cols")


# What a user reads back of text choices and comparisons: no value cut to
# the first result's length, a scalar subquery's number as a number, and
# a CHAR column unequal to a VARCHAR2 one holding its value unpadded.
def text_answers(dsn, cur):
    cur.execute("create table txt_ans (n number, v varchar2(10), c char(4))")
    cur.execute("insert into txt_ans values (1, 'a', 'a')")
    cur.execute("insert into txt_ans values (2, null, 'b')")
    rows = [tuple(r) for r in cur.execute(
        "select nvl(v, 'a much longer default'), case when n = 1 then 'no' else 'a longer answer' end, "
        "decode(n, 1, v, 'the default value'), (select max(n) from txt_ans) from txt_ans order by n").fetchall()]
    check(dsn + " text choices", rows, [("a", "no", "a", 2), ("a much longer default", "a longer answer",
                                                              "the default value", 2)])
    check(dsn + " CHAR against VARCHAR2",
          [tuple(r) for r in cur.execute("select n from txt_ans where c = v").fetchall()], [])
    check(dsn + " CHAR against a literal",
          [tuple(r) for r in cur.execute("select n from txt_ans where c = 'a'").fetchall()], [(1,)])
    cur.execute("drop table txt_ans")


# A sequence steps once for each row a statement makes, however many times
# the row names it: rows of an array insert and of an insert from a query.
def sequence_rows(dsn, cur):
    cur.execute("create sequence seq_rows_s")
    cur.execute("create table seq_rows (k number, a number, b number)")
    cur.executemany("insert into seq_rows values (?, seq_rows_s.nextval, seq_rows_s.nextval)", [(1,), (2,), (3,)])
    cur.execute("insert into seq_rows select k + 3, seq_rows_s.currval, seq_rows_s.nextval from seq_rows")
    rows = [tuple(r) for r in cur.execute("select a, b from seq_rows order by k").fetchall()]
    check(dsn + " sequence once per row", rows, [(n, n) for n in range(1, 7)])
    cur.execute("drop table seq_rows")
    cur.execute("drop sequence seq_rows_s")


def run(dsn):
    conn = kvd_pyodbc.connect(dsn)
    cur = conn.cursor()
    timestamp_precision(dsn, cur)
    timestamp_sizes(dsn, cur)
    refcursor_variables(dsn, cur)
    claimed_calls(dsn, conn, cur)
    catalog_columns(dsn, cur)
    text_answers(dsn, cur)
    sequence_rows(dsn, cur)
    conn.close()


def main(db):
    kvd_pyodbc.each_dsn(failures, run)
    return failures


kvd_pyodbc.main("kvd_pyodbc_oracle_", main)
