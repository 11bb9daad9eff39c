// Object privileges and the one namespace of a schema, as the stand-in keeps
// them. A user is allowed another user's table, view, sequence or stored
// unit only through a privilege its owner granted (to the user or to
// PUBLIC); the translator asks here at the point where it resolves a name
// to its owner, and the dictionary views list only what a user is allowed.
// Grants live in the owner's schema (ORA$GRANTS), which only the stand-in
// writes: a grant row is believed for the schema whose file holds it, never
// for another.
#pragma once

#include <functional>
#include <map>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace pv {

// Object privileges as bits.
enum Priv : unsigned {
  SELECT = 1u << 0,
  INSERT = 1u << 1,
  UPDATE = 1u << 2,
  DELETE = 1u << 3,
  EXECUTE = 1u << 4,
  REFERENCES = 1u << 5,
  ALTER = 1u << 6,
  INDEX = 1u << 7,
  ANY = 0xffu,
};

// held() gives the privileges held WITH GRANT OPTION as well, as their
// bits shifted up by this: a view's owner passes on what its query reads
// only with them.
constexpr unsigned GRANTABLE_SHIFT = 8;

// The bit of a privilege's name ("SELECT" ...); 0 for one not kept here.
unsigned from_name(const std::string& privilege);

// What a name means in a schema: the kinds that share its namespace.
enum Kind : char {
  NONE = 0,
  TABLE = 'T',
  VIEW = 'V',
  SYNONYM = 'S',   // a private synonym of the schema
  SEQUENCE = 'Q',
  UNIT = 'P',      // procedure, function or package
};

// The privileges user holds on owner.object (owner's schema attached to db
// under its name): every one when the user is the owner, else those the
// owner granted to the user or to PUBLIC; above them (GRANTABLE_SHIFT) the
// ones granted WITH GRANT OPTION.
unsigned held(sqlite3* db, const std::string& user, const std::string& owner, const std::string& object);

// Every object of owner's schema on which user holds some privilege, with
// those privileges (for listings; the owner's own objects are not listed).
std::map<std::string, unsigned> held_in(sqlite3* db, const std::string& user, const std::string& owner);

// Statements kept prepared on a connection, by their text; the connection
// finalizes them when it closes.
using Kept = std::map<std::string, sqlite3_stmt*, std::less<>>;

// The kind of object a name is in owner's schema (attached to db under its
// name), NONE when the name is free. With kept, its queries are kept there
// prepared: every CREATE asks, and compiling them cost more than running
// them.
Kind object_kind(sqlite3* db, const std::string& owner, const std::string& name, Kept* kept = nullptr);

}  // namespace pv
