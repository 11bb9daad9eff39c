#!/usr/bin/env python3
"""Holds the tree to the include directions of scripts/include_rules.txt.

Usage: check_includes.py [source root]. Prints each include a rule does not
allow (file:line: include) and exits 1 when there is any, 2 when the rules
cannot be read.
"""
import os
import re
import sys

SOURCE_SUFFIXES = ('.c', '.cc', '.cpp', '.h', '.hpp', '.inc', '.l', '.y')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_rules(path):
    rooms, exceptions = {}, {}
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            head, sep, rest = line.partition(':')
            if not sep:
                raise ValueError('%s:%d: no ":"' % (path, number))
            head = head.strip()
            if head.startswith('except '):
                exceptions[head[len('except '):].strip()] = set(rest.split())
            else:
                rooms[head] = set(rest.split())
    return rooms, exceptions


def room_of(path, rooms):
    """The longest room that holds path (relative, '/'-separated), or None."""
    best = None
    for room in rooms:
        if path == room or path.startswith(room + '/'):
            if best is None or len(room) > len(best):
                best = room
    return best


def allowed(include, own, entries):
    if '*' in entries or '/' not in include:
        return True
    # The include's room, as the library's include root names it: "odbc/x.h"
    # is libsrc/odbc's.
    if own.startswith('libsrc/') and include.startswith(own[len('libsrc/'):] + '/'):
        return True
    for entry in entries:
        if include == entry or include.startswith(entry + '/'):
            return True
    return False


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
    try:
        rooms, exceptions = read_rules(os.path.join(root, 'scripts', 'include_rules.txt'))
    except (OSError, ValueError) as e:
        print('include rules: %s' % e)
        return 2
    faults = []
    for top in sorted({r.split('/')[0] for r in rooms}):
        for directory, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(directory, name), root).replace(os.sep, '/')
                own = room_of(path, rooms)
                if own is None:
                    continue
                entries = rooms[own] | exceptions.get(path, set())
                with open(os.path.join(root, path), errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m and not allowed(m.group(1), own, entries):
                            faults.append('%s:%d: "%s" (room %s)' % (path, number, m.group(1), own))
    for fault in faults:
        print(fault)
    if faults:
        print('%d include(s) against scripts/include_rules.txt: include the room\'s face, '
              'or change the rule there and say why' % len(faults))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
